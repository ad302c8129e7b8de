/*
 * Runs link summaries end to end against scripted services, from the text a user types to the
 * published result, without touching the network. A fixture holds the script (feeds, progress,
 * updates, failures) and records what the run did, so a test fills the script, starts a run and
 * waits on a recorded effect. Runs start either from the sheet model, which lets the user pick an
 * episode and shows errors itself, or from the coordinator, which picks on its own and shows a
 * notice. The runs are asynchronous, so expectations about the end of a run come after a wait.
 */
#include "TestSupport.h"
#include "WakeUp.h"
#include "ingestion/MediaIngestionError.h"
#include "intake/LinkSummaryCoordinator.h"
#include "intake/LinkSummaryInput.h"
#include "intake/SummarizationFailureMessage.h"
#include "intake/URLSummarizationSheetModel.h"
#include "notifications/PanelNotificationManager.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

PodcastEpisode linkSummaryEpisode(const QString& title, const QString& enclosure)
{
    // Each call makes a new random id, so a test that selects an episode has to read the id back
    // from the sheet's list.
    return PodcastEpisode{QUuid::createUuid(), title, QUrl(enclosure), std::nullopt, std::nullopt};
}

// The services of a run, scripted: feeds by link, the content ingestion gives, the updates the summary streams,
// and a summary that can be held until the test releases it.
struct LinkSummaryFixture {
    // Members are initialised in the order they are declared: settings needs defaults and cloud,
    // transcript needs settings, and workFolder needs dir. Moving one of them above what it uses
    // would read an object not yet built.
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    test::TempDir dir;
    PanelNotificationManager notifications{{.configuration = [] { return PanelNotificationConfiguration(); },
        .display =
            [] {
                return std::optional(
                    DisplayInfo{.id = 1, .name = QStringLiteral("test"), .frame = QRectF(0, 0, 1000, 800)});
            }}};
    AppState appState;

    QHash<QUrl, PodcastFeed> feeds;
    QList<QUrl> feedRequests;
    QList<QUrl> ingested;
    std::optional<MediaIngestionError> ingestionFailure;
    QList<MediaIngestionProgress> progress;
    QList<SummarizationStreamUpdate> updates;
    std::optional<MediaIngestionError> summaryFailure;
    // Read when a summary starts, not when the services are built, so a test can hold one run and
    // let the next one through.
    bool holdSummary = false;
    WakeUp summaryRelease;
    int summaries = 0;
    // Results are recorded as raw pointers and the fixture never deletes them, so a test that gets
    // one deletes it at its end.
    QList<SummarizationResult*> presented;
    QStringList reports;
    std::shared_ptr<Transcript> transcript = makeTranscript();
    QString workFolder = dir.filePath(QStringLiteral("work"));

    std::shared_ptr<Transcript> makeTranscript()
    {
        Transcript::Arguments arguments;
        // Four words, which is where the word count of 4 expected for an audio result comes from.
        arguments.text = QStringLiteral("one two three four");
        arguments.processedText = QStringLiteral(" Summary ");
        return Transcript::make(std::move(arguments), settings);
    }

    MediaIngestionResult contentFor(const QUrl& url)
    {
        // Only the folder is created. The a.wav named below is never written, so nothing in these
        // tests may open it.
        QDir().mkpath(workFolder);
        const std::optional<QUrl> cleanup = QUrl::fromLocalFile(workFolder);
        if (url.path().endsWith(QLatin1String(".wav"))) {
            LocalAudioAsset audio;
            audio.fileURL = QUrl::fromLocalFile(workFolder + QStringLiteral("/a.wav"));
            audio.duration = 12;
            audio.title = QStringLiteral("Episode audio");
            audio.sourceURL = url;
            audio.sourceType = MediaSourceType::directAudio;
            audio.cleanupURL = cleanup;
            return audio;
        }
        DocumentTranscript document;
        document.text = QStringLiteral("# Page");
        document.title = QStringLiteral("A page");
        document.sourceURL = url;
        document.sourceType = MediaSourceType::html;
        document.fileExtension = QStringLiteral("md");
        document.cleanupURL = cleanup;
        return document;
    }

