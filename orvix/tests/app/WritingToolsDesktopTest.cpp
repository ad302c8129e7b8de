// The writing tools in the running application on a real X server, over text selected in another application's
// field: the "Show Writing Tools" shortcut pressed through XTest opens the panel beside the field's caret, a tool
// runs on a custom OpenAI-compatible model that a loopback server answers, and Replace pastes the result over the
// selection with the clipboard given back, or Copy leaves it on the clipboard; where the field's application
// reports its selection's bounds far from it, the panel opens at the field all the same. On the Writing Tools screen a
// tool is made with a shortcut of its own (recorded from the keys) and run by it, and tools are starred, searched and
// deleted over the accessibility bus; the editor's Model row reads the model a tool runs on. Runs in a desktop session
// of its own (WritingToolsDesktopTest.InAPrivateDesktop): the keys go to whichever window has the keyboard.
#include "AtSpiTestClient.h"
#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "LinuxDesktopAccessibility.h"
#include "LoopbackHttpServer.h"
#include "LoopbackLanguageModel.h"
#include "ModelPickerReading.h"
#include "Pasteboard.h"
#include "ReadyOnDeviceLanguageModel.h"
#include "SchemeScreenshots.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "TextFieldFixtureProcess.h"
#include "VisibleQuickItems.h"
#include "X11GlobalInputEvents.h"
#include "X11KeySynthesizer.h"
#include "X11KeyboardGrabber.h"
#include "X11ScreenProvider.h"
#include "X11SelectionReader.h"
#include "X11TestKeys.h"
#include "X11WindowActivation.h"
#include "library/LibraryServices.h"
#include "notifications/PanelNotificationManager.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "writing/WritingToolInvocation.h"
#include "writing/WritingToolMenuController.h"
#include "writing/WritingTools.h"
#include "writing/WritingToolsScreenModel.h"

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

bool inWritingToolsDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_WRITING_TOOLS_DESKTOP");
}

bool writingTap(const char* keysym)
{
    return x11SetKeyDown(QString::fromLatin1(keysym), true) && x11SetKeyDown(QString::fromLatin1(keysym), false);
}

// Control and Alt held around a key, as the writing tools' shortcuts are pressed.
bool writingChord(const char* key, bool withShift = false)
{
    return x11SetKeyDown("Control_L", true) && x11SetKeyDown("Alt_L", true)
        && (!withShift || x11SetKeyDown("Shift_L", true)) && writingTap(key)
        && (!withShift || x11SetKeyDown("Shift_L", false)) && x11SetKeyDown("Alt_L", false)
        && x11SetKeyDown("Control_L", false);
}

