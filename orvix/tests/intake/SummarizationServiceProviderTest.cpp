/*
 * Checks how a summary is requested from outside the main window: by text, by the current
 * selection or by launch arguments. Each way ends in a web address handed to a summarize callback,
 * and the text and selection calls return nothing on success or a message on refusal. An accepted
 * request also tells the application state to keep the main window from being activated, and
 * whether a window already visible should stay so.
 */
#include "intake/SummarizationServiceProvider.h"
#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "WakeUp.h"
#include "intake/LinkSummaryScreens.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

Pasteboard::Item summarizeClipboardItem(const QString& type, const QByteArray& data)
{
    return Pasteboard::Item{{Pasteboard::Representation{type, data}}};
}

struct ServiceProviderFixture {
    FakePasteboard pasteboard;
    AppState appState;
    // Asked for through a callback at each request, so changing it between two calls changes the
    // outcome of the second.
    bool mainWindowVisible = false;
    QList<QUrl> summarized;
    SummarizationServiceProvider provider{{.pasteboard = pasteboard,
        .appState = appState,
        .isMainWindowVisible = [this] { return mainWindowVisible; },
        .summarize = [this](const QUrl& url) { summarized.append(url); }}};
};

} // namespace

TEST(SummarizationServiceProviderTest, OnlyAWebAddressStartsASummaryAndTheMainWindowKeepsItsState)
{
    ServiceProviderFixture f;
    const QString refusal = QStringLiteral("No valid URL found in the selection. Invalid request. Please try again.");
    // Blank text gets the same refusal as a wrong scheme, because a request from outside has no
    // field that could simply stay empty.
    for (const QString& text : {QStringLiteral("  "), QStringLiteral("file:///etc/passwd"), QStringLiteral("mailto:x"),
             QStringLiteral("javascript:alert(1)")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(f.provider.summarizeText(text), std::optional<QString>(refusal));
    }
    // A refusal must leave no trace: no summary started and no suppression left behind that would
    // affect a later activation.
    EXPECT_TRUE(f.summarized.isEmpty());
    EXPECT_FALSE(f.appState.suppressMainWindowActivation());

    EXPECT_EQ(f.provider.summarizeText(QStringLiteral("  example.com/watch?v=1\n")), std::nullopt);
    EXPECT_EQ(f.summarized, QList<QUrl>{QUrl(QStringLiteral("https://example.com/watch?v=1"))});
    EXPECT_TRUE(f.appState.suppressMainWindowActivation());
    // The window was hidden, so there is nothing to keep visible; the second request, made with
    // the window showing, sets this flag.
    EXPECT_FALSE(f.appState.keepMainWindowVisibleDuringSuppression());

    f.mainWindowVisible = true;
    EXPECT_EQ(f.provider.summarizeText(QStringLiteral("https://example.com")), std::nullopt);
    EXPECT_TRUE(f.appState.keepMainWindowVisibleDuringSuppression());
}

TEST(SummarizationServiceProviderTest, TheSelectionIsThePrimaryThenTheClipboardsURIListThenItsText)
{
    using Provider = SummarizationServiceProvider;
    // The list has a comment line and CRLF line ends, so the address is found only if the comment
    // is skipped and the line ending removed.
    const QList<Pasteboard::Item> uriList{
        summarizeClipboardItem(QStringLiteral("text/uri-list"), "# comment\r\nhttps://list.example.com/a\r\n"),
        summarizeClipboardItem(QStringLiteral("text/plain"), "https://text.example.com")};
    // All three sources hold something here, and the primary selection wins after trimming and
    // gaining its scheme.
    EXPECT_EQ(Provider::urlFromSelection(QStringLiteral(" primary.example.com "), uriList, QStringLiteral("x")),
        std::optional<QUrl>(QUrl(QStringLiteral("https://primary.example.com"))));
    // A blank primary selection counts as absent, so the URI list is next and beats the plain
    // text.
    EXPECT_EQ(Provider::urlFromSelection(QStringLiteral("  "), uriList, QStringLiteral("https://text.example.com")),
        std::optional<QUrl>(QUrl(QStringLiteral("https://list.example.com/a"))));
    EXPECT_EQ(Provider::urlFromSelection(std::nullopt, {}, QStringLiteral("https://text.example.com")),
        std::optional<QUrl>(QUrl(QStringLiteral("https://text.example.com"))));
    EXPECT_EQ(Provider::urlFromSelection(std::nullopt, {}, std::nullopt), std::nullopt);

    // Read from the pasteboard: nothing there is a failure; a selected link starts its summary.
    ServiceProviderFixture f;
    // A returned value is the failure message, so has_value() here means that the request was
    // refused.
    EXPECT_TRUE(test::awaitWithin(f.provider.summarizeSelection()).has_value());
    f.pasteboard.primary = Pasteboard::PrimarySelection{QStringLiteral("https://selected.example.com/x"), false};
    EXPECT_EQ(test::awaitWithin(f.provider.summarizeSelection()), std::nullopt);
    EXPECT_EQ(f.summarized, QList<QUrl>{QUrl(QStringLiteral("https://selected.example.com/x"))});
}

TEST(SummarizationServiceProviderTest, ALaunchThatOnlyAsksForASummaryLeavesTheMainWindowHidden)
{
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    // Nothing leaves the machine: the feed probe and the ingestion are scripted, and the ingestion never ends.
    LinkSummaryScreens& links = app.linkSummaries();
    QList<QUrl> ingested;
    WakeUp never;
    // The services are replaced before start(), since the launch arguments begin the run.
    links.services.fetchPodcastFeed = [](QUrl, CancellationToken) -> QCoro::Task<PodcastFeed> {
        throw std::runtime_error("not a feed");
        // Never reached, but it makes the lambda a coroutine. Without it the error would be thrown
        // by the call itself and not delivered through the task.
        co_return PodcastFeed{};
    };
    links.services.ingestMedia
        = [&](QUrl url, MediaIngestionProgressHandler, CancellationToken) -> QCoro::Task<MediaIngestionResult> {
        ingested.append(url);
        // Never fired, so the run is still under way when the window is checked and when it is
        // cancelled.
        co_await never;
        co_return DocumentTranscript{};
    };
    app.start({QStringLiteral("--summarize"), QStringLiteral("example.com/a")});
    ASSERT_TRUE(test::waitUntil([&] { return !ingested.isEmpty(); }));
    EXPECT_EQ(ingested, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    EXPECT_FALSE(app.appState()->isMainWindowVisible());
    // The ingestion refers to ingested and never, which are destroyed before app, so the run is
    // cancelled while they still exist.
    links.coordinator.activeRun()->cancel();
}