    // The lambdas capture the fixture's address, so copies of services still read and write this
    // one fixture. It must stay in place and outlive the sheet or coordinator using it, which is
    // why tests declare it first.
    LinkSummaryServices services{
        .fetchPodcastFeed = [this](QUrl url, CancellationToken) -> QCoro::Task<PodcastFeed> {
            // Recorded before the lookup, so a probe that turns out not to be a feed is counted
            // too.
            feedRequests.append(url);
            // Thrown inside a coroutine, so the error reaches the caller when it awaits the task,
            // as a failed fetch would.
            if (!feeds.contains(url))
                throw MediaIngestionError::rssParseFailed(QStringLiteral("not a feed"));
            co_return feeds.value(url);
        },
        .ingestMedia = [this](QUrl url, MediaIngestionProgressHandler handler,
                           CancellationToken) -> QCoro::Task<MediaIngestionResult> {
            ingested.append(url);
            // Progress is reported before a failure is thrown, so a failing ingestion can still
            // have announced its stages.
            for (const MediaIngestionProgress& report : std::as_const(progress))
                handler(report);
            if (ingestionFailure)
                throw *ingestionFailure;
            co_return contentFor(url);
        },
        .summarize = [this](MediaIngestionResult, URLSummarizationService::StateHandler onState,
                         URLSummarizationService::UpdateHandler onUpdate) -> QCoro::Task<std::shared_ptr<Transcript>> {
            // Counted before the hold, so a test that sees the count reach 1 knows ingestion is
            // over and the run is in its summary.
            ++summaries;
            if (holdSummary)
                co_await summaryRelease;
            onState(TranscriberState::postProcessing(TranscriberStatus()));
            // Updates go out before the failure check: a script with both gives a summary that
            // breaks off after its first words.
            for (const SummarizationStreamUpdate& update : std::as_const(updates))
                onUpdate(update);
            if (summaryFailure)
                throw *summaryFailure;
            // Returned through a local: a member named in co_return is moved from.
            std::shared_ptr<Transcript> saved = transcript;
            co_return saved;
        },
        .saveTranscript = [](const std::shared_ptr<Transcript>&) { return true; },
        .notifications = notifications,
        .appState = appState,
        .presentResult = [this](SummarizationResult* result, bool) { presented.append(result); },
        .reportFailure
        = [this](const QString& flow, const QUrl&, MediaSourceType, std::exception_ptr) { reports.append(flow); },
    };

    // Also true if the folder was never made, so it proves a cleanup only after a run whose
    // ingestion has returned content.
    bool workFolderGone() const { return !QDir(workFolder).exists(); }
};

} // namespace

TEST(LinkSummaryInputTest, OnlyWebAddressesPassAndEachRefusalSaysWhy)
{
    const QString web = QStringLiteral("Enter a web address (http or https).");
    const struct {
        QString text;
        std::optional<QString> url;
        std::optional<QString> message;
    } cases[] = {
        {QStringLiteral("  example.com/a?b=1 \n"), QStringLiteral("https://example.com/a?b=1"), std::nullopt},
        {QStringLiteral("http://example.com"), QStringLiteral("http://example.com"), std::nullopt},
        {QStringLiteral("   "), std::nullopt, std::nullopt},
        {QStringLiteral("file:///etc/passwd"), std::nullopt, web},
        {QStringLiteral("mailto:someone@example.com"), std::nullopt, web},
        {QStringLiteral("ftp://example.com/x"), std::nullopt, web},
        {QStringLiteral("https://"), std::nullopt, web},
        {QStringLiteral("https://example.com/") + QString(8200, QLatin1Char('a')), std::nullopt,
            QStringLiteral("This link is too long.")},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters so that the overlong row does not flood a failure message.
        SCOPED_TRACE(c.text.left(40).toStdString());
        const std::optional<QUrl> accepted = LinkSummaryInput::acceptedURL(c.text);
        EXPECT_EQ(accepted ? std::optional<QString>(accepted->toString()) : std::nullopt, c.url);
        EXPECT_EQ(LinkSummaryInput::validationMessage(c.text), c.message);
    }
    // The form for logs keeps scheme and host only; the path and the token in the query must both
    // be dropped.
    EXPECT_EQ(LinkSummaryInput::loggableURL(QUrl(QStringLiteral("https://example.com/private?token=secret"))),
        QStringLiteral("https://example.com"));
}

