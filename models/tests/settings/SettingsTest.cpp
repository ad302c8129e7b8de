/*
 * Checks the typed settings from the key catalogue down to the stored form. A typed key turns a
 * value into a plain object in the user defaults and back, and a key that is absent or does not
 * read yields its default. Observers, value sequences and bindings all hang on the same Settings
 * object and hear of every write made through it. Most tests keep the stores in memory; the last
 * one goes through a file to show that values survive.
 */
#include "settings/SettingBinding.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/FileUserDefaults.h"

#include "TestSupport.h"

#include <QSet>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
namespace K = SettingsKeys;

namespace {

// Fresh, empty stores for each test. Settings is built from the two stores, so they are declared
// before it and destroyed after it.
struct SettingsFixture : ::testing::Test {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
};

using SettingsTest = SettingsFixture;

// Each call draws a new id, so two folders with the same path are not equal. Keep the returned
// record if it is to be compared later.
FileTranscriptionWatchedFolder folder(const char* path)
{
    return {QUuid::createUuid(), QString::fromLatin1(path), QByteArray("bookmark"), std::nullopt, true, std::nullopt};
}

TEST(SettingsKeysCatalogue, namesAndCloudFlags)
{
    // A set drops duplicates, so two keys with the same string would leave it smaller than the
    // catalogue.
    QSet<QString> names;
    int synced = 0;
    for (const K::KeyInfo& info : K::all) {
        names.insert(QString::fromLatin1(info.name));
        synced += info.syncsWithCloud ? 1 : 0;
    }
    // These totals are fixed on purpose: adding or removing a key, or changing whether it syncs,
    // fails here until the numbers are adjusted. Of the 98 keys 73 sync, which leaves 25 that stay
    // on the machine.
    EXPECT_EQ(std::size(K::all), 98u);
    EXPECT_EQ(names.size(), 98) << "every key string is distinct";
    EXPECT_EQ(synced, 73);
    EXPECT_EQ(K::playbackDuckingMode.key(), "playbackDuckingMode");
    EXPECT_FALSE(K::fileTranscriptionWatchedFolders.syncsWithCloud);
    // How long this computer keeps its models loaded is this computer's choice.
    EXPECT_FALSE(K::localModelIdleUnloadMinutes.syncsWithCloud);
    EXPECT_TRUE(K::userProfile.syncsWithCloud);
    // The languages the user speaks follow them, as the language they dictate in does.
    EXPECT_EQ(K::spokenLanguages.key(), "spokenLanguages");
    EXPECT_EQ(K::spokenLanguages.syncsWithCloud, K::transcriptionLanguage.syncsWithCloud);
}

TEST_F(SettingsTest, freshInstallReadsDefaults)
{
    EXPECT_EQ(settings.value(K::miniRecorderWindowPlacement), MiniRecorderWindowPlacement::bottomCenter);
    EXPECT_EQ(settings.value(K::miniRecorderVisibility), MiniRecorderVisibility::alwaysShow);
    EXPECT_EQ(settings.value(K::audioFeedbackVolume), 0.5);
    EXPECT_EQ(settings.value(K::disableMicAfterDuration), 30.0);
    EXPECT_EQ(settings.value(K::selectedLLMProvider), "openai");
    EXPECT_EQ(settings.value(K::localEmbeddingModelId), "sentence-transformers/multi-qa-MiniLM-L6-cos-v1");
    EXPECT_EQ(settings.value(K::transcriptionOutputFormat), "markdown");
    EXPECT_TRUE(settings.value(K::aiChatFeatureEnabled));
    EXPECT_FALSE(settings.value(K::hasCompletedMacOSOnboarding));
    EXPECT_EQ(settings.value(K::summarizerSummaryLength), SummarizerSummaryLength::medium);
    EXPECT_EQ(settings.value(K::summarizerWindowPosition), SummarizerWindowPosition::center);
    EXPECT_EQ(settings.value(K::summarizerLLMModelConfig), std::nullopt);
    EXPECT_EQ(settings.value(K::summarizerCustomSystemPrompt), std::nullopt);
    EXPECT_EQ(settings.value(K::meetingTypes), MeetingTypePalette::defaultMeetingTypes());
    EXPECT_EQ(settings.value(K::meetingTypes).size(), 7);
    EXPECT_TRUE(settings.value(K::fileTranscriptionWatchedFolders).isEmpty());
    EXPECT_TRUE(settings.value(K::transcriptionModeShortcuts).isEmpty());
    // Has to come last, after all the reads. Defaults may be registered on reading, but they live
    // apart from the persistent values, which stay empty.
    EXPECT_TRUE(defaults.persistentDictionary().isEmpty()) << "reading never writes";
}

TEST_F(SettingsTest, rawPresenceSeesRegisteredButNotComputedDefaults)
{
    // Must run before the first typed read of this key, because that read is what registers its
    // default and makes the raw check true.
    EXPECT_FALSE(settings.hasStoredObject("automaticMeetingDetection"));
    EXPECT_TRUE(settings.value(K::automaticMeetingDetection));
    EXPECT_TRUE(settings.hasStoredObject("automaticMeetingDetection")) << "registered once the key is used";

    // This key reads as false without registering anything, so a raw check can still tell "never
    // set" from a stored false.
    EXPECT_FALSE(settings.value(K::hasCompletedMacOSOnboarding));
    EXPECT_FALSE(settings.hasStoredObject("hasCompletedMacOSOnboarding"));
    settings.value(K::defaultLLMModelConfig);
    EXPECT_FALSE(settings.hasStoredObject("defaultLLMModelConfig")) << "an absent default registers nothing";

    // The profile is made on demand and differs from one creation to the next, so it has to be
    // remembered. Otherwise two reads before the first write would give two identities.
    const UserProfile first = settings.value(K::userProfile);
    EXPECT_EQ(settings.value(K::userProfile), first) << "one computed profile until one is stored";
    EXPECT_FALSE(settings.hasStoredObject("userProfile"));
    // Writing a value equal to the default still stores it: presence depends on the write, not on
    // the value.
    settings.setValue(K::hasCompletedMacOSOnboarding, false);
    EXPECT_TRUE(settings.hasStoredObject("hasCompletedMacOSOnboarding"));
}

TEST_F(SettingsTest, storedFormsAreWhatCompanionsRead)
{
    settings.setValue(K::playbackDuckingMode, PlaybackDuckingMode(PlaybackDuckingMode::mute));
    // An enum is stored as JSON text, so the quotes are part of the stored string.
    EXPECT_EQ(defaults.persistentObject("playbackDuckingMode"), QVariant(QStringLiteral("\"mute\"")));

    settings.setValue(K::aiChatLLMModelConfig, std::optional(ModelConfig()));
    // Compact JSON with its keys in alphabetical order. The comparison is by exact text, so
    // another order or added spaces would fail here.
    EXPECT_EQ(defaults.persistentObject("aiChatLLMModelConfig"),
        QVariant(QStringLiteral(
            R"({"accessTypeRaw":"server_mediated","modelId":"cerebras/gpt-oss-120b","providerId":"cerebras"})")));

    // 4000000000 is above 2147483647, the largest signed 32-bit number, so it is stored as a
    // 64-bit one. Squeezed into a signed 32-bit integer it would come back negative.
    settings.setValue(K::preferredAudioInputDeviceID, std::optional<quint32>(4000000000u));
    EXPECT_EQ(defaults.persistentObject("preferredAudioInputDeviceID"), QVariant::fromValue(qint64(4000000000)));
    EXPECT_EQ(settings.value(K::preferredAudioInputDeviceID), 4000000000u);

    settings.setValue(K::automaticMeetingDetectionIgnoredBundleIDs, QStringList{"a", "b"});
    EXPECT_EQ(defaults.persistentObject("automaticMeetingDetectionIgnoredBundleIDs"), QVariant(QVariantList{"a", "b"}));

    QHash<QString, GlobalShortcut> perMode{{"mode-1", KeyboardShortcutDefaults::cancelDictation}};
    settings.setValue(K::transcriptionModeShortcuts, perMode);
    // The outer map is a native one; only each shortcut inside it is JSON text.
    EXPECT_EQ(defaults.persistentObject("transcriptionModeShortcuts"),
        QVariant(QVariantMap{{"mode-1", QStringLiteral(R"({"display":"esc","keyCode":53,"modifiers":0})")}}));
    EXPECT_EQ(settings.value(K::transcriptionModeShortcuts), perMode);

    settings.setValue(K::summarizerSummaryLength, SummarizerSummaryLength(SummarizerSummaryLength::xxl));
    EXPECT_EQ(defaults.persistentObject("summarizerSummaryLength").toString(), "\"xxl\"");
}

TEST_F(SettingsTest, unreadableStoredValuesReadAsDefaultAndStay)
{
    // Values that are there but have the wrong form: an unknown or wrongly capitalised name,
    // missing quotes, a number or a bool given as text, an object without all its fields, and text
    // in place of a list.
    struct Case {
        const char* key;
        QVariant stored;
    } cases[] = {
        {"miniRecorderWindowPlacement", QStringLiteral("\"sideways\"")},
        {"miniRecorderWindowPlacement", QStringLiteral("bottomLeft")}, // the raw value without its JSON quotes
        {"summarizerWindowPosition", QStringLiteral("\"Left\"")},
        {"audioFeedbackVolume", QStringLiteral("0.9")},
        {"enableAudioFeedback", QStringLiteral("false")},
        {"aiChatLLMModelConfig", QStringLiteral(R"({"modelId":"x"})")},
        {"meetingTypes", QStringLiteral("not a list")},
    };
    for (const Case& c : cases) {
        // Writes straight to the defaults, past the typed settings, which could not produce such
        // values.
        defaults.setObject(c.key, c.stored);
        EXPECT_EQ(defaults.persistentObject(c.key), c.stored) << c.key;
    }
    EXPECT_EQ(settings.value(K::miniRecorderWindowPlacement), MiniRecorderWindowPlacement::bottomCenter);
    EXPECT_EQ(settings.value(K::summarizerWindowPosition), SummarizerWindowPosition::center);
    // Text is not converted: "0.9" does not become a number, and "false" does not switch the
    // feedback off, so both keys give their defaults.
    EXPECT_EQ(settings.value(K::audioFeedbackVolume), 0.5);
    EXPECT_TRUE(settings.value(K::enableAudioFeedback));
    // A config that lacks some of its fields is not filled up with defaults; the whole value reads
    // as absent.
    EXPECT_EQ(settings.value(K::aiChatLLMModelConfig), std::nullopt);
    EXPECT_EQ(settings.value(K::meetingTypes).size(), 7);
    EXPECT_TRUE(defaults.persistentObject("aiChatLLMModelConfig").isValid()) << "left in place";
}

TEST_F(SettingsTest, absentOptionalRemovesTheObject)
{
    settings.setValue(K::defaultLLMModelConfig, std::optional(ModelConfig::defaultSTTModel()));
    EXPECT_EQ(settings.value(K::defaultLLMModelConfig), ModelConfig::defaultSTTModel());
    // Storing an empty optional removes the key instead of writing a null, so afterwards it looks
    // the same as one that was never set.
    settings.setValue(K::defaultLLMModelConfig, std::optional<ModelConfig>());
    EXPECT_FALSE(defaults.hasObject("defaultLLMModelConfig"));
    EXPECT_EQ(settings.value(K::defaultLLMModelConfig), std::nullopt);
}

TEST_F(SettingsTest, listsOfRecordsSkipElementsThatNoLongerRead)
{
    const auto a = folder("/a");
    const auto b = folder("/b");
    settings.setValue(K::fileTranscriptionWatchedFolders, {a, b});
    QVariantList stored = defaults.persistentObject("fileTranscriptionWatchedFolders").toList();
    ASSERT_EQ(stored.size(), 2);
    // The keys inside each text are sorted, which puts "bookmarkData" first.
    EXPECT_TRUE(stored[0].toString().startsWith(R"({"bookmarkData":)")) << "one sorted JSON text per folder";
    // Put between the two good records, this one lacks fields a folder needs. Reading a, bad, b
    // has to give a, b: one bad element costs neither the rest of the list nor its order.
    stored.insert(1, QStringLiteral(R"({"id":"6F1C2A3E-0000-4000-8000-000000000001","path":"/x","bookmarkData":""})"));
    defaults.setObject("fileTranscriptionWatchedFolders", stored);
    EXPECT_EQ(settings.value(K::fileTranscriptionWatchedFolders), (QList<FileTranscriptionWatchedFolder>{a, b}));

    QList<MeetingTypeDefinition> types = MeetingTypePalette::defaultMeetingTypes();
    // Leaves six of the seven default types. The stored list replaces the default as a whole, so
    // the missing one must not come back on reading.
    types.removeLast();
    settings.setValue(K::meetingTypes, types);
    EXPECT_EQ(settings.value(K::meetingTypes), types);
}

TEST_F(SettingsTest, onlyTouchedSyncedKeysJoinCloudSync)
{
    EXPECT_FALSE(cloud.isSyncAvailable());
    // A read is enough to make a key join, as is a write. The device id is touched too but does
    // not sync, so it must be missing from the set, and keys nobody touched are missing as well.
    // The names are collected even though sync is not available.
    settings.value(K::autoDetectLanguage);
    settings.setValue(K::deviceID, QStringLiteral("x"));
    settings.value(K::userProfile);
    EXPECT_EQ(cloud.syncedKeys(), (QSet<QString>{"autoDetectLanguage", "userProfile"}));
}

TEST_F(SettingsTest, observerMayReadSettingsWhileTheDefaultProfileIsMade)
{
    QObject context;
    QString seen;
    // The callback reads another key while the read of the profile further down is still under
    // way. Settings must allow that nested call, so it may not hold a plain lock or a half-changed
    // state while it notifies.
    settings.observe(K::deviceID, &context,
        [&](const QString& id, const std::optional<QString>&) { seen = id + settings.value(K::selectedLLMProvider); });
    const UserProfile profile = settings.value(K::userProfile); // writes the installation id
    // The installation id is written in capitals and without braces. The "openai" after it shows
    // that the nested read got its value.
    EXPECT_EQ(seen, profile.devices.at(0).deviceId.toString(QUuid::WithoutBraces).toUpper() + "openai");
}

TEST_F(SettingsTest, observersSeeNewAndOldValues)
{
    QObject context;
    QList<std::pair<double, std::optional<double>>> seen;
    // The last argument asks for a call at once with the current value. That call has no old
    // value, which gives the first entry {0.5, none}.
    settings.observe(
        K::audioFeedbackVolume, &context,
        [&](const double& now, const std::optional<double>& old) {
            seen.append({now, old});
        },
        true);
    settings.setValue(K::audioFeedbackVolume, 0.8);
    // A write to another key must not reach this observer, or there would be four entries instead
    // of three.
    settings.setValue(K::enableAudioFeedback, false);
    // A reset is reported like a write, with the default as the new value: from 0.8 back to 0.5.
    settings.reset(K::audioFeedbackVolume);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0], (std::pair<double, std::optional<double>>{0.5, std::nullopt}));
    EXPECT_EQ(seen[1], (std::pair<double, std::optional<double>>{0.8, 0.5}));
    EXPECT_EQ(seen[2], (std::pair<double, std::optional<double>>{0.5, 0.8}));
}