QByteArray writingChunk(const QString& piece)
{
    const QJsonObject chunk{{"id", "c"}, {"object", "chat.completion.chunk"}, {"created", 1}, {"model", "llama"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"delta", QJsonObject{{"content", piece}}}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

// The instructions of the tool made on the screen, and what the model answers to them; any other request is
// answered with `polishedText`.
const QString shoutInstructions = QStringLiteral("Shout the selected text.");
const QString shoutedText = QStringLiteral("LOUD WORDS");
const QString polishedText = QStringLiteral("polished words");

struct WritingDesktop {
    // A window manager names the window in front and brings it back: a click on the panel activates it, and
    // Replace gives the keyboard back to the field before it pastes.
    test::TestWindowManager windowManager;
    LoopbackHttpServer server;
    // Each request's messages, as one text.
    QStringList requests;
    test::FakePlatform fakes;
    X11SelectionReader selectionReader;
    QtPasteboard pasteboard{&selectionReader};
    X11KeySynthesizer keys;
    LinuxDesktopAccessibility accessibility;
    X11GlobalInputEvents input;
    X11KeyboardGrabber grabber;
    X11WindowActivation windows;
    std::unique_ptr<OrvixApp> app;

    // The application goes first: it holds the clipboard, keys and accessibility declared here.
    ~WritingDesktop() { app.reset(); }

    // The application past onboarding; its main window hidden unless `showsMainWindow`, so that another
    // application's field has the keyboard.
    testing::AssertionResult start(bool showsMainWindow = false)
    {
        if (!input.isAvailable())
            return testing::AssertionFailure() << "XInput2 is missing";
        if (!windowManager.start(qEnvironmentVariable("DISPLAY")))
            return testing::AssertionFailure() << windowManager.failure.toStdString();
        server.setHandler([this](const LoopbackHttpServer::Request& request) -> LoopbackHttpServer::Response {
            if (request.target.endsWith("/models"))
                return {.status = 200,
                    .body = R"({"object":"list","data":[{"id":"llama","object":"model","created":1,"owned_by":"me"}]})",
                    .headers = {{"Content-Type", "application/json"}}};
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QString messages;
            for (const QJsonValue& message : body.value("messages").toArray())
                messages += message.toObject().value("content").toString() + QLatin1Char('\n');
            requests.append(messages);
            const QString answer = messages.contains(shoutInstructions) ? shoutedText : polishedText;
            if (body.value("stream").toBool())
                return {.status = 200,
                    .body = writingChunk(answer) + "data: [DONE]\n\n",
                    .headers = {{"Content-Type", "text/event-stream"}}};
            return {.status = 200,
                .body = test::loopbackChatCompletion(answer),
                .headers = {{"Content-Type", "application/json"}}};
        });
        test::installLoopbackLanguageModel(fakes, server.url());
        fakes.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);

        Platform platform = fakes.platform();
        platform.pasteboard = pasteboard;
        platform.keys = keys;
        platform.accessibility = accessibility;
        platform.globalInput = input;
        platform.keyboardGrabber = grabber;
        platform.windowActivation = windows;
        platform.screens = std::make_shared<X11ScreenProvider>();
        app = std::make_unique<OrvixApp>(platform);
        if (!showsMainWindow)
            app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
        if (!showsMainWindow)
            hideMainWindow();
        return testing::AssertionSuccess();
    }
    // As `start`, with the text-field fixture in `mode` in front.
    testing::AssertionResult startOverField(test::TextFieldFixtureProcess& field, const QString& mode)
    {
        if (testing::AssertionResult started = start(); !started)
            return started;
        if (!field.start(mode))
            return testing::AssertionFailure() << "the text-field fixture did not come up in front";
        return testing::AssertionSuccess();
    }
    void hideMainWindow()
    {
        if (QWindow* main = app->windows().findWindow("main"))
            main->hide();
    }
    WritingToolMenuController& tools() const { return *app->writingTools(); }
    WritingToolsScreenModel& screen() const { return *app->writingToolsScreen(); }
    store::ModelContext& context() { return fakes.modelContainer.mainContext(); }

    // The writing tools' panel window once it is on the screen.
    QQuickWindow* panel()
    {
        FloatingPanel* window = app->library().writingTools->panel.window();
        if (!window || !waitUntil([&] { return window->isExposed(); }))
            return nullptr;
        return window;
    }
    std::shared_ptr<ToolDefinition> storedTool(const QString& name)
    {
        for (const auto& tool : context().fetch<ToolDefinition>()) {
            if (tool->name() == name)
                return tool;
        }
        return nullptr;
    }
    QList<std::shared_ptr<WritingToolInvocation>> invocations() { return context().fetch<WritingToolInvocation>(); }
    // Once the accessibility bus reports the field's selection: a shortcut pressed before finds none and takes the
    // field's whole text.
    bool selectionReported(test::TextFieldFixtureProcess& field)
    {
        return waitUntil([&] {
            const auto element = accessibility.focusedAccessible(field.process.processId());
            const auto range = element ? element->selectedTextRange() : std::nullopt;
            return range && range->length > 0;
        });
    }
    // The clipboard as another application left it, once this process reads it back.
    bool setForeignClipboard(test::TextFieldFixtureProcess& field, const QString& text)
    {
        field.copy(text);
        return waitUntil([&] { return QGuiApplication::clipboard()->text() == text; });
    }
};

} // namespace

class WritingToolsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inWritingToolsDesktop())
            GTEST_SKIP() << "runs in a desktop session of its own (WritingToolsDesktopTest.InAPrivateDesktop)";
        if (!test::TestWindowManager::isInstalled())
            GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    }
};