TEST(LinkSummaryRunTest, TheSheetReportsEachStageThenPublishesOnceAndClosesWithTheFinalSummary)
{
    LinkSummaryFixture f;
    f.progress = {{MediaIngestionStep::extractingDocumentText, std::nullopt}};
    // The updates carry the id of the transcript the service later returns, so the stream and the
    // completion speak of the same transcript.
    const QUuid transcriptId = f.transcript->id();
    f.updates = {{QStringLiteral("Sum"), transcriptId, 4, false}, {QStringLiteral("Summary"), transcriptId, 4, true}};
    URLSummarizationSheetModel sheet({.services = f.services});
    QStringList statuses;
    // The signal can fire without a new status text, so only a text that differs from the last one
    // is added. The order is kept, which lets last() stand for the final status.
    QObject::connect(&sheet, &URLSummarizationSheetModel::stateChanged, [&] {
        if (statuses.isEmpty() || statuses.last() != sheet.statusMessage())
            statuses.append(sheet.statusMessage());
    });
    sheet.present(std::nullopt);
    sheet.setUrlText(QStringLiteral("example.com/page"));
    sheet.summarize();
    // These checks come before any wait because summarize() does this part at once: it writes the
    // completed address back into the field, blocks a second start and puts up the progress
    // notice. By the end of the run the notice is gone again.
    EXPECT_EQ(sheet.urlText(), QStringLiteral("https://example.com/page"));
    EXPECT_TRUE(sheet.isProcessing());
    EXPECT_FALSE(sheet.canSummarize());
    ASSERT_EQ(f.notifications.activeNotifications().size(), 1);

    // A successful run closes the sheet by itself, so the closing serves as the sign that it is
    // over.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isPresented(); }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Preparing summarization\u2026")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Summarizing document\u2026")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Summarization complete"));
    // One panel, made by the first words and finished in place by the completion.
    ASSERT_EQ(f.presented.size(), 1);
    SummarizationResult* result = f.presented.first();
    EXPECT_EQ(f.appState.summarizationResult(), result);
    EXPECT_EQ(result->summary(), QStringLiteral("Summary"));
    EXPECT_TRUE(result->isSummaryFinal());
    EXPECT_EQ(result->title(), QStringLiteral("A page"));
    EXPECT_EQ(result->transcriptId(), transcriptId);
    // The transcript was made without a name and takes the title of the ingested document.
    EXPECT_EQ(f.transcript->name(), std::optional<QString>(QStringLiteral("A page")));
    EXPECT_TRUE(f.notifications.activeNotifications().isEmpty());
    EXPECT_TRUE(f.workFolderGone());
    EXPECT_TRUE(f.reports.isEmpty());
    delete result;
}

