/*
 * Drives the controller behind the Markdown editor view without a browser: a fake surface writes
 * down views, loads and scripts, and the tests play the page by reporting finished navigation,
 * messages, scrolling and layout. Configurations go out to the page as scripts, and edits come
 * back as messages that are checked for address, revision, kind and session before the host's
 * callback gets them. That callback runs from a posted event, so posted events have to be
 * processed before a test looks for an edit. Scroll geometry decides the thumb and whether the
 * overlay indicator can show.
 */
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewController.h"

#include "TestSupport.h"

#include <QVariantMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Records what the controller asks of its web view.
class FakeEditorSurface : public MarkdownEditorsWebSurface {
public:
    // What one created view was given and asked to do. A new entry per createView keeps the loads
    // and scripts of successive views apart.
    struct View {
        QString configurationScript;
        QString bridgeScript;
        QList<QUrl> loads;
        QStringList htmlLoads;
        QStringList scripts;
    };
    // Entries stay after destroyView, so earlier views can still be inspected. Loads and scripts
    // are written to the last entry and therefore need a createView first.
    QList<View> made;
    int destroyed = 0;
    bool exists = false;
    double zoom = 0;
    // Empty until the controller sets it, which tells a setting of false apart from none at all.
    std::optional<bool> scrollBars;

    void createView(const QString& configurationScript, const QString& bridgeScript) override
    {
        EXPECT_FALSE(exists) << "a second view while one exists";
        exists = true;
        made.append({configurationScript, bridgeScript, {}, {}, {}});
    }
    void destroyView() override
    {
        exists = false;
        ++destroyed;
    }
    void load(const QUrl& url) override { made.last().loads.append(url); }
    void loadHtml(const QString& html) override { made.last().htmlLoads.append(html); }
    // Calls back at once, inside the call, with an invalid QVariant, so the controller sees
    // neither a script result nor a delay.
    void runScript(const QString& script, std::function<void(const QVariant&)> done) override
    {
        made.last().scripts.append(script);
        if (done)
            done(QVariant());
    }
    void setZoomFactor(double factor) override { zoom = factor; }
    void setShowScrollBars(bool shown) override { scrollBars = shown; }

    // The configuration pushes the loaded page received (scripts that call the page's update function).
    QStringList pushes() const
    {
        // Looks at the newest view alone and picks scripts by the function's name, so anything
        // else the controller runs there is not counted.
        QStringList found;
        for (const QString& script : made.last().scripts) {
            if (script.contains(QLatin1String("__orvixUpdateContent")))
                found.append(script);
        }
        return found;
    }
};

struct EditorEdit {
    MarkdownEditorsTranscriptKind kind;
    QString markdown;
    qint64 revision;
    QString sessionId;
};

// The callback keeps the bare edits pointer, so the list must still exist whenever a posted call
// runs; null drops the edits. As equality leaves the callback out, two calls that differ in this
// pointer alone give equal configurations.
MarkdownEditorsWebConfiguration editorConfiguration(QString markdown, qint64 revision,
    std::optional<MarkdownEditorsTranscriptKind> kind, std::optional<QString> session, QList<EditorEdit>* edits)
{
    return MarkdownEditorsWebConfiguration::transcript({
        .markdown = std::move(markdown),
        .colorScheme = ColorScheme::Light,
        .preferredEditor = MarkdownEditorsPreferredEditor::milkdown,
        .isReadOnly = false,
        .pageZoom = 1.1,
        .topContentInset = 0,
        .nativeScrollerTopInset = std::nullopt,
        .contentPadding = MarkdownEditorsContentPadding::compact,
        .headingTypography = std::nullopt,
        .macOSToolbarMode = MarkdownEditorsToolbarMode::hidden,
        .nativeScrollerVisibility = MarkdownEditorsNativeScrollerVisibility::panelAutoHidingOverlay,
        .transcriptKind = kind,
        .sessionId = std::move(session),
        .revision = revision,
        .onMarkdownChange =
            [edits](MarkdownEditorsTranscriptKind k, const QString& text, qint64 r, const QString& s) {
                if (edits)
                    edits->append({k, text, r, s});
            },
    });
}

