/*
 * Runs an API key manager against an in-memory settings store and a fake keychain, and checks that
 * four places stay in step: the keychain item, the per-provider "has key" flag, the key held in
 * memory and the signals sent. Tests drive the manager through its public calls, then read the
 * other places directly. The flag decides what a later load reads, so much of the checking
 * concerns when it may be set or cleared. Failure switches on the fake store show which steps
 * still happen when the keychain refuses, and a blocking variant of it lets a test change keys in
 * the middle of an asynchronous load.
 */
#include "providers/APIKeyManager.h"

#include "FakeSecretStore.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;

namespace {

using Provider = AIProvider::Configurable;
using Announcement = std::optional<Provider>;

// Members are built in declaration order, and that order matters: settings needs defaults and
// cloud, and manager needs keychain and settings. The constructor body connects last, when both
// recording lists already exist. Google Test builds a new fixture for each test, so no key, flag
// or recorded signal carries over.
class APIKeyManagerFixture : public ::testing::Test {
protected:
    APIKeyManagerFixture()
    {
        QObject::connect(&manager, &APIKeyManager::didUpdateAPIKey,
            [this](std::optional<Provider> provider) { announced.append(provider); });
        QObject::connect(&manager, &APIKeyManager::keyKeptForSessionOnly,
            [this](Provider provider) { sessionOnly.append(provider); });
    }

