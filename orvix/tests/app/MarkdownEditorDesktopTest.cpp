// The preview's Notes tab in the running application during a meeting recording: the Markdown editor, found over the
// accessibility bus and typed into with the real keyboard, sends its notes into the meeting, which the saved
// transcript keeps; pasted markup stays text, a followed link goes to the desktop's opener, the page reaches nothing
// outside, and notes over the limit are kept on the page but never saved.
#include "AtSpiTestClient.h"
#include "DictationEndToEndFixture.h"
#include "LoopbackHttpServer.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"
#include "SpokenAudio.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "settings/SettingsKeys.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Sends real X11 key and pointer events to a web editor inside the running application and follows
// the text from the page to the preview's model, then to the finished transcript and its store
// file. Small helpers press keys, paste through the clipboard and read the page's state by running
// script in it. The test strings them together in the callback that runs during the recording.
// Order matters there: the window must be exposed, the page loaded and its text area focused
// before keys are sent, and each text must reach the model before the next step builds on it.
bool editorDesktopKey(const QString& key)
{
    // The release is sent only after a successful press, and a failure of either is passed up to
    // the caller's check.
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

// Fit for plain text such as "agenda", whose X key names are the letters themselves; notes with
// markup and line breaks go in by paste instead.
bool editorDesktopType(const QString& text)
{
    for (const QChar c : text) {
        if (!editorDesktopKey(c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c)))
            return false;
    }
    return true;
}

// True says that the keys were sent, not that the text landed; callers wait on the model's notes
// for that.
bool editorDesktopPaste(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    return x11SetKeyDown("Control_L", true) && editorDesktopKey("v") && x11SetKeyDown("Control_L", false);
}

// Asks the editor's page a question in its main world; the answer as JSON text.
class EditorDesktopPage {
public:
    explicit EditorDesktopPage(QQuickItem* editor) : m_editor(editor) { }

    // Returns an empty string when the view or engine is missing or no answer comes in time. Text
    // keeps its JSON quotes, so a class name of source comes back as "source" with the quotes, and
    // comparisons must include them.
    QString evaluate(const QString& script)
    {
        QQuickItem* view = m_editor->property("webView").value<QQuickItem*>();
        QQmlEngine* engine = qmlEngine(m_editor);
        if (!view || !engine)
            return {};
        QObject answer;
        // The outer function binds the answer object and returns the real callback, which leaves
        // the result in the object's name, the one place the C++ side polls.
        QJSValue callback = engine->evaluate(QStringLiteral(
            "(function (target) { return function (r) { target.objectName = JSON.stringify(r) + ' '; }; })"));
        callback = callback.call({engine->newQObject(&answer)});
        // An object without a parent that is handed to newQObject belongs to the script engine,
        // whose garbage collector could then delete this one, which lives on the stack.
        QQmlEngine::setObjectOwnership(&answer, QQmlEngine::CppOwnership);
        // Called by name, and the result comes later through the callback, hence the wait that
        // follows.
        QMetaObject::invokeMethod(view, "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, callback));
        if (!waitUntil([&] { return !answer.objectName().isEmpty(); }))
            return {};
        // Takes off the blank the callback added: "1 " becomes "1".
        return answer.objectName().chopped(1);
    }

private:
    QQuickItem* m_editor;
};

} // namespace