// The same summarize() call does two jobs here: the first one lists the feed's episodes and stops,
// the second summarizes the selected one.
TEST(LinkSummaryRunTest, AFeedOfThreeEpisodesWaitsForTheChoiceAndSummarizesTheChosenEnclosure)
{
    LinkSummaryFixture f;
    const QUrl feed(QStringLiteral("https://example.com/show.rss"));
    f.feeds.insert(feed,
        PodcastFeed{QStringLiteral("  The Show "),
            {linkSummaryEpisode(QStringLiteral("One"), QStringLiteral("https://cdn.example.com/1.wav")),
                linkSummaryEpisode(QStringLiteral("Two"), QStringLiteral("https://cdn.example.com/2.wav")),
                linkSummaryEpisode(QStringLiteral("Three"), QStringLiteral("https://cdn.example.com/3.wav"))}});
    URLSummarizationSheetModel sheet({.services = f.services});
    sheet.present(feed.toString());
    sheet.summarize();
    // Processing ends while the sheet stays open, so this waits on isProcessing() and not on the
    // sheet closing.
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isProcessing(); }));
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Select an episode to summarize."));
    ASSERT_EQ(sheet.episodeList().size(), 3);
    // The first episode is selected from the start, so summarize() is available even if the user
    // picks nothing.
    EXPECT_EQ(sheet.selectedEpisodeId(), sheet.episodeList().first().id.toString());
    // Listing must cost nothing: no enclosure is ingested and no notice remains until the choice
    // is made.
    EXPECT_TRUE(f.ingested.isEmpty());
    EXPECT_TRUE(f.notifications.activeNotifications().isEmpty());
    EXPECT_TRUE(sheet.canSummarize());

    // Picks the second episode, not the preselected first, so that the ingested 2.wav proves the
    // choice was used.
    sheet.selectEpisode(sheet.episodeList()[1].id.toString());
    sheet.summarize();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isPresented(); }));
    EXPECT_EQ(f.ingested, QList<QUrl>{QUrl(QStringLiteral("https://cdn.example.com/2.wav"))});
    ASSERT_EQ(f.presented.size(), 1);
    // Audio without updates: the result comes at the completion, with the transcript's word count.
    EXPECT_EQ(f.presented.first()->transcriptWordCount(), 4);
    EXPECT_EQ(f.presented.first()->duration(), 12);
    delete f.presented.first();

    // Editing the link drops the listed feed.
    sheet.present(feed.toString());
    sheet.summarize();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet.isProcessing(); }));
    sheet.setUrlText(QStringLiteral("https://example.com/other"));
    EXPECT_TRUE(sheet.episodeList().isEmpty());
}

TEST(LinkSummaryRunTest, AFailureShowsTheAlertOnceReportedAndKeepsThePanelTheStreamOpened)
{
    LinkSummaryFixture f;
    // One unfinished update followed by a failure: the words already shown must survive, but must
    // not be marked final.
    f.updates = {{QStringLiteral("Partial"), f.transcript->id(), 4, false}};
    f.summaryFailure = MediaIngestionError::downloadFailed(QStringLiteral("HTTP 500"));
    URLSummarizationSheetModel sheet({.services = f.services});
    sheet.present(QStringLiteral("https://example.com/page"));
    sheet.summarize();
    ASSERT_TRUE(test::waitUntil([&] { return sheet.showErrorAlert(); }));
    // Compared with the message function's own output for an equal error, so a change of wording
    // does not break this test.
    EXPECT_EQ(sheet.errorMessage(),
        SummarizationFailureMessage::summarizationErrorMessage(std::make_exception_ptr(*f.summaryFailure)));
    EXPECT_FALSE(sheet.isProcessing());
    EXPECT_TRUE(sheet.statusMessage().isEmpty());
    // Unlike after a success, the sheet stays open, as the alert belongs to it.
    EXPECT_TRUE(sheet.isPresented());
    EXPECT_EQ(f.reports, QStringList{QStringLiteral("sheet")});
    ASSERT_EQ(f.presented.size(), 1);
    EXPECT_EQ(f.presented.first()->summary(), QStringLiteral("Partial"));
    EXPECT_FALSE(f.presented.first()->isSummaryFinal());
    EXPECT_TRUE(f.notifications.activeNotifications().isEmpty());
    EXPECT_TRUE(f.workFolderGone());
    delete f.presented.first();

    // The coordinator shows the same failure as a notice, reported under its own flow.
    LinkSummaryFixture g;
    // This failure comes before any content exists, so no summary starts and no result is
    // presented.
    g.ingestionFailure = MediaIngestionError::noPodcastEnclosure();
    LinkSummaryCoordinator coordinator(g.services);
    coordinator.summarize(QUrl(QStringLiteral("https://example.com/page")), false);
    ASSERT_TRUE(test::waitUntil([&] { return !g.reports.isEmpty(); }));
    EXPECT_EQ(g.reports, QStringList{QStringLiteral("service_provider")});
    // Exactly one notice, titled as a failure, means that the progress notice of the run is gone
    // by the time the failure is reported.
    ASSERT_EQ(g.notifications.activeNotifications().size(), 1);
    EXPECT_EQ(g.notifications.activeNotifications().first().title, QStringLiteral("Summarization Failed"));
    EXPECT_TRUE(g.presented.isEmpty());
}