// The clock is fixed, so the ts value in the page's URL is known in advance and has to match
// editorPage below. The empty braces after the path leave the root without prefixes.
MarkdownEditorsWebViewController::Environment editorEnvironment()
{
    return {.assetRoot = MarkdownEditorsAssetRoot{QStringLiteral(":/OrvixUI/resources/MarkdownEditorsDist"), {}},
        .schemeServed = true,
        .webChannelScript = QStringLiteral("/* channel */"),
        .now = [] { return qint64(1700000000123); }};
}

const QUrl editorPage(QStringLiteral("orvix-notes://local/index.html?ts=1700000000123"));

// The revision is a QVariant so that tests can send a double, a string or a bool. Kind and session
// stay out of the map when not given, so the controller meets a missing key and not a null value.
QVariantMap editorMessage(const QString& markdown, QVariant revision, QVariant kind = {}, QVariant session = {})
{
    QVariantMap body{{QStringLiteral("markdown"), markdown}, {QStringLiteral("revision"), revision}};
    if (kind.isValid())
        body.insert(QStringLiteral("kind"), kind);
    if (session.isValid())
        body.insert(QStringLiteral("sessionId"), session);
    return body;
}

// A controller with a loaded page.
struct EditorControllerFixture {
    // The surface and the list stand before the controller, which uses both: they are built before
    // it and destroyed after it.
    FakeEditorSurface surface;
    QList<EditorEdit> edits;
    MarkdownEditorsWebViewController controller;

    // Starts with the view loaded and "host text" at revision 5, the number that the revisions in
    // messages are measured against. The page counts as loaded once navigationFinished has been
    // called.
    explicit EditorControllerFixture(
        std::optional<MarkdownEditorsTranscriptKind> kind = MarkdownEditorsTranscriptKind::original,
        std::optional<QString> session = std::nullopt)
        : controller(surface, editorConfiguration("host text", 5, kind, session, &edits), true, editorEnvironment())
    {
        controller.navigationFinished(editorPage);
    }

    void send(const QVariantMap& body) { controller.receiveScriptMessage("markdownUpdate", body, editorPage); }
    // Processes posted events first, as the callback has not run before that, then takes the list
    // and leaves it empty. A call thus returns the edits since the one before.
    QList<EditorEdit> delivered()
    {
        test::handlePostedEvents();
        return std::exchange(edits, {});
    }
};

} // namespace

TEST(MarkdownEditorsWebViewControllerTest, AViewExistsOnlyWhileLoadedAndEachLoadMakesAFreshOne)
{
    FakeEditorSurface surface;
    MarkdownEditorsWebViewController controller(
        surface, editorConfiguration("a", 0, std::nullopt, std::nullopt, nullptr), false, editorEnvironment());
    EXPECT_TRUE(surface.made.isEmpty());
    EXPECT_FALSE(controller.hasWebView());

    controller.setWebViewLoaded(true);
    ASSERT_EQ(surface.made.size(), 1);
    EXPECT_EQ(surface.made[0].loads, QList<QUrl>{editorPage});
    EXPECT_EQ(surface.made[0].configurationScript,
        "window.__orvixPendingConfig = " + controller.configuration().jsonString() + ";");
    EXPECT_TRUE(surface.made[0].bridgeScript.startsWith("/* channel */"));
    EXPECT_TRUE(surface.made[0].bridgeScript.contains("orvixEditorHost"));
    EXPECT_EQ(surface.zoom, 1.1);
    controller.navigationFinished(editorPage);
    EXPECT_TRUE(controller.hasLoadedPage());

    controller.setWebViewLoaded(false);
    EXPECT_FALSE(surface.exists);
    EXPECT_FALSE(controller.hasLoadedPage());
    // A page that reports after its view went is not heard.
    controller.receiveScriptMessage("markdownUpdate", editorMessage("late", 9), editorPage);
    test::handlePostedEvents();

    controller.setWebViewLoaded(true);
    ASSERT_EQ(surface.made.size(), 2);
    // The new view starts as not loaded although the first had finished; its own
    // navigationFinished has yet to come.
    EXPECT_FALSE(controller.hasLoadedPage());
    EXPECT_EQ(surface.made[1].loads.size(), 1);
    // Asking for a load while loaded changes nothing: the count stays at two.
    controller.setWebViewLoaded(true);
    EXPECT_EQ(surface.made.size(), 2);
}

