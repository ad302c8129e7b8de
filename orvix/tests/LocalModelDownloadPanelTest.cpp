/*
 * Drives a download panel model with hand-made snapshots and checks the card texts, the order of
 * the cards and the timed removal of finished ones. Each test pushes snapshots through the
 * manager's update() and reads the panel straight afterwards, so a change must reach the panel
 * within that call. Only removals take time, and those are awaited with waitUntil. Outcomes need
 * appear() to have been called before they are scheduled to go.
 */
#include "LocalModelDownloadPanelModel.h"

#include "TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::waitUntil;

namespace {

using Phase = LocalModelDownloadPhase;
const LocalTranscriptionModelId v3 = LocalTranscriptionModelId::parakeetV3;
const LocalTranscriptionModelId v2 = LocalTranscriptionModelId::parakeetV2;

// The minute counts from 10:00 UTC on a fixed day, so minute 2 means 10:02 and the order of cards
// never depends on the clock. Keep it within 0 to 59, since QTime is invalid beyond that.
LocalModelDownloadSnapshot snapshot(LocalTranscriptionModelId id, LocalModelInstallState state, int minute = 0,
                                    std::optional<Phase> phase = std::nullopt)
{
    return {id, id.displayName(), state, phase, QDateTime(QDate(2026, 1, 1), QTime(10, minute), Qt::UTC)};
}

// Keeps the panel's order and gives entries such as "v3:" followed by the number of the state's
// kind. Any model other than v3 is written as v2, so use it with these two only.
QStringList shownModels(const LocalModelDownloadPanelModel& panel)
{
    QStringList names;
    for (const auto& s : panel.displayedSnapshots())
        names << QStringLiteral("%1:%2").arg(s.modelId == v3 ? "v3" : "v2").arg(int(s.state.kind));
    return names;
}

// Plain integers, to match the numbers that shownModels() prints.
constexpr int downloading = int(LocalModelInstallState::Kind::downloading);
constexpr int failed = int(LocalModelInstallState::Kind::failed);
constexpr int installed = int(LocalModelInstallState::Kind::installed);

} // namespace

