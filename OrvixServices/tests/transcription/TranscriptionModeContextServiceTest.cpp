/*
 * Checks how TranscriptionModeContextService remembers a transcription mode per application and,
 * optionally, per site. The fixture puts a service on top of an in-memory defaults store, so tests
 * can act through the service or write stored values directly and see what it makes of them. One
 * test follows the mapping through saving, lookup and clearing, one feeds it a damaged entry, and
 * one covers the static helpers that split a context key and recognise browsers.
 */
#include "transcription/TranscriptionModeContextService.h"

#include "settings/defaults/UserDefaults.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace orvix;

namespace {
// Each test gets a fresh fixture, so no mapping carries over from one to the next. Logging rules
// are process-wide, which is why they are set and replaced around every test.
class TranscriptionModeContextServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.TranscriptionModeContextService=false"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }
    // Declared before the service, which is constructed from it: members initialise in declaration
    // order and are destroyed in reverse.
    InMemoryUserDefaults defaults;
    TranscriptionModeContextService service{defaults};
    const QUuid mode = QUuid::createUuid();
};
TEST_F(TranscriptionModeContextServiceTest, RemembersModesPerApplicationAndSite)
{
    const QString textEdit = QStringLiteral("com.apple.TextEdit");
    service.saveLastUsedMode(mode, textEdit);
    // A null site counts as no site: this save lands on the same entry as the one above, so the
    // map below holds two entries, not three.
    service.saveLastUsedMode(mode, textEdit, QString());
    const QUuid other = QUuid::createUuid();
    service.saveLastUsedMode(other, textEdit, QStringLiteral("docs.example.com"));
    // Pins the stored form: the key is the application alone or "application|site", and the value
    // is the UUID in upper case without braces.
    EXPECT_EQ(service.getAllContextModes(),
        (QHash<QString, QString>{{textEdit, mode.toString(QUuid::WithoutBraces).toUpper()},
            {textEdit + QStringLiteral("|docs.example.com"), other.toString(QUuid::WithoutBraces).toUpper()}}));
    EXPECT_EQ(service.getLastUsedMode(textEdit), mode);
    EXPECT_EQ(service.getLastUsedMode(textEdit, QStringLiteral("docs.example.com")), other);
    EXPECT_EQ(service.getLastUsedMode(QStringLiteral("org.kde.kate")), std::nullopt);
    EXPECT_EQ(service.mappingCount(), 2);

    service.clearLastUsedMode(QStringLiteral("org.kde.kate"));
    EXPECT_EQ(service.mappingCount(), 2);
    // Clearing without a site removes the application's own entry only; the docs.example.com entry
    // stays, so the count goes from 2 to 1.
    service.clearLastUsedMode(textEdit);
    EXPECT_EQ(service.mappingCount(), 1);
    service.clearAllContextModes();
    EXPECT_EQ(service.mappingCount(), 0);
}

TEST_F(TranscriptionModeContextServiceTest, AnEntryThatIsNotAUuidIsDroppedAtLookup)
{
    // Written past the service, after its construction, so the lookups must see the store's
    // present content. The entry for "b" has a braced UUID, which must parse too.
    defaults.setObject(QString::fromLatin1(TranscriptionModeContextService::mappingKey),
        QVariantMap{{QStringLiteral("a"), QStringLiteral("not-a-uuid")}, {QStringLiteral("b"), mode.toString()}});
    // The lookup itself removes the bad entry, so it has to come before the count.
    EXPECT_EQ(service.getLastUsedMode(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(service.mappingCount(), 1);
    EXPECT_EQ(service.getLastUsedMode(QStringLiteral("b")), mode);
}

TEST_F(TranscriptionModeContextServiceTest, ContextKeysAndBrowsers)
{
    using Key = TranscriptionModeContextService::ContextKey;
    EXPECT_EQ(TranscriptionModeContextService::parseContextKey(QStringLiteral("com.a")),
        (Key{QStringLiteral("com.a"), std::nullopt}));
    EXPECT_EQ(TranscriptionModeContextService::parseContextKey(QStringLiteral("com.a|x.org")),
        (Key{QStringLiteral("com.a"), QStringLiteral("x.org")}));
    // Only the first "|" separates; later ones belong to the site.
    EXPECT_EQ(TranscriptionModeContextService::parseContextKey(QStringLiteral("com.a|x|y")),
        (Key{QStringLiteral("com.a"), QStringLiteral("x|y")}));
    // A leading "|" yields no empty application: what follows it becomes the application.
    EXPECT_EQ(TranscriptionModeContextService::parseContextKey(QStringLiteral("|com.a")),
        (Key{QStringLiteral("com.a"), std::nullopt}));
    EXPECT_TRUE(TranscriptionModeContextService::isBrowserApp(QStringLiteral("com.google.Chrome.canary")));
    // Differs from the line above only in the case of "Chrome": matching is case-sensitive.
    EXPECT_FALSE(TranscriptionModeContextService::isBrowserApp(QStringLiteral("com.google.chrome.canary")));
    EXPECT_FALSE(TranscriptionModeContextService::isBrowserApp(QStringLiteral("com.apple.TextEdit")));
}

} // namespace