TEST(MarkdownEditorsWebViewControllerTest, UpdatesWhileLoadingAreStoredAndTheFirstPushCarriesTheLatest)
{
    FakeEditorSurface surface;
    QList<EditorEdit> edits;
    MarkdownEditorsWebViewController controller(surface,
        editorConfiguration("first", 1, MarkdownEditorsTranscriptKind::original, std::nullopt, &edits), true,
        editorEnvironment());
    controller.updateConfiguration(
        editorConfiguration("second", 2, MarkdownEditorsTranscriptKind::original, std::nullopt, &edits));
    controller.updateConfiguration(
        editorConfiguration("third", 3, MarkdownEditorsTranscriptKind::original, std::nullopt, &edits));
    EXPECT_TRUE(surface.pushes().isEmpty());
    // The page itself read the configuration the view was made with.
    EXPECT_TRUE(surface.made[0].configurationScript.contains("\"first\""));

    controller.navigationFinished(editorPage);
    // One push for two updates: "second" is never sent, because "third" had replaced it before the
    // page was ready.
    ASSERT_EQ(surface.pushes().size(), 1);
    EXPECT_EQ(surface.pushes()[0],
        "window.__orvixPendingConfig = " + controller.configuration().jsonString()
            + "; if (window.__orvixUpdateContent) { window.__orvixUpdateContent(window.__orvixPendingConfig); }");
    EXPECT_TRUE(surface.pushes()[0].contains("\"third\""));
}

// A host that reuses its view for another record hands a new callback with an otherwise equal configuration: the
// page hears nothing, and the next edit goes to the new record.
TEST(MarkdownEditorsWebViewControllerTest, AnEqualConfigurationIsNotPushedButItsCallbackIsKept)
{
    EditorControllerFixture f;
    // Counted beforehand, since finishing the load may already have pushed; what matters is that
    // the number does not grow.
    const qsizetype pushes = f.surface.pushes().size();
    QList<EditorEdit> newRecord;
    f.controller.updateConfiguration(
        editorConfiguration("host text", 5, MarkdownEditorsTranscriptKind::original, std::nullopt, &newRecord));
    EXPECT_EQ(f.surface.pushes().size(), pushes);
    // Revision 6 is newer than the held 5, so the edit passes and the test comes down to which
    // list receives it.
    f.send(editorMessage("typed", 6));
    test::handlePostedEvents();
    EXPECT_TRUE(f.edits.isEmpty());
    ASSERT_EQ(newRecord.size(), 1);
    EXPECT_EQ(newRecord[0].markdown, "typed");
}

TEST(MarkdownEditorsWebViewControllerTest, EditsAreAcceptedByRevisionOnlyWhenNewer)
{
    EditorControllerFixture f;
    // 5 is not newer than the held 5, so this edit is dropped. The next one passes with 6.0, a
    // double, and is reported as 6.
    f.send(editorMessage("same revision", 5));
    EXPECT_TRUE(f.delivered().isEmpty());
    f.send(editorMessage("next", 6.0));
    QList<EditorEdit> edits = f.delivered();
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0].kind, MarkdownEditorsTranscriptKind::original);
    EXPECT_EQ(edits[0].markdown, "next");
    EXPECT_EQ(edits[0].revision, 6);
    // The accepted edit raised the held revision to 6, so the same message sent again is no longer
    // newer.
    f.send(editorMessage("next", 6.0));
    EXPECT_TRUE(f.delivered().isEmpty());
    // Malformed messages are dropped.
    for (const QVariantMap& bad : {editorMessage("text", "7"), editorMessage("text", true),
             QVariantMap{{"revision", 7}}, QVariantMap{{"markdown", 3}, {"revision", 7}}})
        f.send(bad);
    f.controller.receiveScriptMessage("markdownUpdate", QVariant(QStringLiteral("not a map")), editorPage);
    EXPECT_TRUE(f.delivered().isEmpty());

    // The host stored its old text, the page's revision: passing the page's text back with that revision differs
    // and goes to the page, which takes an equal revision as its own.
    EXPECT_EQ(f.controller.configuration().markdown, "host text");
    EXPECT_EQ(f.controller.configuration().revision, 6);
    // The revision is 6 on both sides, but the text goes from "host text" to "next", so the
    // configurations differ and one push follows.
    const qsizetype pushes = f.surface.pushes().size();
    f.controller.updateConfiguration(
        editorConfiguration("next", 6, MarkdownEditorsTranscriptKind::original, std::nullopt, &f.edits));
    EXPECT_EQ(f.surface.pushes().size(), pushes + 1);
}