// Text selected in another application's field: the shortcut opens the panel at the field's caret with the tools and
// the selection; a tool run on the loopback model shows its result, and Replace puts it over the selection in the
// field and gives the clipboard back. Again with Copy: the result is on the clipboard and the field as it was.
TEST_F(WritingToolsDesktopTest, TheShortcutOpensThePanelAtTheCaretAndReplaceOrCopyDeliversTheResult)
{
    WritingDesktop desktop;
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(desktop.startOverField(field, QStringLiteral("selected")));
    WritingToolMenuController& tools = desktop.tools();
    ASSERT_TRUE(desktop.setForeignClipboard(field, QStringLiteral("the user's clipboard")));
    // Where the caret is, as the accessibility bus reports the field: after the last selected character.
    std::optional<QRectF> caret;
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = desktop.accessibility.focusedAccessible(field.process.processId());
        caret = focused ? focused->boundsForRange({11, 1}) : std::nullopt;
        return caret.has_value();
    })) << "the field reports no character bounds";

    ASSERT_TRUE(writingChord("w"));
    QQuickWindow* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return tools.isMenuPresented() && (panel = desktop.panel()) != nullptr; }));
    EXPECT_EQ(tools.initialInputText(), "text") << "the selection, not the field's whole text";
    EXPECT_TRUE(tools.lastSelectionAvailable());
    ASSERT_FALSE(tools.tools().isEmpty()) << "the built-in tools are put in";

    const QRect frame = panel->geometry();
    const double gap = std::min(std::abs(frame.left() - caret->right()), std::abs(frame.right() - caret->left()));
    EXPECT_LE(gap, 40) << "the panel is beside the caret (panel " << frame.x() << ", " << frame.y() << "; caret "
                       << caret->x() << ", " << caret->y() << ")";
    EXPECT_TRUE(frame.top() <= caret->bottom() + 40 && frame.bottom() >= caret->top() - 40)
        << "the panel reaches the caret's line (panel " << frame.y() << " to " << frame.bottom() << "; caret "
        << caret->y() << ")";
    EXPECT_EQ(field.text, "fixture text") << "the shortcut typed nothing into the field";

    // A tool from the panel over the accessibility bus: its result from the loopback model.
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    const QString toolName = tools.tools().first()->name();
    const QUuid toolId = tools.tools().first()->id();
    ASSERT_TRUE(atspi.click("list item", toolName)) << qPrintable(atspi.tree());
    ASSERT_TRUE(waitUntil([&] { return tools.stage() == "result"; }));
    EXPECT_EQ(tools.outputText(), polishedText);
    ASSERT_FALSE(desktop.requests.isEmpty());
    EXPECT_TRUE(desktop.requests.last().contains("text")) << qPrintable(desktop.requests.last());
    EXPECT_TRUE(atspi.find("text", "Result"));

    // Replace: the result over the selection, the user's clipboard back.
    ASSERT_TRUE(atspi.act("push button", "Replace")) << qPrintable(atspi.tree());
    EXPECT_TRUE(field.waitForText("fixture " + polishedText)) << qPrintable(field.text);
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == "the user's clipboard"; }))
        << qPrintable(QGuiApplication::clipboard()->text());
    EXPECT_FALSE(tools.isMenuPresented());
    // The run's record and the tool's use are in the store.
    ASSERT_EQ(desktop.invocations().size(), 1);
    EXPECT_EQ(desktop.invocations().first()->inputText(), "text");
    EXPECT_EQ(desktop.invocations().first()->outputText(), std::optional<QString>(polishedText));
    EXPECT_EQ(desktop.invocations().first()->toolDefinitionId(), std::optional<QUuid>(toolId));
    EXPECT_TRUE(desktop.storedTool(toolName)->lastUsedAt().has_value());

    // Copy: a new panel over the field's new selection (all of it), the result onto the clipboard, the field as it is.
    ASSERT_TRUE(x11SetKeyDown("Control_L", true) && writingTap("a") && x11SetKeyDown("Control_L", false));
    ASSERT_TRUE(waitUntil([&] {
        const auto element = desktop.accessibility.focusedAccessible(field.process.processId());
        const auto range = element ? element->selectedTextRange() : std::nullopt;
        return range && range->length == field.text.size();
    }));
    ASSERT_TRUE(writingChord("w"));
    ASSERT_TRUE(waitUntil([&] { return tools.isMenuPresented() && desktop.panel() != nullptr; }));
    EXPECT_EQ(tools.initialInputText(), "fixture " + polishedText);
    ASSERT_TRUE(atspi.click("list item", toolName)) << qPrintable(atspi.tree());
    ASSERT_TRUE(waitUntil([&] { return tools.stage() == "result"; }));
    ASSERT_TRUE(atspi.act("push button", "Copy")) << qPrintable(atspi.tree());
    EXPECT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == polishedText; }))
        << qPrintable(QGuiApplication::clipboard()->text());
    EXPECT_TRUE(waitUntil([&] { return !tools.isMenuPresented(); }));
    EXPECT_EQ(field.text, "fixture " + polishedText) << "Copy leaves the field alone";
    EXPECT_EQ(desktop.invocations().size(), 2);
}