// Home makes the sheet only once it has been asked for: a sheet nobody asked for says so, and the first request,
// whichever way it comes, makes it asked for for good, through closing, opening again and a failure alert, with one
// change signal that already reads the new value (Home's loader reads it in the signal).
TEST(LinkSummaryRunTest, TheSheetIsAskedForFromItsFirstRequestOnAndSaysSoOnce)
{
    // One way calls the sheet directly, the other goes through the application state, which the
    // sheet follows by way of its services.
    const struct {
        const char* way;
        std::function<void(URLSummarizationSheetModel&, AppState&)> ask;
    } ways[] = {
        {"Home's Summarize card", [](URLSummarizationSheetModel& sheet, AppState&) { sheet.requestSummary(); }},
        {"a request with a link",
            [](URLSummarizationSheetModel&, AppState& appState) {
                appState.setSummarizeRequest(
                    SummarizeRequest{QUuid::createUuid(), QUrl(QStringLiteral("https://example.com/page"))});
            }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        LinkSummaryFixture f;
        f.summaryFailure = MediaIngestionError::downloadFailed(QStringLiteral("HTTP 500"));
        URLSummarizationSheetModel sheet({.services = f.services});
        QList<bool> announced;
        // The value is read inside the signal, so a list of exactly one true proves two things:
        // the signal came once, and the value was set before it was sent.
        QObject::connect(
            &sheet, &URLSummarizationSheetModel::wasAskedForChanged, [&] { announced.append(sheet.wasAskedFor()); });
        EXPECT_FALSE(sheet.wasAskedFor());
        // Lets anything the constructor posted run first, so that a late change of the value would
        // show in the next check.
        test::handlePostedEvents();
        EXPECT_FALSE(sheet.wasAskedFor());

        way.ask(sheet, f.appState);
        EXPECT_TRUE(sheet.isPresented());
        EXPECT_TRUE(sheet.wasAskedFor());
        EXPECT_EQ(announced, QList<bool>{true});

        sheet.cancel();
        EXPECT_FALSE(sheet.isPresented());
        EXPECT_TRUE(sheet.wasAskedFor());
        sheet.requestSummary();
        // Sets the link for both ways, since the card's way never supplied one.
        sheet.setUrlText(QStringLiteral("https://example.com/page"));
        sheet.summarize();
        ASSERT_TRUE(test::waitUntil([&] { return sheet.showErrorAlert(); }));
        sheet.dismissError();
        sheet.cancel();
        EXPECT_TRUE(sheet.wasAskedFor());
        EXPECT_EQ(announced, QList<bool>{true});
    }
}

TEST(LinkSummaryRunTest, ACancelledOrSupersededRunPublishesNothingEvenWhenItsServiceCompletesLater)
{
    LinkSummaryFixture f;
    f.holdSummary = true;
    f.updates = {{QStringLiteral("Late words"), f.transcript->id(), 4, true}};
    URLSummarizationSheetModel sheet({.services = f.services});
    sheet.present(QStringLiteral("https://example.com/page"));
    sheet.summarize();
    // Waits until the run is held inside its summary, so the cancel hits a run that has content
    // and a work folder to clean up.
    ASSERT_TRUE(test::waitUntil([&] { return f.summaries == 1; }));
    // The sheet and the notice go at once, although the service is still waiting and knows nothing
    // of the cancel.
    sheet.cancel();
    EXPECT_FALSE(sheet.isPresented());
    EXPECT_TRUE(f.notifications.activeNotifications().isEmpty());
    // From here the service goes on as if nothing had happened: it sends its state and its final
    // update and returns the transcript. The run has to drop all three.
    f.summaryRelease.fire();
    ASSERT_TRUE(test::waitUntil([&] { return sheet.run() && sheet.run()->isFinished(); }));
    // Further passes of the event loop give a wrongly queued result or alert the chance to appear
    // before the checks below.
    test::handlePostedEvents(2);
    EXPECT_TRUE(f.presented.isEmpty());
    EXPECT_EQ(f.appState.summarizationResult(), nullptr);
    EXPECT_FALSE(sheet.showErrorAlert());
    EXPECT_TRUE(f.reports.isEmpty());
    EXPECT_TRUE(f.workFolderGone());

    // A newer request supersedes the running one: only the newer run publishes.
    LinkSummaryFixture g;
    g.holdSummary = true;
    g.updates = {{QStringLiteral("words"), g.transcript->id(), 4, true}};
    LinkSummaryCoordinator coordinator(g.services);
    coordinator.summarize(QUrl(QStringLiteral("https://example.com/first")), false);
    ASSERT_TRUE(test::waitUntil([&] { return g.summaries == 1; }));
    // Held here: the superseded run is let go once it has finished.
    const std::shared_ptr<LinkSummaryRun> first = coordinator.activeRun()->shared_from_this();
    // The first run's release is copied out before the member gets a new one. With the hold lifted
    // as well, the second run passes straight through while the first is still waiting.
    WakeUp firstRelease = g.summaryRelease;
    g.summaryRelease = WakeUp();
    g.holdSummary = false;
    coordinator.summarize(QUrl(QStringLiteral("https://example.com/second")), false);
    ASSERT_TRUE(test::waitUntil([&] { return g.presented.size() == 1; }));
    // Released only after the second result is in, so a first run that still published would raise
    // the count from 1 to 2.
    firstRelease.fire();
    test::handlePostedEvents(3);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(g.presented.size(), 1);
    // The count alone would not tell which run published; the source address does.
    EXPECT_EQ(
        g.presented.first()->sourceURL(), std::optional<QUrl>(QUrl(QStringLiteral("https://example.com/second"))));
    EXPECT_TRUE(g.reports.isEmpty());
    delete g.presented.first();
}

TEST(LinkSummaryRunTest, TheCoordinatorTakesAFeedsFirstEpisodeAndNeverProbesALocalFile)
{
    LinkSummaryFixture f;
    // The address does not look like a feed, so the episode is found only if the coordinator tries
    // to fetch it as one.
    const QUrl page(QStringLiteral("https://example.com/feed-without-extension"));
    f.feeds.insert(page,
        PodcastFeed{QStringLiteral("Show"),
            {linkSummaryEpisode(QStringLiteral("One"), QStringLiteral("https://cdn.example.com/1.wav")),
                linkSummaryEpisode(QStringLiteral("Two"), QStringLiteral("https://cdn.example.com/2.wav"))}});
    LinkSummaryCoordinator coordinator(f.services);
    coordinator.summarize(page, true);
    ASSERT_TRUE(test::waitUntil([&] { return f.presented.size() == 1; }));
    EXPECT_EQ(f.ingested, QList<QUrl>{QUrl(QStringLiteral("https://cdn.example.com/1.wav"))});
    delete f.presented.first();

    // A local file is handed on as it is, never fetched as a feed (the entry refuses it before it gets here).
    f.feedRequests.clear();
    // The scripted failure gives the run an end that can be waited for through reports.
    f.ingestionFailure = MediaIngestionError::unsupportedSource(QStringLiteral("file"));
    coordinator.summarize(QUrl(QStringLiteral("file:///etc/passwd")), false);
    ASSERT_TRUE(test::waitUntil([&] { return !f.reports.isEmpty(); }));
    EXPECT_TRUE(f.feedRequests.isEmpty());
}