TEST_F(SettingsTest, valueSequenceYieldsCurrentThenEveryChangeInOrder)
{
    // The coroutine uses what the lambda captured after it has been suspended, so the lambda has
    // to outlive the task. Being a named variable, it lasts until await returns.
    auto consume = [&]() -> QCoro::Task<QList<double>> {
        QList<double> seen;
        auto values = settings.values(K::audioFeedbackVolume);
        auto it = co_await values.begin();
        seen.append(*it);
        // Written while the consumer is busy: nothing is lost or merged.
        settings.setValue(K::audioFeedbackVolume, 0.8);
        // Lies between the two volume writes and must not add an element to the sequence of
        // volumes.
        settings.setValue(K::enableAudioFeedback, false);
        settings.setValue(K::audioFeedbackVolume, 0.3);
        co_await ++it;
        seen.append(*it);
        co_await ++it;
        seen.append(*it);
        // The timer fires only when the event loop runs again, so by then the consumer is
        // suspended in ++it. This covers waking a waiting consumer, where the writes above covered
        // queued values.
        QTimer::singleShot(0, [&] { settings.reset(K::audioFeedbackVolume); });
        co_await ++it;
        seen.append(*it);
        co_return seen;
    };
    // 0.5 is the default at the start, 0.8 and 0.3 were queued by the two writes, and the last 0.5
    // comes from the reset.
    EXPECT_EQ(orvix::test::await(consume()), (QList<double>{0.5, 0.8, 0.3, 0.5}));

    auto withoutInitial = [&]() -> QCoro::Task<bool> {
        auto values = settings.values(K::enableAudioFeedback, false);
        // Without the initial value begin() waits for the first write. The timer must therefore be
        // started before it, or nothing would ever wake the coroutine.
        QTimer::singleShot(0, [&] { settings.setValue(K::enableAudioFeedback, true); });
        auto it = co_await values.begin();
        co_return *it;
    };
    EXPECT_TRUE(orvix::test::await(withoutInitial()));
}