// A field whose application reports its selection's bounds where the text cannot be (from left of the screen to past
// its right edge, lines below the field), and the same for every character: the shortcut opens the panel at the
// field, not beside those bounds at the screen's far side.
TEST_F(WritingToolsDesktopTest, ThePanelOpensAtTheFieldWhenItsApplicationReportsStraySelectionBounds)
{
    WritingDesktop desktop;
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(desktop.startOverField(field, QStringLiteral("stray-selection-bounds")));
    WritingToolMenuController& tools = desktop.tools();
    ASSERT_TRUE(desktop.selectionReported(field));
    // The field's frame and the selection's bounds as the accessibility bus reports them: the bounds are stray.
    std::optional<QRectF> frame;
    std::optional<QRectF> stray;
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = desktop.accessibility.focusedAccessible(field.process.processId());
        frame = focused ? focused->frame() : std::nullopt;
        stray = focused ? focused->boundsForRange({8, 4}) : std::nullopt;
        return frame && stray;
    })) << "the field reports no frame or no selection bounds";
    ASSERT_LT(stray->left(), 0) << "the fixture's bounds start left of the screen";
    ASSERT_GT(std::abs(stray->center().y() - frame->center().y()), 200) << "the fixture's bounds are lines away";

    ASSERT_TRUE(writingChord("w"));
    QQuickWindow* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return tools.isMenuPresented() && (panel = desktop.panel()) != nullptr; }));
    EXPECT_EQ(tools.initialInputText(), "text") << "the selection, not the field's whole text";

    const QRect at = panel->geometry();
    const double apart = std::max({0.0, at.left() - frame->right(), frame->left() - at.right()});
    EXPECT_LE(apart, 40) << "the panel is beside the field (panel " << at.x() << " to " << at.right() << "; field "
                         << frame->left() << " to " << frame->right() << ")";
    EXPECT_TRUE(at.top() <= frame->bottom() + 40 && at.bottom() >= frame->top() - 40)
        << "the panel reaches the field's line (panel " << at.y() << " to " << at.bottom() << "; field " << frame->top()
        << " to " << frame->bottom() << ")";
    // Closed as a user does, with the key the panel holds: closed from the controller, the later tests in this
    // process read the Writing Tools screen as not showing.
    ASSERT_TRUE(writingTap("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !tools.isMenuPresented(); }));
}

// The keyboard alone: the panel holds the keys while the field keeps the focus; Tab and Return run the first tool,
// Tab to Replace and Space put the result over the selection; with the desktop's accessibility on as well, where the
// paste first reads the field's focus.
TEST_F(WritingToolsDesktopTest, TheKeyboardAloneRunsAToolAndReplaces)
{
    for (const bool accessibilityOn : {false, true}) {
        SCOPED_TRACE(accessibilityOn ? "the desktop's accessibility on" : "the desktop's accessibility off");
        test::setDesktopAccessibility(accessibilityOn);
        const auto switchedOff = qScopeGuard([] { test::setDesktopAccessibility(false); });
        WritingDesktop desktop;
        ASSERT_TRUE(desktop.start());
        ASSERT_TRUE(waitUntil([&] { return desktop.accessibility.isProcessTrusted() == accessibilityOn; }));
        WritingToolMenuController& tools = desktop.tools();
        test::TextFieldFixtureProcess field;
        ASSERT_TRUE(field.start(QStringLiteral("selected")));
        ASSERT_TRUE(desktop.selectionReported(field));
        ASSERT_TRUE(writingChord("w"));
        QQuickWindow* panel = nullptr;
        ASSERT_TRUE(waitUntil([&] { return tools.isMenuPresented() && (panel = desktop.panel()) != nullptr; }));
        ASSERT_TRUE(writingTap("Tab"));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* focused = panel->activeFocusItem();
            return focused && focused->property("modelData").isValid();
        })) << (panel->activeFocusItem() ? panel->activeFocusItem()->metaObject()->className() : "no focus")
            << " " << (panel->activeFocusItem() ? qPrintable(panel->activeFocusItem()->objectName()) : "");
        ASSERT_TRUE(writingTap("Return"));
        ASSERT_TRUE(waitUntil([&] { return tools.stage() == "result"; })) << qPrintable(tools.stage());
        QQuickItem* replace = test::visibleQuickItemNamed(panel->contentItem(), QStringLiteral("writingToolsReplace"));
        ASSERT_NE(replace, nullptr);
        QQuickItem* result = test::visibleQuickItemNamed(panel->contentItem(), QStringLiteral("writingToolsResult"));
        ASSERT_NE(result, nullptr);
        // The result's ring: the kit's, in the box around the result (the scroll view holding it).
        QQuickItem* resultRing = nullptr;
        for (QQuickItem* box = result->parentItem(); box && !resultRing; box = box->parentItem()) {
            auto* background = qvariant_cast<QQuickItem*>(box->property("background"));
            resultRing = background ? test::quickItemNamed(background, QStringLiteral("focusRing")) : nullptr;
        }
        ASSERT_NE(resultRing, nullptr) << "the result's box has the kit's ring";
        bool resultReached = false;
        for (int tab = 0; tab < 6; ++tab) {
            QQuickItem* focused = panel->activeFocusItem();
            if (focused && (focused == replace || replace->isAncestorOf(focused)))
                break;
            // On the way, the result takes the keyboard and shows the ring while it has it, and only then.
            if (focused == result) {
                resultReached = true;
                EXPECT_TRUE(resultRing->isVisible()) << "the result has the keyboard and no ring";
            } else {
                EXPECT_FALSE(resultRing->isVisible()) << "the result is ringed without the keyboard";
            }
            ASSERT_TRUE(writingTap("Tab"));
            waitUntil([&] { return panel->activeFocusItem() != focused; });
        }
        EXPECT_TRUE(resultReached) << "Tab passed by the result";
        QQuickItem* focused = panel->activeFocusItem();
        ASSERT_TRUE(focused && (focused == replace || replace->isAncestorOf(focused)));
        ASSERT_TRUE(writingTap("space"));
        EXPECT_TRUE(field.waitForText("fixture " + polishedText)) << qPrintable(field.text) << " " << [&] {
            QString notices;
            for (const PanelNotificationData& shown : desktop.app->panelNotifications().activeNotifications())
                notices += shown.title + QStringLiteral(": ") + shown.message + QLatin1Char(' ');
            return notices.toStdString();
        }();
        EXPECT_TRUE(waitUntil([&] { return !tools.isMenuPresented(); }));
    }
}