TEST(LocalModelDownloadPanelTest, CardTexts)
{
    struct Case {
        LocalModelDownloadSnapshot snapshot;
        const char* status;
    };
    // A failure shows its own message. The file count appears only in the case that carries
    // figures: 3 and 7 give "(3/7)", while the same phase without them gives no brackets.
    const Case cases[] = {
        {snapshot(v3, LocalModelInstallState::downloading(0.2)), "Preparing download…"},
        {snapshot(v3, LocalModelInstallState::failed("Disk full")), "Disk full"},
        {snapshot(v3, LocalModelInstallState::installed()), "Download complete"},
        {snapshot(v3, LocalModelInstallState::notInstalled()), "Not installed"},
        // A phase wins whatever the state.
        {snapshot(v3, LocalModelInstallState::installed(), 0, Phase{Phase::Kind::preparing}), "Getting voice model ready…"},
        {snapshot(v3, LocalModelInstallState::downloading(0.1), 0,
                  Phase{Phase::Kind::listingFiles, Phase::Asset::speakerDiarization}),
         "Preparing speaker separation…"},
        {snapshot(v3, LocalModelInstallState::downloading(0.1), 0, Phase{Phase::Kind::downloadingFiles}),
         "Downloading voice model…"},
        {snapshot(v3, LocalModelInstallState::downloading(0.1), 0,
                  Phase{Phase::Kind::downloadingFiles, Phase::Asset::transcriptionModel, 3, 7}),
         "Downloading voice model (3/7)…"},
        {snapshot(v3, LocalModelInstallState::downloading(0.9), 0,
                  Phase{Phase::Kind::compiling, Phase::Asset::speakerDiarization}),
         "Finishing speaker separation setup…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalModelDownloadPanelModel::statusText(c.snapshot), QString::fromUtf8(c.status));
    // 0.426 is 42.6 percent, so this tells rounding (43) from truncation (42).
    EXPECT_EQ(LocalModelDownloadPanelModel::percentText(0.426), "43%");
    EXPECT_EQ(LocalModelDownloadPanelModel::percentText(1), "100%");
}

TEST(LocalModelDownloadPanelTest, OutcomesStayForAFewSecondsOnlyAfterADownload)
{
    // v2 is already installed before the panel exists, so the panel never sees it downloading and
    // must show no card.
    StaticFluidAudioModelManager manager;
    manager.update(snapshot(v2, LocalModelInstallState::installed()));
    // Short delays keep the test quick. The failure's must stay clearly longer than the installed
    // one, because the end of the test needs to catch a moment when only the failure is left.
    LocalModelDownloadPanelModel panel(manager, {.installedMs = 60, .failedMs = 150});
    panel.appear();
    EXPECT_TRUE(panel.cards().isEmpty()) << "an outcome counts only when it follows a download";

    manager.update(snapshot(v3, LocalModelInstallState::downloading(0.426), 1));
    ASSERT_EQ(panel.cards().size(), 1);
    const QVariantMap card = panel.cards().first().toMap();
    EXPECT_EQ(card["percentText"], "43%");
    EXPECT_EQ(card["state"], "downloading");

    // Two downloads: the later one on top.
    manager.update(snapshot(v2, LocalModelInstallState::downloading(0.1), 2));
    // v2 carries minute 2 and v3 minute 1, so the newer v2 leads.
    EXPECT_EQ(shownModels(panel), (QStringList{QString("v2:%1").arg(downloading), QString("v3:%1").arg(downloading)}));

    // v3 now has the latest time, minute 3, and still comes second because it is no longer
    // running.
    manager.update(snapshot(v3, LocalModelInstallState::installed(), 3));
    EXPECT_EQ(shownModels(panel), (QStringList{QString("v2:%1").arg(downloading), QString("v3:%1").arg(installed)}))
        << "running downloads come before outcomes, whatever their age";
    EXPECT_EQ(panel.cards().last().toMap()["statusText"], "Download complete");

    // Both cards are outcomes from here on. v3 has 60 ms from its own update and v2 has 150 ms
    // from this later one, so v3 leaves first.
    manager.update(snapshot(v2, LocalModelInstallState::failed("Network lost"), 4));
    ASSERT_TRUE(waitUntil([&] { return panel.displayedSnapshots().size() == 1; }, 1s));
    EXPECT_EQ(shownModels(panel), QStringList{QString("v2:%1").arg(failed)}) << "a finished download goes first";
    ASSERT_TRUE(waitUntil([&] { return panel.cards().isEmpty(); }, 1s)) << "a failure goes after its longer time";
}

TEST(LocalModelDownloadPanelTest, RetryingReplacesTheOutcomeAndItsPendingRemoval)
{
    StaticFluidAudioModelManager manager;
    LocalModelDownloadPanelModel panel(manager, {.installedMs = 60, .failedMs = 100});
    panel.appear();
    manager.update(snapshot(v3, LocalModelInstallState::downloading(0.5), 1));
    manager.update(snapshot(v3, LocalModelInstallState::failed("Disk full"), 2));
    EXPECT_TRUE(panel.hasPendingDismissal(v3));

    manager.update(snapshot(v3, LocalModelInstallState::downloading(0.0), 3));
    EXPECT_FALSE(panel.hasPendingDismissal(v3));
    // The predicate never holds, so this waits the full 200 ms, twice the failure delay: a removal
    // left over from the failed attempt would have fired by then.
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(shownModels(panel), QStringList{QString("v3:%1").arg(downloading)}) << "the old removal never fires";

    // Back to not installed: nothing is left behind.
    manager.update(snapshot(v3, LocalModelInstallState::notInstalled(), 4));
    // This state is neither a running download nor an outcome, so the card goes at once, without a
    // delay.
    EXPECT_TRUE(panel.cards().isEmpty());

    // Leaving the view stops the removals and keeps the outcome; coming back schedules it again.
    manager.update(snapshot(v2, LocalModelInstallState::downloading(0.5), 5));
    manager.update(snapshot(v2, LocalModelInstallState::installed(), 6));
    panel.disappear();
    EXPECT_FALSE(panel.hasPendingDismissal(v2));
    // Well past the 60 ms an installed card is given, so a removal that survived disappear() would
    // show up as a missing card.
    waitUntil([] { return false; }, 150ms);
    EXPECT_EQ(panel.displayedSnapshots().size(), 1);
    manager.update(snapshot(v3, LocalModelInstallState::downloading(0.5), 7));
    // The two are v2's kept outcome and v3's new download, which shows although the view has not
    // come back yet.
    EXPECT_EQ(panel.displayedSnapshots().size(), 2) << "the manager's running downloads always show";
    panel.appear();
    // Only v2's outcome is removed; v3 is still downloading and has no time limit.
    EXPECT_TRUE(waitUntil([&] { return panel.displayedSnapshots().size() == 1; }, 1s));
}
