#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"

#include "LoopbackHttpServer.h"
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The editor in a window, with a way to ask its page questions.
constexpr char editorWindowQml[] = R"(
import QtQuick
import OrvixUI

Item {
    id: root
    property var answer
    property int answers: 0
    property alias editor: editor

    function evaluate(script) {
        editor.webView.runJavaScript(script, result => { root.answer = result; root.answers += 1 })
    }

    MarkdownEditorsWebView {
        id: editor
        objectName: "editor"
        anchors.fill: parent
        markdown: "Hello"
        sessionId: "s1"
        revision: 0
        scrollerVisibility: "panelAutoHidingOverlay"
    }
}
)";

// What the page does on a keystroke, without a keyboard: the input event the browser would send.
QString editorTyping(const QString& text)
{
    return QStringLiteral("document.querySelector('.source').dispatchEvent(new InputEvent('beforeinput', "
                          "{inputType: 'insertText', data: %1, cancelable: true, bubbles: true})); true")
        .arg(text);
}

struct EditorPageFixture {
    test::QmlHarness harness;
    QQuickItem* root = harness.show(editorWindowQml, 480, 360);
    QQuickItem* editor = root ? root->property("editor").value<QQuickItem*>() : nullptr;
    MarkdownEditorsWebViewBridge* bridge
        = editor ? qobject_cast<MarkdownEditorsWebViewBridge*>(editor->property("bridge").value<QObject*>()) : nullptr;
    QSignalSpy edits{editor, SIGNAL(markdownEdited(QString, QString, double, QString))};
    QSignalSpy links{editor, SIGNAL(linkActivated(QUrl))};

    QVariant evaluate(const QString& script)
    {
        const int before = root->property("answers").toInt();
        QMetaObject::invokeMethod(root, "evaluate", Q_ARG(QVariant, script));
        EXPECT_TRUE(test::waitUntil([&] { return root->property("answers").toInt() > before; }))
            << script.toStdString();
        return root->property("answer");
    }
    bool pageShows(const QString& text)
    {
        return test::waitUntil([&] { return evaluate("document.querySelector('.source').innerText") == text; });
    }
    bool ready()
    {
        return bridge && test::waitUntil([&] { return bridge->controller() && bridge->controller()->hasLoadedPage(); })
            && test::waitUntil([&] { return evaluate("typeof window.__orvixUpdateContent") == "function"; });
    }
    // The next accepted edit, as the host receives it.
    QVariantList nextEdit()
    {
        if (edits.isEmpty() && !test::waitForSignal(edits))
            return {};
        return edits.takeFirst();
    }
};

} // namespace

TEST(MarkdownEditorsWebViewTest, ThePageComesFromTheSchemeAndEditsReachTheHostByRevisionAndSession)
{
    EditorPageFixture f;
    ASSERT_TRUE(f.ready());
    ASSERT_TRUE(f.pageShows("Hello"));
    EXPECT_EQ(f.evaluate("[location.origin, location.pathname, window.isSecureContext, document.getElementById('app')"
                         ".childElementCount > 0, document.querySelector('[aria-label=\"Notes editor\"]') !== null]"
                         ".join(' ')"),
        "orvix-notes://local /index.html true true true");

    // Markup stays text.
    f.evaluate(editorTyping("' <img src=x onerror=\"window.hit=1\"><b>bold</b>'"));
    QVariantList edit = f.nextEdit();
    ASSERT_EQ(edit.size(), 4);
    EXPECT_EQ(edit[0], "original");
    EXPECT_EQ(edit[1], "Hello <img src=x onerror=\"window.hit=1\"><b>bold</b>");
    EXPECT_EQ(edit[2].toDouble(), 1);
    EXPECT_EQ(edit[3], "s1");
    EXPECT_EQ(f.evaluate("[document.querySelectorAll('.source img, .source b').length, window.hit === undefined]"
                         ".join(' ')"),
        "0 true");

    // The host passes the page's own text back; the page keeps what it shows and counts on.
    f.editor->setProperty("markdown", edit[1]);
    f.editor->setProperty("revision", edit[2]);
    f.evaluate(editorTyping("'!'"));
    edit = f.nextEdit();
    ASSERT_EQ(edit.size(), 4);
    EXPECT_EQ(edit[1], "Hello <img src=x onerror=\"window.hit=1\"><b>bold</b>!");
    EXPECT_EQ(edit[2].toDouble(), 2);

    // Another session: its notes replace the page's, and its edits carry it.
    f.editor->setProperty("sessionId", "s2");
    f.editor->setProperty("markdown", "Fresh");
    f.editor->setProperty("revision", 0);
    ASSERT_TRUE(f.pageShows("Fresh"));
    f.evaluate(editorTyping("' notes'"));
    edit = f.nextEdit();
    ASSERT_EQ(edit.size(), 4);
    EXPECT_EQ(edit[1].toString().toStdString(), "Fresh notes");
    EXPECT_EQ(edit[2].toDouble(), 1);
    EXPECT_EQ(edit[3], "s2");
}