// A tool run on the on-device model whose reply talks to the user instead of giving the text: the panel shows no
// result, the notice says what the model did and that the text is unchanged, the run's record is failed, and
// Replace puts nothing over the selection.
TEST_F(WritingToolsDesktopTest, AnOnDeviceReplyThatIsNoRewriteIsShownRefusedAndReplacePastesNothing)
{
    WritingDesktop desktop;
    const test::ReadyOnDeviceLanguageModel languageModel(desktop.fakes);
    desktop.fakes.languageModel.answer = [](const FakeOnDeviceLanguageModel::SessionRecord&) {
        return QStringLiteral("I'm ready to help. What's the text you'd like me to process?");
    };
    ASSERT_TRUE(desktop.start());
    desktop.app->settings().setValue(SettingsKeys::defaultLLMModelConfig,
        std::optional(OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase::general)));
    WritingToolMenuController& tools = desktop.tools();
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.start(QStringLiteral("selected")));
    ASSERT_TRUE(desktop.selectionReported(field));

    ASSERT_TRUE(writingChord("w"));
    ASSERT_TRUE(waitUntil([&] { return tools.isMenuPresented() && desktop.panel() != nullptr; }));
    ASSERT_FALSE(tools.tools().isEmpty());
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    ASSERT_TRUE(atspi.click("list item", tools.tools().first()->name())) << qPrintable(atspi.tree());
    std::optional<PanelNotificationData> notice;
    ASSERT_TRUE(waitUntil([&] {
        for (const PanelNotificationData& shown : desktop.app->panelNotifications().activeNotifications())
            if (shown.title == QStringLiteral("Writing Tool Failed"))
                notice = shown;
        return notice.has_value();
    }));
    EXPECT_TRUE(notice->message.startsWith(QStringLiteral("The language model replied as a chatbot")))
        << notice->message.toStdString();
    EXPECT_TRUE(notice->message.contains(QStringLiteral("Your text is unchanged"))) << notice->message.toStdString();
    ASSERT_EQ(desktop.fakes.languageModel.sessions.size(), 1) << "the tool ran on the on-device model";
    EXPECT_FALSE(tools.showsResult());
    EXPECT_EQ(tools.outputText(), QString());
    // The panel shows no result and offers no Replace.
    QQuickWindow* panel = desktop.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(test::visibleQuickItemNamed(panel->contentItem(), QStringLiteral("writingToolsResult")), nullptr);
    EXPECT_EQ(test::visibleQuickItemNamed(panel->contentItem(), QStringLiteral("writingToolsReplace")), nullptr);
    ASSERT_EQ(desktop.invocations().size(), 1);
    EXPECT_EQ(desktop.invocations().first()->state(), ToolCallState::failed);

    // Replace, asked even so, has nothing to put over the selection.
    tools.replace();
    test::awaitWithin(tools.takeDelivery());
    EXPECT_EQ(field.text, "fixture text");
    // Closed from its controller (as a click outside closes it), the panel gives the keys back and leaves the
    // application's windows, and with them the accessibility tree, where a later panel's Replace and the main
    // window's fields are looked for.
    tools.dismiss();
    EXPECT_TRUE(waitUntil([&] { return !tools.isMenuPresented(); }));
    EXPECT_TRUE(waitUntil([&] {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::none_of(windows.begin(), windows.end(),
            [](const QWindow* window) { return window->objectName() == QStringLiteral("writingToolsPanel"); });
    })) << "the closed panel is still one of the application's windows";
}