TEST_F(SettingsTest, bindingWritesThroughAndFollowsOtherWriters)
{
    std::unique_ptr<SettingBinding> toggle(SettingBinding::make(settings, K::enableAudioFeedback));
    int notified = 0;
    QObject::connect(toggle.get(), &SettingBinding::valueChanged, [&] { ++notified; });
    EXPECT_EQ(toggle->value(), QVariant(true));

    // The control writes; the store holds it.
    toggle->setProperty("value", false);
    EXPECT_FALSE(settings.value(K::enableAudioFeedback));
    // Exactly one signal: the binding also follows the store, and the echo of its own write must
    // not be announced a second time.
    EXPECT_EQ(notified, 1);

    // Someone else writes; the control hears it.
    settings.setValue(K::enableAudioFeedback, true);
    EXPECT_EQ(toggle->value(), QVariant(true));
    EXPECT_EQ(notified, 2);

    // A value of the wrong kind changes nothing and asks the control to redraw.
    std::unique_ptr<SettingBinding> volume(SettingBinding::make(settings, K::audioFeedbackVolume));
    int volumeNotified = 0;
    QObject::connect(volume.get(), &SettingBinding::valueChanged, [&] { ++volumeNotified; });
    volume->setValue(QStringLiteral("loud"));
    // The store still gives its default, so the rejected text was neither saved nor turned into 0.
    EXPECT_EQ(settings.value(K::audioFeedbackVolume), 0.5);
    EXPECT_EQ(volumeNotified, 1);
    // A refused value does not block the binding; the next valid one goes through as usual.
    volume->setValue(0.75);
    EXPECT_EQ(settings.value(K::audioFeedbackVolume), 0.75);
}

