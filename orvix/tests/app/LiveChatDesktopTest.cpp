// The preview's live chat in the running application, on a custom OpenAI-compatible model that a loopback server
// answers in pieces the test releases: the question is typed and sent over the accessibility bus and the
// keyboard, the answer's Markdown is rendered as it settles, copied with its button, and its links act only for
// the schemes a click may open. Runs in a desktop session of its own (LiveChatDesktopTest.InAPrivateDesktop):
// the text goes in by the pointer, the keys and the clipboard.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "providers/CustomAIModel.h"
#include "recorder/DictationPreviewWindowModel.h"
#include "routing/LLMRoutingService.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

// The web editor's items are the browser engine's, built without run-time type information, which the
// undefined-behaviour sanitizer's check of each call's dynamic type cannot read: the walk leaves that check out.
__attribute__((no_sanitize("vptr"))) QList<QQuickItem*> liveChatItems(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found.append(liveChatItems(child, name));
    return found;
}

// What the last answer shows: its rendered stable part as plain text and its tail.
struct LiveChatAnswer {
    QString rendered;
    QString richText;
    QString tail;
    bool thinking = false;
};

LiveChatAnswer liveChatLastAnswer(QQuickWindow* window)
{
    LiveChatAnswer answer;
    QQuickItem* list = liveChatItems(window->contentItem(), "streamingTranscriptChatMessages").value(0);
    if (!list)
        return answer;
    answer.thinking = !liveChatItems(list, "chatThinking").isEmpty();
    const QList<QQuickItem*> stable = liveChatItems(list, "streamingMarkdownStable");
    const QList<QQuickItem*> tails = liveChatItems(list, "streamingMarkdownTail");
    if (!stable.isEmpty() && stable.last()->isVisible()) {
        QMetaObject::invokeMethod(stable.last(), "getText", Q_RETURN_ARG(QString, answer.rendered), Q_ARG(int, 0),
            Q_ARG(int, stable.last()->property("length").toInt()));
        answer.richText = stable.last()->property("text").toString();
    }
    if (!tails.isEmpty() && tails.last()->isVisible())
        answer.tail = tails.last()->property("text").toString();
    return answer;
}

QByteArray liveChatChunk(const QString& piece)
{
    const QJsonObject chunk{{"id", "c"}, {"object", "chat.completion.chunk"}, {"created", 1}, {"model", "llama"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", piece}}}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

bool liveChatPress(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

// Types lower-case letters and spaces key by key.
void liveChatType(const char* text)
{
    for (const char* c = text; *c; ++c)
        ASSERT_TRUE(liveChatPress(*c == ' ' ? QStringLiteral("space") : QString(QLatin1Char(*c))));
}

// Clicks the middle of the first character of `text` in a rendered answer with the real pointer.
bool liveChatClickText(QQuickItem* edit, const QString& text)
{
    QString plain;
    QMetaObject::invokeMethod(
        edit, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0), Q_ARG(int, edit->property("length").toInt()));
    const int position = int(plain.indexOf(text));
    if (position < 0)
        return false;
    QRectF rect;
    QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position + 1));
    const QPoint at = edit->mapToGlobal(QPointF(rect.x(), rect.y() + rect.height() / 2)).toPoint();
    return x11MovePointer(at.x(), at.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false);
}

// The application with a custom OpenAI-compatible model on the loopback server as its chat's model, its preview
// open on the AI Chat tab of a speaker-labelled recording.
struct LiveChatFixture {
    LoopbackHttpServer server;
    std::shared_ptr<LoopbackHttpServer::PacedBody> body = std::make_shared<LoopbackHttpServer::PacedBody>();
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;
    DictationPreviewWindowModel* preview = nullptr;

    void start()
    {
        server.setHandler([this](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response{
                .status = 200, .headers = {{"Content-Type", "text/event-stream"}}, .pacedBody = body};
        });
        auto model = std::make_shared<CustomAIModel>();
        model->setName(QStringLiteral("Loopback model"));
        model->setProvider(AIProvider::Configurable::openaiCompatible);
        model->setModelId(QStringLiteral("llama"));
        model->setCustomEndpointBaseURL(server.url().toString() + QStringLiteral("/v1"));
        model->setApiKeyKeychainKey(QStringLiteral("loopback-account"));
        fakes.modelContainer.mainContext().insert(model);
        fakes.modelContainer.mainContext().save();
        fakes.keychain.put(QStringLiteral("token"), QStringLiteral("loopback-account"),
            LLMRoutingService::customOpenAIKeychainService, true);
        fakes.settings.setValue(SettingsKeys::aiChatLLMModelConfig,
            std::optional<ModelConfig>(ModelConfig(QStringLiteral("llama"), QStringLiteral("openai-compatible"),
                ModelAccessType::direct, model->id().toString(QUuid::WithoutBraces).toUpper())));

        // The real screens: the windows' places are the X server's.
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
        DictationPreviewWindowManager& display = *app->previewDisplay();
        app->dictation().orchestrator.setState(DictationState::recording);
        display.beginSession(true);
        display.displayTranscriptSnapshot({QStringLiteral("Let us begin"), QString(), false, std::nullopt});
        ASSERT_TRUE(waitUntil([&] {
            window = qobject_cast<QQuickWindow*>(display.window());
            return window && window->isExposed();
        })) << "no preview window";
        preview = window->property("model").value<DictationPreviewWindowModel*>();
        ASSERT_NE(preview, nullptr);
        display.setSelectedTab(DictationPreviewWindowManager::Tab::aiChat);
        // Without a tray host the main window opens at launch: out of the way, it covers nothing of the preview.
        if (QWindow* main = app->windows().findWindow("main"))
            main->hide();

        // The composer takes the keyboard with the click into it.
    }
    ~LiveChatFixture()
    {
        if (app) {
            app->previewDisplay()->endSession();
            app->dictation().orchestrator.setState(DictationState::idle);
        }
    }
};

const QString liveChatComposerName = QStringLiteral("Ask about this conversation");

} // namespace