namespace {

// A field of the screen given its text as a user would: clicked, and once it holds the keyboard focus, its text
// replaced. Keys sent right after the click can reach the window before the window manager has given it the
// keyboard, and go nowhere.
::testing::AssertionResult typeIntoScreenField(test::AtSpiTestClient& atspi, const QString& name, const QString& text)
{
    if (::testing::AssertionResult clicked = atspi.click("text", name); !clicked)
        return clicked;
    const bool focused = waitUntil([&] {
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(QGuiApplication::focusObject());
        return field && field->text(QAccessible::Name) == name;
    });
    if (!focused)
        return ::testing::AssertionFailure() << "the field '" << name.toStdString() << "' never took the keyboard";
    // The text goes in as select-all and a paste. Openbox answers a click on a window by giving it the focus
    // again, and should that round reach the field between the two, the field drops its selection and the paste
    // lands beside the old text; the field then says so, and all of it is selected and pasted over once more.
    ::testing::AssertionResult typed = atspi.setText("text", name, text);
    for (int again = 0; again < 2 && !typed; ++again)
        typed = atspi.setText("text", name, text);
    return typed;
}

} // namespace

// On the Writing Tools screen over the accessibility bus: a tool made with its instructions and a shortcut recorded
// from the keys is stored with the shortcut's entry, and its shortcut runs it over a selection in another
// application; then a tool is starred, the list searched, and a tool deleted with its entry.
TEST_F(WritingToolsDesktopTest, AToolMadeOnTheScreenRunsByItsShortcutAndToolsAreStarredSearchedAndDeleted)
{
    WritingDesktop desktop;
    ASSERT_TRUE(desktop.start(true));
    OrvixApp& app = *desktop.app;
    WritingToolsScreenModel& screen = desktop.screen();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    // The fields are typed into: the window has the keyboard.
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    app.mainViewModel()->selectSidebarItem(NavigationItem::writingTools);
    ASSERT_TRUE(waitUntil(
        [&] { return test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("writingToolsScreen")); }));
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());

    // Create: a name, instructions and a shortcut from the keys while the recorder holds them.
    ASSERT_TRUE(atspi.act("push button", "Create Tool")) << qPrintable(atspi.tree());
    ASSERT_TRUE(waitUntil([&] { return screen.isEditing() && screen.isNewTool(); }));
    // The editor laid out and drawn before the pointer goes to its fields.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* name = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("writingToolName"));
        return name && name->width() > 0
            && test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("writingToolInstructions"));
    }));
    ASSERT_TRUE(test::waitForLaidOutFrame(window));
    EXPECT_TRUE(typeIntoScreenField(atspi, "Tool name", QStringLiteral("Shout")));
    EXPECT_TRUE(typeIntoScreenField(atspi, "Instructions", shoutInstructions));
    ASSERT_TRUE(waitUntil([&] { return screen.name() == "Shout" && screen.prompt() == shoutInstructions; }));
    ASSERT_TRUE(atspi.act("push button", "Keyboard Shortcut")) << qPrintable(atspi.tree());
    QObject* recorder = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* field = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("writingToolShortcut"));
        recorder = field ? field->property("recorder").value<QObject*>() : nullptr;
        return recorder && recorder->property("isRecording").toBool();
    }));
    ASSERT_TRUE(writingChord("y", true));
    ASSERT_TRUE(waitUntil([&] { return !recorder->property("isRecording").toBool(); }));
    ASSERT_TRUE(screen.shortcut().has_value());
    EXPECT_EQ(screen.shortcut()->modifiers, GlobalShortcut::control | GlobalShortcut::option | GlobalShortcut::shift);
    EXPECT_TRUE(app.settings().value(SettingsKeys::writingToolShortcuts).isEmpty())
        << "a new tool's shortcut is written at Save";
    ASSERT_TRUE(waitUntil([&] { return screen.canSave(); }));
    ASSERT_TRUE(atspi.act("push button", "Save")) << qPrintable(atspi.tree());
    ASSERT_TRUE(waitUntil([&] { return !screen.isEditing(); }));
    const std::shared_ptr<ToolDefinition> shout = desktop.storedTool(QStringLiteral("Shout"));
    ASSERT_NE(shout, nullptr);
    EXPECT_EQ(shout->prompt(), shoutInstructions);
    EXPECT_EQ(app.settings().value(SettingsKeys::writingToolShortcuts).size(), 1);

    // The new tool's shortcut over a selection in another application: it runs at once, then Replace.
    desktop.hideMainWindow();
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.start(QStringLiteral("selected")));
    WritingToolMenuController& tools = desktop.tools();
    ASSERT_TRUE(desktop.selectionReported(field));
    ASSERT_TRUE(writingChord("y", true));
    ASSERT_TRUE(waitUntil([&] { return tools.stage() == "result" && desktop.panel() != nullptr; }))
        << qPrintable(tools.stage());
    EXPECT_EQ(tools.lastToolName(), "Shout");
    EXPECT_EQ(tools.outputText(), shoutedText);
    EXPECT_TRUE(desktop.requests.last().contains("text"));
    ASSERT_TRUE(atspi.act("push button", "Replace")) << qPrintable(atspi.tree());
    EXPECT_TRUE(field.waitForText("fixture " + shoutedText)) << qPrintable(field.text);
    ASSERT_TRUE(waitUntil([&] { return !tools.isMenuPresented(); }));

    // Star, search, delete on the screen.
    window->show();
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isExposed() && window->isActive(); }));
    screen.refresh();
    ASSERT_TRUE(waitUntil(
        [&] { return test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("writingToolsSearch")); }));
    ASSERT_TRUE(test::waitForLaidOutFrame(window));
    ASSERT_TRUE(atspi.act("push button", "Star Shout")) << qPrintable(atspi.tree());
    EXPECT_TRUE(waitUntil([&] { return shout->isStarred(); }));
    EXPECT_TRUE(atspi.find("push button", "Unstar Shout"));
    EXPECT_EQ(screen.tools().first().toMap().value("name").toString(), "Shout") << "starred tools come first";

    // The search folds case and accents; emptied key by key, the list is whole again.
    const qsizetype all = screen.tools().size();
    EXPECT_TRUE(typeIntoScreenField(atspi, "Search writing tools", QStringLiteral("SHÖUT")));
    ASSERT_TRUE(waitUntil([&] { return screen.tools().size() == 1; })) << screen.tools().size();
    EXPECT_TRUE(waitUntil([&] { return atspi.matching("list item", "").size() == 1; }));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(writingTap("BackSpace"));
    ASSERT_TRUE(waitUntil([&] { return screen.searchText().isEmpty() && screen.tools().size() == all; }))
        << qPrintable(screen.searchText());

    // Delete after the question: the tool and its shortcut's entry go.
    ASSERT_TRUE(atspi.act("push button", "Delete Shout")) << qPrintable(atspi.tree());
    ASSERT_TRUE(waitUntil([&] { return screen.pendingDeleteName() == "Shout"; }));
    ASSERT_TRUE(atspi.act("push button", "Delete")) << qPrintable(atspi.tree());
    EXPECT_TRUE(waitUntil([&] { return desktop.storedTool(QStringLiteral("Shout")) == nullptr; }));
    EXPECT_TRUE(app.settings().value(SettingsKeys::writingToolShortcuts).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return atspi.matching("push button", "Delete Shout").isEmpty(); }));
}