TEST(SettingsPersistence, valuesSurviveReopeningTheStore)
{
    orvix::test::TempDir dir;
    const QString path = dir.filePath("orvix/group.com.brentavox.orvix.json");
    // The lambda limits the life of the first store: its settings and defaults are destroyed on
    // return, before the file is opened again. Only the profile is handed out, for the comparison
    // below.
    const UserProfile profile = [&] {
        FileUserDefaults defaults(path);
        UbiquitousKeyValueStore cloud;
        Settings settings(defaults, cloud);
        UserProfile p = UserProfile::create(defaults);
        // A fixed time in whole seconds and UTC, so for this field equality does not depend on how
        // fractions or time zones are written to the file.
        p.firstSeen = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
        settings.setValue(K::userProfile, p);
        settings.setValue(
            K::miniRecorderWindowPlacement, MiniRecorderWindowPlacement(MiniRecorderWindowPlacement::topLeft));
        settings.setValue(K::audioFeedbackVolume, 0.25);
        settings.setValue(K::toggleRecordingShortcut, std::optional(KeyboardShortcutDefaults::toggleRecording));
        // Two bytes that are not printable text, with their length given. They have to come back
        // from the JSON file unchanged.
        settings.setValue(K::transcriptionStorageFolderBookmark, std::optional(QByteArray("\x01\x02", 2)));
        settings.setValue(K::mouseRecordingButtonNumber, std::optional<qint64>(2));
        return p;
    }();

    // A new object on the same path, with a new cloud store, so what is read below can only come
    // from the file.
    FileUserDefaults reopened(path);
    UbiquitousKeyValueStore cloud;
    Settings settings(reopened, cloud);
    EXPECT_EQ(settings.value(K::userProfile), profile);
    EXPECT_EQ(settings.value(K::miniRecorderWindowPlacement), MiniRecorderWindowPlacement::topLeft);
    EXPECT_EQ(settings.value(K::audioFeedbackVolume), 0.25);
    EXPECT_EQ(settings.value(K::toggleRecordingShortcut), KeyboardShortcutDefaults::toggleRecording);
    EXPECT_EQ(settings.value(K::transcriptionStorageFolderBookmark), QByteArray("\x01\x02", 2));
    EXPECT_EQ(settings.value(K::mouseRecordingButtonNumber), 2);
    EXPECT_TRUE(settings.hasStoredObject("userProfile"));
}

} // namespace