TEST(LiveChatDesktopTest, AStreamedAnswerRendersAsItSettlesAndIsCopiedAndItsLinksOpenOnlyOnTheWeb)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_LIVE_CHAT_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (LiveChatDesktopTest.InAPrivateDesktop)";
    LiveChatFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start());
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    // The user clicks into the notes, then goes on to the chat, clicks into the composer and types.
    f.app->previewDisplay()->setSelectedTab(DictationPreviewWindowManager::Tab::notes);
    QQuickItem* notes = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notes = liveChatItems(f.window->contentItem(), "dictationPreviewNotes").value(0);
        return notes && notes->isVisible() && notes->width() > 0;
    }));
    {
        ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
        const QPoint at = notes->mapToGlobal(QPointF(notes->width() / 2, notes->height() / 2)).toPoint();
        ASSERT_TRUE(x11MovePointer(at.x(), at.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
        // The notes are the Markdown editor: the keyboard goes to its web view, inside the notes.
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* focus = f.window->activeFocusItem();
            return focus && (focus == notes || notes->isAncestorOf(focus));
        })) << "the notes did not take the focus";
    }
    f.app->previewDisplay()->setSelectedTab(DictationPreviewWindowManager::Tab::aiChat);
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = liveChatItems(f.window->contentItem(), "chatComposerField").value(0);
        return field && field->isVisible() && field->width() > 0;
    }));
    // After a frame laid out: the layout places a newly shown item then.
    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
    const QPoint fieldCentre = field->mapToGlobal(QPointF(field->width() / 2, field->height() / 2)).toPoint();
    // The first click may only bring the panel forward (it then is the active window without the field having
    // the keyboard): a second click gives the field the keyboard.
    const auto clickField = [&] {
        return x11MovePointer(fieldCentre.x(), fieldCentre.y()) && x11SetButtonDown(1, true)
            && x11SetButtonDown(1, false);
    };
    ASSERT_TRUE(clickField());
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus() || f.window->isActive(); }))
        << "the click reached neither the field nor its window";
    if (!field->hasActiveFocus()) {
        ASSERT_TRUE(clickField());
        waitUntil([&] { return field->hasActiveFocus(); });
    }
    ASSERT_TRUE(field->hasActiveFocus()) << "the composer did not take the focus at " << fieldCentre.x() << ","
                                         << fieldCentre.y() << " in " << f.window->x() << "," << f.window->y() << " "
                                         << f.window->width() << "x" << f.window->height() << " focus window "
                                         << (QGuiApplication::focusWindow()
                                                    ? qPrintable(QGuiApplication::focusWindow()->objectName())
                                                    : "none");
    EXPECT_TRUE(client.find(QStringLiteral("text"), liveChatComposerName)) << qPrintable(client.tree());

    // Blank: nothing is sent.
    liveChatType("   ");
    ASSERT_TRUE(waitUntil([&] { return f.preview->chatInputText() == "   "; }))
        << f.preview->chatInputText().toStdString();
    ASSERT_TRUE(liveChatPress(QStringLiteral("Return")));
    QTest::qWait(200);
    EXPECT_TRUE(f.preview->chatMessages().isEmpty());
    EXPECT_TRUE(f.server.requests().isEmpty());
    EXPECT_EQ(f.preview->chatInputText(), "   ") << "Return inserted nothing";

    // Over the limit (a pasted text): the note shows and nothing is sent; the text stays.
    const QString tooLong(f.preview->chatQuestionMaximumLength() + 1, QLatin1Char('a'));
    f.preview->setChatInputText(tooLong);
    EXPECT_TRUE(client.find(QStringLiteral("label"), QStringLiteral("Question too long")));
    ASSERT_TRUE(liveChatPress(QStringLiteral("Return")));
    QTest::qWait(200);
    EXPECT_TRUE(f.preview->chatMessages().isEmpty());
    EXPECT_EQ(f.preview->chatInputText(), tooLong);

    // Shift+Return breaks the line, Return sends.
    f.preview->setChatInputText(QString());
    liveChatType("what was decided");
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Shift_L"), true));
    ASSERT_TRUE(liveChatPress(QStringLiteral("Return")));
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Shift_L"), false));
    ASSERT_TRUE(waitUntil([&] { return f.preview->chatInputText() == "what was decided\n"; }))
        << f.preview->chatInputText().toStdString();
    EXPECT_TRUE(f.preview->chatMessages().isEmpty());
    ASSERT_TRUE(liveChatPress(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return f.server.requests().size() == 1; })) << "the question never reached the model";
    EXPECT_TRUE(f.server.requests()[0].body.contains("what was decided"));
    ASSERT_TRUE(waitUntil([&] { return liveChatLastAnswer(f.window).thinking; })) << "no Thinking...";
    EXPECT_TRUE(client.find(QStringLiteral("label"), QStringLiteral("Thinking...")));

    // The heading settles first; the open list item stays plain, its marks visible.
    f.body->send(liveChatChunk("## Decisions\n"));
    f.body->send(liveChatChunk("- ship on **Fri"));
    LiveChatAnswer shown;
    ASSERT_TRUE(waitUntil([&] {
        shown = liveChatLastAnswer(f.window);
        return shown.rendered.startsWith("Decisions") && shown.tail == "- ship on **Fri";
    })) << shown.rendered.toStdString()
        << " | " << shown.tail.toStdString();
    EXPECT_TRUE(shown.richText.contains("<h2")) << shown.richText.toStdString();
    f.body->send(
        liveChatChunk("day**\n- see [the notes](https://example.org/notes) and [this](javascript:alert(1))\n"));
    f.body->send(liveChatChunk("Done."));
    f.body->send("data: [DONE]\n\n");
    f.body->finish();
    ASSERT_TRUE(waitUntil([&] {
        shown = liveChatLastAnswer(f.window);
        return shown.tail.isEmpty() && shown.rendered.contains("Done.");
    })) << shown.rendered.toStdString()
        << " | " << shown.tail.toStdString();
    EXPECT_TRUE(shown.rendered.contains("ship on Friday")) << shown.rendered.toStdString();
    EXPECT_FALSE(shown.rendered.contains("**"));
    EXPECT_FALSE(shown.richText.contains("javascript"));
    EXPECT_TRUE(waitUntil([&] { return !f.preview->isAsking(); }));

    // The copy button comes 2 s after the last change; it puts the answer on the clipboard.
    ASSERT_TRUE(client.act(QStringLiteral("push button"), QStringLiteral("Copy"), QStringLiteral("Press")))
        << qPrintable(client.tree());
    ASSERT_TRUE(waitUntil([&] { return f.fakes.pasteboard.plainText().has_value(); }));
    EXPECT_TRUE(f.fakes.pasteboard.plainText()->startsWith("## Decisions\n- ship on **Friday**"))
        << f.fakes.pasteboard.plainText()->toStdString();

    // Links act on a click: the web address reaches the opener, the script link does nothing.
    // The end of the conversation in view, drawn.
    QQuickItem* list = liveChatItems(f.window->contentItem(), "streamingTranscriptChatMessages").value(0);
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "scrollToEnd", Q_ARG(QVariant, false));
    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
    QQuickItem* stable = liveChatItems(f.window->contentItem(), "streamingMarkdownStable").last();
    ASSERT_TRUE(liveChatClickText(stable, QStringLiteral("the notes")));
    EXPECT_TRUE(waitUntil([&] { return !f.fakes.urlOpener.opened.isEmpty(); })) << shown.richText.toStdString();
    // Later than a double click would be: a click of its own on the script link, which does nothing.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
    ASSERT_TRUE(liveChatClickText(stable, QStringLiteral("this")));
    QTest::qWait(500);
    EXPECT_EQ(f.fakes.urlOpener.opened, QList<QUrl>{QUrl("https://example.org/notes")});

    // The screenshots of the live chat, light and dark, when asked for.
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            QSignalSpy drawn(f.window, &QQuickWindow::frameSwapped);
            f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            test::waitForSignal(drawn);
            QTest::qWait(500);
            EXPECT_TRUE(f.window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("live-chat-%1.png").arg(QLatin1String(scheme)))));
        }
        f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }
}