TEST(MarkdownEditorsWebViewControllerTest, TheKindMustMatchTheEditorsKind)
{
    {
        // With no kind on the editor's side, a message without one is dropped as well, while a
        // message that names a kind hands it on to the callback.
        EditorControllerFixture f(std::nullopt);
        f.send(editorMessage("no kind", 6));
        EXPECT_TRUE(f.delivered().isEmpty());
        f.send(editorMessage("enhanced", 6, "aiEnhanced"));
        const QList<EditorEdit> edits = f.delivered();
        ASSERT_EQ(edits.size(), 1);
        EXPECT_EQ(edits[0].kind, MarkdownEditorsTranscriptKind::aiEnhanced);
    }
    EditorControllerFixture f(MarkdownEditorsTranscriptKind::original);
    // Both kinds are known and differ, so the edit is dropped and the held revision stays at 5.
    // That is why the next message can use 6 again.
    f.send(editorMessage("other kind", 6, "aiEnhanced"));
    EXPECT_TRUE(f.delivered().isEmpty());
    // Not a kind at all: the editor's own.
    f.send(editorMessage("unknown kind", 6, "AIEnhanced"));
    EXPECT_EQ(f.delivered().size(), 1);
}

TEST(MarkdownEditorsWebViewControllerTest, ASessionIsEnforcedOnceKnown)
{
    {
        EditorControllerFixture f(MarkdownEditorsTranscriptKind::original, QStringLiteral("X"));
        f.send(editorMessage("other session", 6, {}, "Y"));
        EXPECT_TRUE(f.delivered().isEmpty());
        // A message without a session is taken as belonging to the editor's own, so it passes and
        // the callback gets X.
        f.send(editorMessage("no session", 6));
        const QList<EditorEdit> edits = f.delivered();
        ASSERT_EQ(edits.size(), 1);
        EXPECT_EQ(edits[0].sessionId, "X");
    }
    // Without one, the first message's session is adopted and then holds.
    EditorControllerFixture f;
    f.send(editorMessage("adopted", 6, {}, "Y"));
    QList<EditorEdit> edits = f.delivered();
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0].sessionId, "Y");
    EXPECT_EQ(f.controller.configuration().sessionId, "Y");
    // Dropped for its session and without using up revision 7, which the next message, from
    // session Y, still needs.
    f.send(editorMessage("another", 7, {}, "Z"));
    EXPECT_TRUE(f.delivered().isEmpty());
    f.send(editorMessage("same", 7, {}, "Y"));
    EXPECT_EQ(f.delivered().size(), 1);
}

TEST(MarkdownEditorsWebViewControllerTest, OnlyTheEditorsOwnPageIsHeard)
{
    EditorControllerFixture f;
    // Revision 9 is newer than 5, so the address alone can cause the drop. One URL has the right
    // scheme with another host, and the last is empty.
    for (const char* url : {"https://example.com/", "http://127.0.0.1:8080/", "orvix-notes://other/index.html",
             "file:///tmp/index.html", "about:blank", ""})
        f.controller.receiveScriptMessage("markdownUpdate", editorMessage("elsewhere", 9), QUrl(url));
    EXPECT_TRUE(f.delivered().isEmpty());
    // The ts value differs from the one in editorPage and the message is still heard, so the query
    // is not part of the check.
    f.controller.receiveScriptMessage(
        "markdownUpdate", editorMessage("ours", 9), QUrl("orvix-notes://local/index.html?ts=5"));
    EXPECT_EQ(f.delivered().size(), 1);
}

