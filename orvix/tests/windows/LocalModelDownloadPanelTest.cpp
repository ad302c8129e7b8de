#include "windows/LocalModelDownloadPanelModel.h"

#include "TestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::waitUntil;

namespace {

using DownloadPhase = LocalModelDownloadPhase;
const LocalTranscriptionModelId whisperBaseId = LocalTranscriptionModelId::whisperBase;
const LocalTranscriptionModelId pocketSphinxEnglishId = LocalTranscriptionModelId::pocketSphinxEnglish;

LocalModelDownloadSnapshot downloadSnapshot(LocalTranscriptionModelId id, LocalModelInstallState state, int minute = 0,
    std::optional<DownloadPhase> phase = std::nullopt)
{
    return {id, id.displayName(), state, phase, QDateTime(QDate(2026, 1, 1), QTime(10, minute), Qt::UTC)};
}

QStringList shownModels(const LocalModelDownloadPanelModel& panel)
{
    QStringList names;
    for (const auto& s : panel.displayedSnapshots())
        names << QStringLiteral("%1:%2").arg(s.modelId == whisperBaseId ? "v3" : "v2").arg(int(s.state.kind));
    return names;
}

constexpr int kDownloading = int(LocalModelInstallState::Kind::downloading);
constexpr int kFailed = int(LocalModelInstallState::Kind::failed);
constexpr int kInstalled = int(LocalModelInstallState::Kind::installed);

} // namespace

TEST(LocalModelDownloadPanelTest, CardTexts)
{
    struct Case {
        LocalModelDownloadSnapshot snapshot;
        const char* status;
    };
    const Case cases[] = {
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.2)), "Preparing download…"},
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::failed("Disk full")), "Disk full"},
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::installed()), "Download complete"},
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::notInstalled()), "Not installed"},
        // A phase wins whatever the state.
        {downloadSnapshot(
             whisperBaseId, LocalModelInstallState::installed(), 0, DownloadPhase{DownloadPhase::Kind::preparing}),
            "Getting voice model ready…"},
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.1), 0,
             DownloadPhase{DownloadPhase::Kind::listingFiles, DownloadPhase::Asset::speakerDiarization}),
            "Preparing speaker separation…"},
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.1), 0,
             DownloadPhase{DownloadPhase::Kind::downloadingFiles}),
            "Downloading voice model…"},
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.1), 0,
             DownloadPhase{DownloadPhase::Kind::downloadingFiles, DownloadPhase::Asset::transcriptionModel, 3, 7}),
            "Downloading voice model (3/7)…"},
        {downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.9), 0,
             DownloadPhase{DownloadPhase::Kind::compiling, DownloadPhase::Asset::speakerDiarization}),
            "Finishing speaker separation setup…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalModelDownloadPanelModel::statusText(c.snapshot), QString::fromUtf8(c.status));
    EXPECT_EQ(LocalModelDownloadPanelModel::percentText(0.426), "43%");
    EXPECT_EQ(LocalModelDownloadPanelModel::percentText(1), "100%");
}

TEST(LocalModelDownloadPanelTest, OutcomesStayForAFewSecondsOnlyAfterADownload)
{
    StaticOnDeviceSpeechModelManager manager;
    manager.update(downloadSnapshot(pocketSphinxEnglishId, LocalModelInstallState::installed()));
    LocalModelDownloadPanelModel panel(manager, {.installedMs = 60, .failedMs = 150});
    panel.appear();
    EXPECT_TRUE(panel.cards().isEmpty()) << "an outcome counts only when it follows a download";

    manager.update(downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.426), 1));
    ASSERT_EQ(panel.cards().size(), 1);
    const QVariantMap card = panel.cards().first().toMap();
    EXPECT_EQ(card["percentText"], "43%");
    EXPECT_EQ(card["state"], "downloading");

    // Two downloads: the later one on top.
    manager.update(downloadSnapshot(pocketSphinxEnglishId, LocalModelInstallState::downloading(0.1), 2));
    EXPECT_EQ(
        shownModels(panel), (QStringList{QString("v2:%1").arg(kDownloading), QString("v3:%1").arg(kDownloading)}));

    manager.update(downloadSnapshot(whisperBaseId, LocalModelInstallState::installed(), 3));
    EXPECT_EQ(shownModels(panel), (QStringList{QString("v2:%1").arg(kDownloading), QString("v3:%1").arg(kInstalled)}))
        << "running downloads come before outcomes, whatever their age";
    EXPECT_EQ(panel.cards().last().toMap()["statusText"], "Download complete");

    QList<QStringList> shown;
    QObject::connect(&panel, &LocalModelDownloadPanelModel::cardsChanged, [&] {
        if (shown.isEmpty() || shown.last() != shownModels(panel))
            shown << shownModels(panel);
    });
    manager.update(downloadSnapshot(pocketSphinxEnglishId, LocalModelInstallState::failed("Network lost"), 4));
    ASSERT_TRUE(waitUntil([&] { return panel.cards().isEmpty(); }));
    const QString failed = QString("v2:%1").arg(kFailed);
    EXPECT_EQ(shown, (QList<QStringList>{{failed, QString("v3:%1").arg(kInstalled)}, {failed}, {}}))
        << "a finished download goes first, a failure after its longer time";
}

TEST(LocalModelDownloadPanelTest, RetryingReplacesTheOutcomeAndItsPendingRemoval)
{
    StaticOnDeviceSpeechModelManager manager;
    const auto installedDelay = 60ms, failedDelay = 100ms;
    LocalModelDownloadPanelModel panel(
        manager, {.installedMs = int(installedDelay.count()), .failedMs = int(failedDelay.count())});
    panel.appear();
    manager.update(downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.5), 1));
    manager.update(downloadSnapshot(whisperBaseId, LocalModelInstallState::failed("Disk full"), 2));
    EXPECT_TRUE(panel.hasPendingDismissal(whisperBaseId));

    manager.update(downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.0), 3));
    EXPECT_FALSE(panel.hasPendingDismissal(whisperBaseId));
    test::runTimersDueWithin(2 * failedDelay);
    EXPECT_EQ(shownModels(panel), QStringList{QString("v3:%1").arg(kDownloading)}) << "the old removal never fires";

    // Back to not installed: nothing is left behind.
    manager.update(downloadSnapshot(whisperBaseId, LocalModelInstallState::notInstalled(), 4));
    EXPECT_TRUE(panel.cards().isEmpty());

    // Leaving the view stops the removals and keeps the outcome; coming back schedules it again.
    manager.update(downloadSnapshot(pocketSphinxEnglishId, LocalModelInstallState::downloading(0.5), 5));
    manager.update(downloadSnapshot(pocketSphinxEnglishId, LocalModelInstallState::installed(), 6));
    panel.disappear();
    EXPECT_FALSE(panel.hasPendingDismissal(pocketSphinxEnglishId));
    test::runTimersDueWithin(2 * installedDelay);
    EXPECT_EQ(panel.displayedSnapshots().size(), 1);
    manager.update(downloadSnapshot(whisperBaseId, LocalModelInstallState::downloading(0.5), 7));
    EXPECT_EQ(panel.displayedSnapshots().size(), 2) << "the manager's running downloads always show";
    panel.appear();
    EXPECT_TRUE(waitUntil([&] { return panel.displayedSnapshots().size() == 1; }));
}