// The on-device language model on the computer and no backend, the loopback endpoint listed but not the default:
// the editor's Model row reads the on-device model that a tool without a model of its own runs on, not the first
// model listed.
TEST_F(WritingToolsDesktopTest, TheModelRowReadsTheModelAToolRunsOn)
{
    WritingDesktop desktop;
    const test::ReadyOnDeviceLanguageModel languageModel(desktop.fakes);
    ASSERT_TRUE(desktop.start(true));
    OrvixApp& app = *desktop.app;
    app.settings().setValue(SettingsKeys::defaultLLMModelConfig, std::optional<ModelConfig>());
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    app.mainViewModel()->selectSidebarItem(NavigationItem::writingTools);
    WritingToolsScreenModel& screen = desktop.screen();
    ASSERT_TRUE(waitUntil([&] { return !screen.tools().isEmpty(); }));
    const QString tool = screen.tools().first().toMap().value("name").toString();
    ASSERT_TRUE(
        waitUntil([&] { return test::visibleQuickItemNamed(window->contentItem(), "writingToolCard " + tool); }));
    ASSERT_TRUE(test::waitForLaidOutFrame(window));
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    // A card opens its tool when clicked.
    ASSERT_TRUE(atspi.click("list item", tool)) << qPrintable(atspi.tree());
    ASSERT_TRUE(waitUntil([&] { return screen.isEditing(); }));
    ASSERT_TRUE(atspi.act("push button", "Model")) << qPrintable(atspi.tree());
    ASSERT_TRUE(waitUntil([&] { return atspi.find("combo box", "Model").has_value(); })) << qPrintable(atspi.tree());

    const QString onDevice = QStringLiteral("SmolLM2 360M, on this computer");
    const auto row = [&] { return test::readModelPicker(window, atspi, QStringLiteral("Model")); };
    EXPECT_TRUE(waitUntil([&] { return row().shown == onDevice + " (Default)"; })) << row().shown.toStdString();
    EXPECT_EQ(row().note.toStdString(), "");
    QQuickItem* picker = test::visibleQuickItemNamed(window->contentItem(), "modelPicker Model");
    ASSERT_NE(picker, nullptr);
    // The row has the room for the whole name at every size, and its list for every entry's.
    EXPECT_EQ(test::pickersCutShortAtEachSize(
                  window, {QStringLiteral("modelPicker Model")}, [&] { test::scrollIntoView(picker); })
                  .join(u'\n')
                  .toStdString(),
        "");
    window->resize(1366, 768);
    ASSERT_TRUE(waitUntil([&] { return window->width() == 1366; }));
    test::scrollIntoView(picker);
    ASSERT_TRUE(test::waitForLaidOutFrame(window));
    ASSERT_TRUE(atspi.click("combo box", "Model")) << qPrintable(atspi.tree());
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        entry = test::visibleQuickItemNamed(window->contentItem(), "modelPickerEntry " + onDevice + " (Default)");
        return entry && entry->width() > 0;
    }));
    ASSERT_TRUE(test::waitForLaidOutFrame(window));
    EXPECT_EQ(test::pickerTextCutShort(entry).toStdString(), "");
    ASSERT_TRUE(writingTap("Escape"));
    ASSERT_TRUE(waitUntil([&] {
        return !test::visibleQuickItemNamed(window->contentItem(), "modelPickerEntry " + onDevice + " (Default)");
    }));
    test::saveSizedSchemeScreenshots(
        app.settings(), window, QStringLiteral("writing-tool-editor-model-on-device"), [&] {
            test::scrollIntoView(picker);
            ASSERT_TRUE(test::waitForLaidOutFrame(window));
        });
    screen.closeEditor();
}