// The callback runs later, never inside the page's call, and not at all for a controller that is gone.
TEST(MarkdownEditorsWebViewControllerTest, TheCallbackComesAfterTheMessageAndNotAfterTheController)
{
    // Declared outside the block, so the list is still there after the controller and its surface
    // are gone.
    QList<EditorEdit> edits;
    {
        FakeEditorSurface surface;
        MarkdownEditorsWebViewController controller(surface,
            editorConfiguration("a", 0, MarkdownEditorsTranscriptKind::original, std::nullopt, &edits), true,
            editorEnvironment());
        controller.navigationFinished(editorPage);
        controller.receiveScriptMessage("markdownUpdate", editorMessage("one", 1), editorPage);
        EXPECT_TRUE(edits.isEmpty());
        test::handlePostedEvents();
        EXPECT_EQ(edits.size(), 1);
        // Accepted but not yet delivered when the block ends. The pending call must be dropped
        // with the controller, so the count below stays at one.
        controller.receiveScriptMessage("markdownUpdate", editorMessage("two", 2), editorPage);
    }
    test::handlePostedEvents();
    EXPECT_EQ(edits.size(), 1);
}

TEST(MarkdownEditorsWebViewControllerTest, WithoutThePageTheViewShowsWhyAndStaysUsable)
{
    FakeEditorSurface surface;
    MarkdownEditorsWebViewController::Environment environment = editorEnvironment();
    // No root means no URL to load: the view is still made, but it gets an HTML text in place of
    // the page.
    environment.assetRoot = std::nullopt;
    MarkdownEditorsWebViewController controller(
        surface, editorConfiguration("a", 0, std::nullopt, std::nullopt, nullptr), true, environment);
    ASSERT_EQ(surface.made.size(), 1);
    EXPECT_TRUE(surface.made[0].loads.isEmpty());
    ASSERT_EQ(surface.made[0].htmlLoads.size(), 1);
    EXPECT_TRUE(surface.made[0].htmlLoads[0].contains("Markdown Editors Missing"));
    controller.updateConfiguration(editorConfiguration("b", 1, std::nullopt, std::nullopt, nullptr));
    EXPECT_EQ(controller.configuration().markdown, "b");
}