TEST(MarkdownEditorsWebViewTest, NotesOverTheLimitStayOnThePageUnsentUntilShortened)
{
    EditorPageFixture f;
    ASSERT_TRUE(f.ready());
    ASSERT_TRUE(f.pageShows("Hello"));
    f.evaluate(editorTyping("'x'.repeat(1024 * 1024)"));
    ASSERT_TRUE(test::waitUntil([&] { return f.evaluate("!document.querySelector('.notice').hidden") == true; }));
    EXPECT_EQ(f.evaluate("document.querySelector('.notice').textContent"), "Notes are too long to save");
    EXPECT_EQ(f.evaluate("document.querySelector('.source').innerText.length"), 5 + 1024 * 1024);
    // Undone: the next edit the host hears is the first one the page sent at all.
    f.evaluate("document.querySelector('.source').dispatchEvent(new InputEvent('beforeinput', "
               "{inputType: 'historyUndo', cancelable: true, bubbles: true})); true");
    const QVariantList edit = f.nextEdit();
    ASSERT_EQ(edit.size(), 4);
    EXPECT_EQ(edit[1], "Hello");
    EXPECT_EQ(edit[2].toDouble(), 1);
    EXPECT_EQ(f.evaluate("document.querySelector('.notice').hidden"), true);
}