    bool flag(const SettingsKey<bool>& key) const { return settings.value(key); }
    // Looks straight into the fake store for one exact variant. The same account can hold a
    // synchronizable and a device-only item side by side, so tests ask for each separately.
    std::optional<QString> item(const char* account, bool synchronizable) const
    {
        return keychain.item(QString::fromLatin1(account), QStringLiteral("Orvix-API-Keys"), synchronizable);
    }
    // Plants an item behind the manager's back: no flag is set, nothing is loaded into memory and
    // nothing is announced. The fake does not record it in calls either, so call lists hold what
    // the manager did.
    void putItem(const char* account, const char* value, bool synchronizable)
    {
        keychain.put(
            QString::fromLatin1(value), QString::fromLatin1(account), QStringLiteral("Orvix-API-Keys"), synchronizable);
    }

    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    FakeSecretStore keychain;
    APIKeyManager manager{keychain, settings};
    QList<Announcement> announced;
    QList<Provider> sessionOnly;
};

TEST_F(APIKeyManagerFixture, StoresTheKeyAsASynchronizableItemReplacingTheDeviceOnlyOne)
{
    putItem("groq-api-key", "old device key", false);
    ASSERT_TRUE(manager.storeAPIKey(QStringLiteral(" gsk_new "), Provider::groq));

    EXPECT_EQ(item("groq-api-key", true), QStringLiteral(" gsk_new ")) << "stored unchanged, untrimmed";
    // The device-only item has to go, or two different keys would remain under one account.
    EXPECT_EQ(item("groq-api-key", false), std::nullopt);
    EXPECT_TRUE(flag(SettingsKeys::hasGroqAPIKey));
    EXPECT_EQ(manager.getAPIKey(Provider::groq), QStringLiteral(" gsk_new "));
    EXPECT_EQ(announced, QList<Announcement>{Provider::groq});
    EXPECT_TRUE(sessionOnly.isEmpty());
}

TEST_F(APIKeyManagerFixture, AFailedStoreChangesNothing)
{
    putItem("openai-api-key", "device key", false);
    keychain.failStores = true;
    EXPECT_FALSE(manager.storeAPIKey(QStringLiteral("sk-new"), Provider::openai));
    keychain.failStores = false;
    // failStores is switched off first, so this refusal comes from the empty key itself and not
    // from the simulated failure.
    EXPECT_FALSE(manager.storeAPIKey(QString(), Provider::openai)) << "the keychain refuses an empty key";

    // The old item survives because it may be removed only after the new one has been stored.
    // Deleting first would lose both keys on a failed store.
    EXPECT_EQ(item("openai-api-key", false), QStringLiteral("device key"));
    EXPECT_FALSE(flag(SettingsKeys::hasOpenAIAPIKey));
    // False although the keychain holds a device-only key: the answer comes from memory, and
    // nothing has been loaded here.
    EXPECT_FALSE(manager.hasAPIKey(Provider::openai));
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(APIKeyManagerFixture, WithoutAKeyringAKeyServesThisSessionOnly)
{
    // The store still accepts and returns items, but they will not outlast the process. Storing
    // therefore succeeds and announces as usual, while the flag stays false and the extra
    // session-only signal is sent.
    keychain.persistent = false;
    ASSERT_TRUE(manager.storeAPIKey(QStringLiteral("dg-key"), Provider::deepgram));
    EXPECT_EQ(manager.getAPIKey(Provider::deepgram), QStringLiteral("dg-key"));
    EXPECT_FALSE(flag(SettingsKeys::hasDeepgramAPIKey)) << "nothing will be there to load next time";
    EXPECT_EQ(announced, QList<Announcement>{Provider::deepgram});
    EXPECT_EQ(sessionOnly, QList<Provider>{Provider::deepgram});
    EXPECT_TRUE(APIKeyManager::sessionOnlyWarningMessage().contains(QStringLiteral("will not be remembered")));
}

// What the load finds for one flagged provider, and what it makes of it.
TEST_F(APIKeyManagerFixture, LoadReadsFlaggedProvidersAndForgetsOnlyKeysThatAreGone)
{
    // A null synchronizable or deviceOnly means that no such item exists. The last two fields are
    // the expected key in memory and the expected flag after the load.
    struct Case {
        const char* what;
        bool flagged;
        const char* synchronizable;
        const char* deviceOnly;
        bool locked;
        bool persistent;
        std::optional<QString> loaded;
        bool flagAfter;
    };
    // The last three rows separate "the key is gone" from "the keychain cannot tell". Only the
    // first may clear the flag; clearing it for a locked keyring would stop later loads from
    // reading a key that is still there, since unflagged providers are skipped.
    const Case cases[] = {
        {"unflagged providers are not read", false, "sync", nullptr, false, true, std::nullopt, false},
        {"the synchronizable item", true, "sync", "device", false, true, QStringLiteral("sync"), true},
        {"the device-only item when alone", true, nullptr, "device", false, true, QStringLiteral("device"), true},
        {"a key that is gone clears its flag", true, nullptr, nullptr, false, true, std::nullopt, false},
        {"a locked keyring keeps the flag", true, "sync", nullptr, true, true, std::nullopt, true},
        {"no keyring keeps the flag", true, nullptr, nullptr, false, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own defaults, store and manager, so a flag or item from one row cannot
        // satisfy the next. Only the cloud store is shared.
        InMemoryUserDefaults caseDefaults;
        Settings caseSettings(caseDefaults, cloud);
        FakeSecretStore caseKeychain;
        APIKeyManager caseManager(caseKeychain, caseSettings);
        int announcements = 0;
        QObject::connect(&caseManager, &APIKeyManager::didUpdateAPIKey, [&] { ++announcements; });
        caseSettings.setValue(SettingsKeys::hasAnthropicAPIKey, c.flagged);
        const QString service = QStringLiteral("Orvix-API-Keys");
        if (c.synchronizable)
            caseKeychain.put(QString::fromLatin1(c.synchronizable), QStringLiteral("anthropic-api-key"), service, true);
        if (c.deviceOnly)
            caseKeychain.put(QString::fromLatin1(c.deviceOnly), QStringLiteral("anthropic-api-key"), service, false);
        caseKeychain.locked = c.locked;
        caseKeychain.persistent = c.persistent;

        caseManager.loadAPIKeysFromKeychain();

        EXPECT_EQ(caseManager.getAPIKey(Provider::anthropic), c.loaded);
        EXPECT_EQ(caseSettings.value(SettingsKeys::hasAnthropicAPIKey), c.flagAfter);
        EXPECT_EQ(announcements, 0) << "loading announces nothing";
        // The unflagged row does have a stored item, so an empty call list shows that the flag is
        // checked before the keychain is touched.
        if (!c.flagged) {
            EXPECT_TRUE(caseKeychain.calls.isEmpty());
        }
        if (c.deviceOnly && !c.synchronizable) {
            EXPECT_EQ(caseKeychain.itemCount(), 1) << "the device-only item is neither copied nor removed";
        }
    }
}

TEST_F(APIKeyManagerFixture, TheAsynchronousLoadFollowsTheSameRules)
{
    // Two flagged providers but one stored item: OpenRouter loads, while Cerebras is found missing
    // in both variants and loses its flag.
    settings.setValue(SettingsKeys::hasOpenRouterAPIKey, true);
    settings.setValue(SettingsKeys::hasCerebrasAPIKey, true);
    putItem("openrouter-api-key", "sk-or-1", true);
    int changes = 0;
    QObject::connect(&manager, &APIKeyManager::apiKeysChanged, [&] { ++changes; });

    test::await(manager.loadAPIKeysFromKeychainAsync());

    EXPECT_EQ(manager.getAPIKey(Provider::openrouter), QStringLiteral("sk-or-1"));
    EXPECT_FALSE(flag(SettingsKeys::hasCerebrasAPIKey));
    // The whole load sends one change signal, although it both loaded a key and cleared a flag.
    EXPECT_EQ(changes, 1);
    // OpenRouter costs one read because its synchronizable item is found. Cerebras costs two, as
    // the device-only item is tried after the first miss.
    EXPECT_EQ(keychain.calls,
        (QStringList{QStringLiteral("retrieve openrouter-api-key sync"),
            QStringLiteral("retrieve cerebras-api-key sync"), QStringLiteral("retrieve cerebras-api-key device")}))
        << "providers in declaration order, the device-only item only when needed";
}

// A keyring whose reads, once made, wait for the test before they answer: the user is answering an unlock
// prompt, and the settings stay usable meanwhile.
class HeldAnswerSecretStore : public FakeSecretStore {
public:
    SecretLookup lookup(const QString& key, const std::optional<QString>& service, bool synchronizable) override
    {
        // The answer is fetched before the test is told, so it is already out of date by the time
        // the test changes the key. Blocking before the fetch would let the lookup see the change
        // and leave nothing to check.
        SecretLookup found = FakeSecretStore::lookup(key, service, synchronizable);
        read.release();
        letGo.acquire();
        return found;
    }
    // Gains one permit per finished read; the test waits on it to know that an old answer is in
    // flight.
    QSemaphore read;
    // Each lookup takes one permit before it returns, so with none released the loading thread
    // stays blocked.
    QSemaphore letGo;
};

TEST_F(APIKeyManagerFixture, AKeyChangedWhileTheAsynchronousLoadReadsKeepsTheChange)
{
    struct Case {
        const char* what;
        // Runs on the test thread while the load is blocked. It must not reach lookup itself, or
        // it would wait for a permit that is released only after it returns.
        std::function<void(APIKeyManager&)> change;
        std::optional<QString> expected;
        std::optional<QString> otherLoaded; // a provider the change left alone still gets what was read
    };
    const Case cases[] = {
        {"a new key stays", [](APIKeyManager& m) { m.storeAPIKey(QStringLiteral("sk-new"), Provider::openai); },
            QStringLiteral("sk-new"), QStringLiteral("gsk-1")},
        {"a deleted key stays deleted", [](APIKeyManager& m) { m.deleteAPIKey(Provider::openai); }, std::nullopt,
            QStringLiteral("gsk-1")},
        {"cleared keys stay cleared", [](APIKeyManager& m) { m.clearAllAPIKeys(); }, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InMemoryUserDefaults caseDefaults;
        Settings caseSettings(caseDefaults, cloud);
        HeldAnswerSecretStore held;
        APIKeyManager caseManager(held, caseSettings);
        caseSettings.setValue(SettingsKeys::hasOpenAIAPIKey, true);
        caseSettings.setValue(SettingsKeys::hasGroqAPIKey, true);
        const QString service = QStringLiteral("Orvix-API-Keys");
        held.put(QStringLiteral("sk-old"), QStringLiteral("openai-api-key"), service, true);
        held.put(QStringLiteral("gsk-1"), QStringLiteral("groq-api-key"), service, true);

        // The task starts running at once, before anything awaits it, which is why the read can be
        // waited for on the next lines.
        QCoro::Task<> loading = caseManager.loadAPIKeysFromKeychainAsync();
        // The old OpenAI key has been read; its answer has not come back yet.
        ASSERT_TRUE(held.read.tryAcquire(1, int(test::hangGuard.count())));
        c.change(caseManager);
        // Far more permits than needed: two flagged providers make at most four lookups, so the
        // later ones pass without stopping.
        held.letGo.release(100);
        test::await(std::move(loading));

        EXPECT_EQ(caseManager.getAPIKey(Provider::openai), c.expected);
        // Flag, memory and keychain must all agree with the change. A late answer of "sk-old" may
        // not bring back a deleted key or overwrite "sk-new".
        EXPECT_EQ(caseSettings.value(SettingsKeys::hasOpenAIAPIKey), c.expected.has_value());
        EXPECT_EQ(held.item(QStringLiteral("openai-api-key"), service, true), c.expected);
        EXPECT_EQ(caseManager.getAPIKey(Provider::groq), c.otherLoaded);
    }
}

TEST_F(APIKeyManagerFixture, DeleteClearsFlagAndKeyWhateverTheKeychainSays)
{
    EXPECT_TRUE(manager.deleteAPIKey(Provider::google)) << "nothing to delete is no failure";
    EXPECT_EQ(announced, QList<Announcement>{Provider::google});

    ASSERT_TRUE(manager.storeAPIKey(QStringLiteral("AIza-key"), Provider::google));
    putItem("google-api-key", "device", false);
    // Both variants exist now and both deletions will fail. The manager reports the failure but
    // still drops the key from memory and clears the flag, so the provider counts as having no
    // key.
    keychain.failDeletes = true;
    EXPECT_FALSE(manager.deleteAPIKey(Provider::google));
    EXPECT_FALSE(flag(SettingsKeys::hasGoogleAPIKey));
    EXPECT_FALSE(manager.hasAPIKey(Provider::google));
    // One for the deletion with nothing stored, one for the store and one for the failed deletion.
    EXPECT_EQ(announced.size(), 3);
    // The device-only deletion is attempted even though the synchronizable one has just failed.
    EXPECT_EQ(keychain.calls.mid(keychain.calls.size() - 2),
        (QStringList{QStringLiteral("delete google-api-key sync"), QStringLiteral("delete google-api-key device")}));
}

TEST_F(APIKeyManagerFixture, ClearRemovesEveryKeyOrNothing)
{
    ASSERT_TRUE(manager.storeAPIKey(QStringLiteral("a"), Provider::anthropic));
    ASSERT_TRUE(manager.storeAPIKey(QStringLiteral("b"), Provider::elevenlabs));
    keychain.failClears = true;
    EXPECT_FALSE(manager.clearAllAPIKeys());
    EXPECT_TRUE(flag(SettingsKeys::hasElevenLabsAPIKey));
    EXPECT_TRUE(manager.hasAPIKey(Provider::anthropic));
    // Still the two from storing: a failed clear announces nothing, and flags and memory stay as
    // they were. This differs from deleting a single key, which clears them even on failure.
    EXPECT_EQ(announced.size(), 2);

    keychain.failClears = false;
    EXPECT_TRUE(manager.clearAllAPIKeys());
    EXPECT_EQ(keychain.itemCount(), 0);
    EXPECT_FALSE(flag(SettingsKeys::hasElevenLabsAPIKey));
    EXPECT_FALSE(flag(SettingsKeys::hasAnthropicAPIKey));
    EXPECT_TRUE(manager.getAvailableAPIKeyTypes().isEmpty());
    EXPECT_EQ(announced.last(), std::nullopt) << "no provider: every provider changed";
}

TEST_F(APIKeyManagerFixture, UpdateChangesMemoryOnlyAndAlwaysAnnounces)
{
    // Listeners on other threads get the announcement queued, with its provider.
    QObject listener;
    QList<Announcement> queued;
    // The explicit queued connection makes delivery wait for the event loop even on the same
    // thread, so the provider has to survive being copied into an event.
    QObject::connect(
        &manager, &APIKeyManager::didUpdateAPIKey, &listener,
        [&](std::optional<Provider> provider) { queued.append(provider); }, Qt::QueuedConnection);
    manager.updateAPIKey(std::nullopt, Provider::cerebras);
    // Handled before the next two updates are made, so the queued list holds exactly one entry.
    test::handlePostedEvents();
    EXPECT_EQ(queued, QList<Announcement>{Provider::cerebras});
    manager.updateAPIKey(QString(), Provider::groq);
    manager.updateAPIKey(QStringLiteral("k"), Provider::anthropic);
    EXPECT_EQ(announced, (QList<Announcement>{Provider::cerebras, Provider::groq, Provider::anthropic}));
    // An absent key is nullopt; a present but empty string counts as a key here, although
    // storeAPIKey refuses one.
    EXPECT_TRUE(manager.hasAPIKey(Provider::groq)) << "an empty key is still a key";
    EXPECT_FALSE(flag(SettingsKeys::hasAnthropicAPIKey));
    EXPECT_TRUE(keychain.calls.isEmpty());
    // Groq was set first but comes second, so the result does not follow the order of the updates.
    EXPECT_EQ(manager.getAvailableAPIKeyTypes(), (QList<Provider>{Provider::anthropic, Provider::groq}));

    const QVariantHash info = manager.getDebugInfo();
    EXPECT_EQ(info.value(QStringLiteral("key_count")).toInt(), 2);
    QStringList loaded = info.value(QStringLiteral("loaded_keys")).toStringList();
    // Sorted here so that the check does not depend on the order in which the debug info lists the
    // keys.
    loaded.sort();
    EXPECT_EQ(loaded, (QStringList{QStringLiteral("anthropic"), QStringLiteral("groq")}));
    EXPECT_EQ(info.value(QStringLiteral("available_types")).toStringList().size(), 9);
    // The debug info may name providers but not contain their keys. Turning it into JSON also
    // searches nested values, and the quotes keep the one-letter key "k" from matching inside
    // names such as "key_count".
    EXPECT_FALSE(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantHash(info)).toJson()).contains(u"\"k\""));
}

} // namespace
