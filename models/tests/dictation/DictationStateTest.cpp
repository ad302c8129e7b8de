/*
 * Pins the dictation states and the constants beside them to literal values. One test walks the
 * case list against a hand-written table; the other two compare timings, names and identifiers
 * with exact values and scan the key list for repeats. Because the expected strings are written
 * out here, a changed constant fails a test instead of quietly naming a different stored entry.
 */
#include "dictation/DictationState.h"
#include "dictation/DictationConstants.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orvix;
namespace Keys = DictationConstants::UserDefaultsKeys;

TEST(DictationState, RawValuesAndActivity)
{
    // Row order matters: row i is compared with case i of allCases(). Paused counts as active;
    // idle and error do not.
    const QList<std::tuple<QString, DictationState, bool>> expected = {
        {"idle", DictationState::idle, false},
        {"recording", DictationState::recording, true},
        {"transcribing", DictationState::transcribing, true},
        {"postProcessing", DictationState::postProcessing, true},
        {"paused", DictationState::paused, true},
        {"error", DictationState::error, false},
    };
    const QList<DictationState> all = DictationState::allCases();
    // Fatal check, because the loop indexes expected with positions taken from the case list.
    ASSERT_EQ(all.size(), expected.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto& [raw, state, active] = expected[i];
        EXPECT_EQ(all[i], state);
        EXPECT_EQ(all[i].rawValue(), raw);
        EXPECT_EQ(all[i].isActive(), active) << raw.toStdString();
        EXPECT_EQ(DictationState::fromRawValue(raw), state);
    }
    // Parsing is exact: a different letter case, a leading space or empty text gives no value.
    for (const char* text : {"Recording", " recording", "", "postprocessing"})
        EXPECT_EQ(DictationState::fromRawValue(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(DictationConstants, NamesAndExceptions)
{
    using namespace DictationConstants;
    EXPECT_EQ(Timing::dictationHeartbeatInterval, 2.0);
    EXPECT_EQ(Timing::dictationLeaseStaleThreshold, 6.0);
    EXPECT_EQ(Timing::standbyHeartbeatInterval, 2.0);
    EXPECT_EQ(Timing::standbyHeartbeatStaleThreshold, 5.0);

    EXPECT_EQ(Notifications::sharedStateChanged, QLatin1StringView("com.brentavox.orvix.sharedStateChanged"));
    EXPECT_EQ(Notifications::testObservableDefaultsNotif, QLatin1StringView("com.brentavox.orvix.testnotif"));
    EXPECT_EQ(Notifications::requestTokenRefresh, QLatin1StringView("com.brentavox.orvix.requestTokenRefresh"));

    EXPECT_EQ(Keys::dictationState, QLatin1StringView("orvix_dictationState"));
    // The stored spelling need not follow the constant's name: this one ends in TimeStamp, the
    // next in LastUpdated. Tidying either string would make values saved under it unreachable.
    EXPECT_EQ(Keys::transcribedTextTimestamp, QLatin1StringView("orvix_transcribedTextTimeStamp"));
    EXPECT_EQ(Keys::transcriptionModeTimestamp, QLatin1StringView("orvix_transcriptionModeLastUpdated"));
    EXPECT_EQ(Keys::didMigrateLegacyDictationKeys, QLatin1StringView("orvix_didMigrateLegacyDictationKeys_v1"));
    EXPECT_EQ(Keys::intentRuntimeSessionID, QLatin1StringView("orvix_intentRuntimeSessionID"));
    EXPECT_EQ(LegacyUserDefaultsKeys::transcriptionModeTimestamp,
        QLatin1StringView("com.brentavox.orvix.transcriptionModeTimestamp"));

    EXPECT_EQ(APP_GROUP_IDENTIFER, QLatin1StringView("group.com.brentavox.orvix"));
    EXPECT_EQ(SHARED_KEYCHAIN_IDENTIFIER, QLatin1StringView("com.brentavox.orvix.shared"));
    EXPECT_EQ(ICLOUD_CONTAINER_IDENTIFIER, QLatin1StringView("iCloud.com.brentavox.orvix"));
}

TEST(DictationConstants, SharedKeysAreDistinctAndPrefixed)
{
    QSet<QString> seen;
    for (QLatin1StringView key : Keys::all) {
        EXPECT_TRUE(key.startsWith(QLatin1StringView("orvix_"))) << key.data();
        EXPECT_FALSE(seen.contains(key)) << "duplicate " << key.data();
        seen.insert(key);
    }
    // Counts distinct keys, so adding or removing a key means changing this number too.
    EXPECT_EQ(seen.size(), 43);
}