// The page reaches nothing outside: no request leaves it, no navigation away is taken, and a followed link to the web
// goes to the host, which hands it to the desktop.
TEST(MarkdownEditorsWebViewTest, ThePageLoadsNothingFromOutsideAndHandsLinksToTheHost)
{
    test::LoopbackHttpServer server;
    EditorPageFixture f;
    ASSERT_TRUE(f.ready());
    const QString outside = server.url().toString();
    f.evaluate(QStringLiteral("window.blocked = []; document.addEventListener('securitypolicyviolation', "
                              "e => window.blocked.push(e.violatedDirective)); fetch('%1/fetch').catch(() => {}); "
                              "const i = new Image(); i.src = '%1/image'; document.body.appendChild(i); true")
                   .arg(outside));
    ASSERT_TRUE(test::waitUntil([&] { return f.evaluate("window.blocked.length") == 2; }));
    EXPECT_EQ(f.evaluate("window.blocked.sort().join(' ')"), "connect-src img-src");
    f.evaluate(QStringLiteral("location.href = '%1/navigate'; true").arg(outside));
    f.evaluate(QStringLiteral("window.open('%1/window'); true").arg(outside));
    // The view stays on the editor's page, and the link without a click went nowhere.
    EXPECT_EQ(f.evaluate("location.origin"), "orvix-notes://local");
    EXPECT_TRUE(f.links.isEmpty());

    // Rendered (read-only), the notes' links are links, but only to the web and to mail.
    f.editor->setProperty("readOnly", true);
    f.editor->setProperty("markdown", "[site](https://example.com/a) [bad](javascript:alert(1)) [mail](mailto:a@b.c)");
    f.editor->setProperty("revision", 3);
    ASSERT_TRUE(test::waitUntil([&] { return f.evaluate("document.querySelectorAll('.rendered a').length") == 2; }));
    EXPECT_EQ(f.evaluate("[...document.querySelectorAll('.rendered a')].map(a => a.href).join(' ')"),
        "https://example.com/a mailto:a@b.c");
    // A click from a script is not the user's.
    f.evaluate("document.querySelector('.rendered a').click(); true");
    const QVariantList box = f.evaluate("(r => [r.left + r.width / 2, r.top + r.height / 2])"
                                        "(document.querySelector('.rendered a').getBoundingClientRect())")
                                 .toList();
    ASSERT_EQ(box.size(), 2);
    const QPoint at = f.editor->mapToScene(QPointF(box[0].toDouble(), box[1].toDouble())).toPoint();
    QTest::mouseClick(f.harness.window(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(test::waitForSignal(f.links));
    EXPECT_EQ(f.links.takeFirst()[0].toUrl(), QUrl("https://example.com/a"));
    EXPECT_TRUE(f.links.isEmpty());
    EXPECT_EQ(f.evaluate("location.origin"), "orvix-notes://local");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(MarkdownEditorsWebViewTest, UnloadingDropsTheViewAndLoadingMakesAFreshOne)
{
    EditorPageFixture f;
    ASSERT_TRUE(f.ready());
    QPointer<QObject> first = f.editor->property("webView").value<QObject*>();
    ASSERT_TRUE(first);
    f.editor->setProperty("loaded", false);
    EXPECT_FALSE(f.editor->property("webView").value<QObject*>());
    // Deleted later, at the level of the loop it was dropped from: here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    f.editor->setProperty("markdown", "Again");
    f.editor->setProperty("loaded", true);
    ASSERT_TRUE(f.editor->property("webView").value<QObject*>());
    ASSERT_TRUE(f.ready());
    EXPECT_TRUE(f.pageShows("Again"));
}

// Design-time previews get the notes as plain styled text, and no web view.
TEST(MarkdownEditorsWebViewTest, DesignPreviewsShowTheFallbackWithoutAWebView)
{
    qputenv("XCODE_RUNNING_FOR_PREVIEWS", "1");
    {
        EditorPageFixture f;
        ASSERT_TRUE(f.editor);
        test::handlePostedEvents();
        EXPECT_FALSE(f.editor->property("webView").value<QObject*>());
        EXPECT_FALSE(f.bridge->controller());
        QQuickItem* text = f.harness.find("markdownEditorsPreviewText");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text"), "Hello");
    }
    qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
}

// The prewarm editor: one point, all but invisible, taking no clicks and skipped by screen readers; it loads its
// page only once `isLoaded` is true, and unloads and loads again as the flag goes.
TEST(MarkdownEditorsWebViewTest, ThePrewarmEditorLoadsOnlyWhileAskedAndNeverShowsOrTakesClicks)
{
    test::QmlHarness harness;
    ASSERT_TRUE(harness.show(R"(
import QtQuick
import OrvixUI

Item {
    MarkdownEditorPrewarmView { objectName: "prewarm"; isLoaded: false }
}
)",
        200, 200));
    QQuickItem* prewarm = harness.find(QStringLiteral("prewarm"));
    ASSERT_TRUE(prewarm);
    auto* editor = prewarm->property("editor").value<QQuickItem*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(prewarm->size(), QSizeF(1, 1));
    EXPECT_DOUBLE_EQ(prewarm->opacity(), 0.01);
    EXPECT_FALSE(prewarm->isEnabled()) << "it takes no clicks";
    EXPECT_EQ(editor->property("sessionId"), "transcripts-prewarm");
    EXPECT_EQ(editor->property("readOnly"), true);
    test::handlePostedEvents();
    EXPECT_FALSE(editor->property("webView").value<QObject*>()) << "no page before it is asked for";

    prewarm->setProperty("isLoaded", true);
    ASSERT_TRUE(editor->property("webView").value<QObject*>());
    auto* bridge = qobject_cast<MarkdownEditorsWebViewBridge*>(editor->property("bridge").value<QObject*>());
    ASSERT_TRUE(bridge);
    ASSERT_TRUE(test::waitUntil([&] { return bridge->controller() && bridge->controller()->hasLoadedPage(); }));

    QPointer<QObject> first = editor->property("webView").value<QObject*>();
    prewarm->setProperty("isLoaded", false);
    EXPECT_FALSE(editor->property("webView").value<QObject*>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "unloading drops the web view";
    prewarm->setProperty("isLoaded", true);
    ASSERT_TRUE(editor->property("webView").value<QObject*>()) << "and loading again makes a fresh one";
    EXPECT_TRUE(test::waitUntil([&] { return bridge->controller() && bridge->controller()->hasLoadedPage(); }));
}