TEST(MarkdownEditorsWebViewControllerTest, TheThumbFollowsTheVisiblePartOfTheDocument)
{
    // The thumb's length is track times visible over document: 250 * 250 / 1000 = 62.5, which
    // leaves 187.5 free. Scrolling from 0 to the end at 1000 - 250 = 750 moves that free space
    // from the second number to the third. For a document of 100000 the length would be 0.625, so
    // it is held at 36, leaving 214. A document up to 1 taller than the view gets no thumb, nor
    // does a view or track of size 0.
    const struct {
        double visible, document, scrollTop, track;
        std::optional<MarkdownEditorsScrollThumb> thumb;
    } cases[] = {
        {250, 1000, 0, 250, MarkdownEditorsScrollThumb{62.5, 187.5, 0}},
        {250, 1000, 750, 250, MarkdownEditorsScrollThumb{62.5, 0, 187.5}},
        // Scrolled past either end (an elastic overscroll): clamped.
        {250, 1000, 900, 250, MarkdownEditorsScrollThumb{62.5, 0, 187.5}},
        {250, 1000, -40, 250, MarkdownEditorsScrollThumb{62.5, 187.5, 0}},
        {250, 100000, 0, 250, MarkdownEditorsScrollThumb{36, 214, 0}},
        {250, 250.5, 0, 250, std::nullopt},
        {250, 251, 0, 250, std::nullopt},
        {0, 1000, 0, 250, std::nullopt},
        {250, 1000, 0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markdownEditorsScrollThumb(c.visible, c.document, c.scrollTop, c.track), c.thumb)
            << c.visible << ' ' << c.document << ' ' << c.scrollTop << ' ' << c.track;
}

TEST(MarkdownEditorsWebViewControllerTest, TheOverlayShowsWhileScrollingOnlyForTheAutoHidingScroller)
{
    EditorControllerFixture f;
    // The fixture uses the auto-hiding overlay, so the surface's own scroll bars are switched off
    // and the controller watches scrolling itself.
    EXPECT_EQ(f.surface.scrollBars, false);
    EXPECT_TRUE(f.controller.observesScrolling());
    // Geometry alone shows nothing; the scroll step after it brings the indicator up.
    f.controller.scrollGeometryChanged(250, 1000, 0, 250);
    EXPECT_FALSE(f.controller.overlayIndicatorShown());
    f.controller.liveScrollStep();
    EXPECT_TRUE(f.controller.overlayIndicatorShown());
    // A layout pass applies the settings again, which hides it until the next scroll.
    f.controller.layoutChanged();
    EXPECT_FALSE(f.controller.overlayIndicatorShown());
    // The geometry outlasts the layout pass, so one step is enough to show the indicator again.
    f.controller.liveScrollStep();
    ASSERT_TRUE(f.controller.overlayIndicatorShown());

    // Content that stops overflowing hides it.
    f.controller.scrollGeometryChanged(250, 240, 0, 250);
    EXPECT_FALSE(f.controller.overlayIndicatorShown());
    // With a document of 240 in a view of 250 there is nothing to scroll, so a further step must
    // not show the indicator either.
    f.controller.liveScrollStep();
    EXPECT_FALSE(f.controller.overlayIndicatorShown());

    const struct {
        MarkdownEditorsNativeScrollerVisibility visibility;
        bool scrollBars;
    } others[] = {{MarkdownEditorsNativeScrollerVisibility::visible, true},
        {MarkdownEditorsNativeScrollerVisibility::automatic, true},
        {MarkdownEditorsNativeScrollerVisibility::hidden, false}};
    for (const auto& other : others) {
        // A round first goes back to the overlay setting and to overflowing content, since the
        // check above left a document of 240 and an earlier round another scroller. The indicator
        // has to be visible before the switch, or its hiding would prove nothing.
        MarkdownEditorsWebConfiguration overlay = f.controller.configuration();
        overlay.nativeScrollerVisibility = MarkdownEditorsNativeScrollerVisibility::panelAutoHidingOverlay;
        f.controller.updateConfiguration(overlay);
        f.controller.scrollGeometryChanged(250, 1000, 0, 250);
        f.controller.liveScrollStep();
        ASSERT_TRUE(f.controller.overlayIndicatorShown());
        MarkdownEditorsWebConfiguration changed = overlay;
        changed.nativeScrollerVisibility = other.visibility;
        f.controller.updateConfiguration(changed);
        EXPECT_FALSE(f.controller.overlayIndicatorShown()) << changed.nativeScrollerVisibility.rawValue().toStdString();
        EXPECT_FALSE(f.controller.observesScrolling());
        EXPECT_EQ(f.surface.scrollBars, other.scrollBars);
        // The geometry still overflows here, so the scroller setting alone keeps the indicator
        // hidden.
        f.controller.liveScrollStep();
        EXPECT_FALSE(f.controller.overlayIndicatorShown());
    }
}

TEST(MarkdownEditorsWebViewControllerTest, TheOverlayHidesAfterScrollingStops)
{
    EditorControllerFixture f;
    f.controller.scrollGeometryChanged(250, 1000, 100, 250);
    f.controller.liveScrollStep();
    ASSERT_TRUE(f.controller.overlayIndicatorShown());
    // No further scroll step or layout call is made, so the controller has to hide the indicator
    // by itself. The wait must last longer than the delay it uses.
    ASSERT_TRUE(test::waitUntil([&] { return !f.controller.overlayIndicatorShown(); }));
}