TEST(MarkdownEditorDesktopTest, MeetingNotesTypedIntoTheEditorAreSavedWithTheTranscript)
{
    if (!test::inPrivateDictationDesktop() || qEnvironmentVariableIsEmpty("ORVIX_MARKDOWN_EDITOR_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (MarkdownEditorDesktopTest.InAPrivateDesktop)";
    test::EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.keys.isAvailable()) << "XTest is missing";
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("let us start the weekly meeting"));
    ASSERT_FALSE(dictation.isEmpty());
    // The same words come back for every request, so the transcript's text does not depend on how
    // the audio is recognised.
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "Let us start the weekly meeting."})"};
    });
    // Stands for the outside world: it is there so that its list of requests can be checked to be
    // empty.
    test::LoopbackHttpServer outside;
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    // The meeting mode, its speech with the user's OpenAI.
    auto meeting = TranscriptionMode::make(
        {.name = QStringLiteral("Meeting Notes"), .sttModelConfig = test::EndToEndFixture::openAIWhisper()});
    f.activateMode(meeting);

    // The first line is typed and pasted in two parts, the other five are pasted at once. If the
    // img were ever made a real element, its failed load would set window.hit.
    const QString goodNotes
        = QStringLiteral("agenda <img src=x onerror=\"window.hit=1\">\n[site](https://example.com/x)\n"
                         "## Decisions\n- ship on **Friday**\n- *maybe* a demo\n> ask `ops` first");
    // The checks inside the callbacks are EXPECT, since ASSERT returns without a value and these
    // lambdas must return a bool.
    const std::shared_ptr<Transcript> transcript = f.dictate(
        dictation, [&] { return f.openLink("orvix://dictation/start"); },
        [&] {
            DictationPreviewWindowManager& preview = *f.app->previewDisplay();
            // A session may already be running by now; a new one is begun only if not.
            if (!preview.isSessionActive())
                preview.beginSession(true);
            preview.setSelectedTab(DictationPreviewWindowManager::Tab::notes);
            QWindow* window = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                window = f.app->windows().findWindow("dictationPreview");
                return window && window->isExposed();
            }));
            auto* quick = qobject_cast<QQuickWindow*>(window);
            QQuickItem* editor = quick ? test::quickItemNamed(quick->contentItem(), "dictationPreviewNotes") : nullptr;
            EXPECT_TRUE(editor);
            // All that follows reads through the editor, so a missing one ends the callback here.
            if (!editor)
                return false;
            auto* bridge = qobject_cast<MarkdownEditorsWebViewBridge*>(editor->property("bridge").value<QObject*>());
            EXPECT_TRUE(waitUntil([&] {
                return bridge && bridge->controller() && bridge->controller()->hasLoadedPage();
            })) << "the editor's page never loaded";
            EditorDesktopPage page(editor);
            // A loaded page is not enough: its own script must have run and defined this function.
            EXPECT_TRUE(
                waitUntil([&] { return page.evaluate("typeof window.__orvixUpdateContent") == "\"function\""; }));
            QObject* model = editor->parentItem()->property("model").value<QObject*>();
            const auto notes = [&] { return model->property("notesMarkdown").toString(); };

            // Found as a screen reader finds it, focused by a click, typed into with the keyboard.
            test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
            // X sends key events to the window that has the focus, so the preview has to be the
            // active one.
            window->requestActivate();
            EXPECT_TRUE(atspi.click("text", "Notes editor")) << atspi.tree().toStdString();
            EXPECT_TRUE(waitUntil([&] { return page.evaluate("document.activeElement.className") == "\"source\""; }));
            EXPECT_TRUE(editorDesktopType("agenda"));
            EXPECT_TRUE(waitUntil([&] { return notes() == "agenda"; })) << notes().toStdString();

            // Markup pasted in stays text.
            EXPECT_TRUE(editorDesktopPaste(QStringLiteral(" <img src=x onerror=\"window.hit=1\">")));
            // The page reads the clipboard after the keys: the next text goes on it once this one arrived.
            EXPECT_TRUE(waitUntil([&] { return notes() == goodNotes.section(QLatin1Char('\n'), 0, 0); }))
                << notes().toStdString();
            // The cut starts at the line break itself, so the paste opens with it and the two
            // pieces join to exactly goodNotes.
            EXPECT_TRUE(editorDesktopPaste(goodNotes.mid(goodNotes.indexOf(QLatin1Char('\n')))));
            EXPECT_TRUE(waitUntil([&] { return notes() == goodNotes; })) << notes().toStdString();
            EXPECT_EQ(page.evaluate("[document.querySelectorAll('img').length, window.hit === undefined]"), "[0,true]");

            // A link followed with Control and a click goes to the desktop's opener.
            const QStringList box = page.evaluate("(r => [Math.round(r.left + r.width / 2), Math.round(r.top + "
                                                  "r.height / 2)])(document.querySelector('[data-href]')"
                                                  ".getBoundingClientRect())")
                                        .mid(1)
                                        .chopped(1)
                                        .split(',');
            // An answer of "[120,48]" loses its brackets and splits into two numbers; without a
            // link on the page there is no such pair, and the click is skipped.
            EXPECT_EQ(box.size(), 2);
            if (box.size() == 2) {
                QQuickItem* view = editor->property("webView").value<QQuickItem*>();
                // The box is measured from the page's top left corner, while the pointer needs
                // screen coordinates.
                const QPoint at = view->mapToGlobal(QPointF(box[0].toDouble(), box[1].toDouble())).toPoint();
                EXPECT_TRUE(x11MovePointer(at.x(), at.y()));
                // Control stays down around the whole click, press and release.
                EXPECT_TRUE(x11SetKeyDown("Control_L", true));
                EXPECT_TRUE(x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
                EXPECT_TRUE(x11SetKeyDown("Control_L", false));
                EXPECT_TRUE(waitUntil([&] { return !f.fakes.urlOpener.opened.isEmpty(); }));
                EXPECT_EQ(f.fakes.urlOpener.opened, QList<QUrl>{QUrl("https://example.com/x")});
            }

            // The page goes nowhere and fetches nothing.
            page.evaluate(QStringLiteral("window.blocked = 0; document.addEventListener('securitypolicyviolation', "
                                         "() => window.blocked++); fetch('%1/fetch').catch(() => {}); "
                                         "location.href = '%1/navigate'; true")
                              .arg(outside.url().toString()));
            // The violation event shows that the fetch was tried and refused, so the empty request
            // list below means something.
            EXPECT_TRUE(waitUntil([&] { return page.evaluate("window.blocked") == "1"; }));
            EXPECT_EQ(page.evaluate("location.origin"), "\"orvix-notes://local\"");
            EXPECT_TRUE(outside.requests().isEmpty());
            // Still the one link from before: the refused navigation was not handed to the opener
            // either.
            EXPECT_EQ(f.fakes.urlOpener.opened.size(), 1);

            // The pictures of the editor in the preview, light and dark, when asked for.
            if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
                page.evaluate("document.activeElement.blur(); true");
                for (const char* scheme : {"light", "dark"}) {
                    f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                    const QString wanted = QString::fromLatin1(scheme) == "dark" ? "true" : "false";
                    // The setting reaches the page as a class on its root element; the picture
                    // waits for it to get the right colours.
                    waitUntil(
                        [&] { return page.evaluate("document.documentElement.classList.contains('dark')") == wanted; });
                    QTest::qWait(300); // the page's next frame: a picture only, nothing asserted on the time
                    EXPECT_TRUE(quick->grabWindow().save(
                        QDir(folder).filePath(QStringLiteral("markdown-editor-%1.png").arg(QLatin1String(scheme)))));
                }
                f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
                atspi.click("text", "Notes editor");
                // Puts the caret back at the end of the notes, where it was before the blur, so
                // that the next paste is added after them.
                page.evaluate("(s => { const r = document.createRange(); r.selectNodeContents(s); r.collapse(false); "
                              "getSelection().removeAllRanges(); getSelection().addRange(r); })"
                              "(document.querySelector('.source')); true");
            }

            // Over a mebibyte: kept on the page with a message, and the meeting keeps the last notes that fit.
            EXPECT_TRUE(editorDesktopPaste(QString(1024 * 1024, QLatin1Char('x'))));
            EXPECT_TRUE(
                waitUntil([&] { return page.evaluate("!document.querySelector('.notice').hidden") == "true"; }));
            EXPECT_TRUE(atspi.find("", "Notes are too long to save")) << atspi.tree().toStdString();
            // The pasted text alone is 1,048,576 characters and the notes come on top, so the page
            // must hold more than that.
            EXPECT_GT(page.evaluate("document.querySelector('.source').innerText.length").toInt(), 1024 * 1024);
            EXPECT_EQ(notes(), goodNotes);
            preview.endSession();
            return f.openLink("orvix://dictation/stop");
        });
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->meetingScratchNotes(), goodNotes);
    // A second container on the same file reads what was written to disk, not the objects the
    // application holds in memory.
    store::ModelContainer reopened(
        AppSchema6::versioned(), store::ModelConfiguration::file(f.dir.filePath(QStringLiteral("store.sqlite"))));
    // Without this flag, an empty store would pass, as the loop would compare nothing.
    bool found = false;
    for (const std::shared_ptr<Transcript>& stored : reopened.mainContext().fetch<Transcript>()) {
        if (stored->id() == transcript->id()) {
            found = true;
            EXPECT_EQ(stored->meetingScratchNotes(), goodNotes);
        }
    }
    EXPECT_TRUE(found) << "the transcript is in the store file";
}
