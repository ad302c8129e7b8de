// The mode screens in the real main window, driven as a screen reader user would over the accessibility bus: a
// mode created from Home's card is stored with its instructions (and another with an AI model, reached with the
// mouse wheel, and a shortcut recorded from the keys, which then starts a dictation in it); its editor changes
// its language and its voice model (reached by Tab), walks the AI model's list with the arrows to a row that cannot
// be chosen, and leaves by Back, tests a completion command that exits
// with 3, and deletes the mode. Runs in a desktop session of its own (ModeEditorDesktopTest.InAPrivateDesktop):
// the fields are typed into through the pointer, the keys and the clipboard. A new user's form reads the models a
// mode without its own runs on.
#include "AtSpiTestClient.h"
#include "AudioInputDevices.h"
#include "Coding.h"
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "MicrophoneAccess.h"
#include "ModelPickerReading.h"
#include "ReadyOnDeviceLanguageModel.h"
#include "SchemeScreenshots.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11GlobalInputEvents.h"
#include "X11KeyboardGrabber.h"
#include "X11TestKeys.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "providers/AIProviderService.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inModeEditorDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_MODE_EDITOR_DESKTOP");
}

// The catalogue as the last launch's fetch left it: besides the defaults, a voice and an AI model of the backend.
void seedModeCatalogue(test::FakePlatform& fakes)
{
    const QList<AIModel> models{AIModel::defaultLLMModel(),
        LLMModel{.id = QStringLiteral("openai/gpt-4o"),
            .displayName = QStringLiteral("GPT-4o"),
            .provider = AIProvider::openai,
            .accessType = ModelAccessType::serverMediated},
        TranscriptionModel{.id = QStringLiteral("deepgram/nova-3"),
            .displayName = QStringLiteral("Nova-3"),
            .provider = AIProvider::deepgram,
            .accessType = ModelAccessType::serverMediated,
            .supportsStreaming = true,
            .supportsDiarization = true}};
    fakes.standardDefaults.setObject(AIProviderService::cachedModelsKey, encodeJson(models));
    fakes.standardDefaults.setObject(AIProviderService::cachedModelsVersionKey, AIProviderService::currentDataVersion);
}

// The id of the catalogue's model shown by that name in a picker.
QString catalogueIdNamed(OrvixApp& app, const QString& name)
{
    for (const AIModel& model : app.modelCatalogue().getModels({AIProviderService::ModelFilter::All{}}))
        if (model.displayName() == name)
            return model.id();
    return {};
}

// The open picker's list, a panel window of its own; null while none is open.
QQuickWindow* openPickerPanel(QQuickWindow* main)
{
    for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
        auto* panel = qobject_cast<QQuickWindow*>(candidate);
        if (panel && panel != main && panel->isVisible()
            && test::visibleQuickItemNamed(panel->contentItem(), QStringLiteral("customPickerList")))
            return panel;
    }
    return nullptr;
}

// The open list's row of that accessible name; null while there is none.
QQuickItem* openPickerRowNamed(QQuickWindow* main, const QString& name)
{
    QQuickWindow* panel = openPickerPanel(main);
    for (int row = 0; panel && row < 20; ++row) {
        QQuickItem* entry
            = test::visibleQuickItemNamed(panel->contentItem(), QStringLiteral("customPickerRow%1").arg(row));
        if (entry && entry->property("accessibleName").toString() == name)
            return entry;
    }
    return nullptr;
}

// The name of an entry of the open picker's list that can be chosen and is not the one shown, the default's
// entry (first when the default runs on a listed model) aside; empty while there is none.
QString otherPickerEntry(QQuickWindow* main, const QString& shown)
{
    QQuickWindow* panel = openPickerPanel(main);
    for (int row = 0; panel && row < 20; ++row) {
        QQuickItem* entry
            = test::visibleQuickItemNamed(panel->contentItem(), QStringLiteral("customPickerRow%1").arg(row));
        const QString name = entry ? entry->property("accessibleName").toString() : QString();
        if (!name.isEmpty() && name != shown && !name.endsWith(QStringLiteral(" (Default)"))
            && entry->property("isSelectable").toBool())
            return name;
    }
    return {};
}

bool tapKey(const char* keysym)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false);
}

// With the picker's list open, Down pressed until the keys are on the row of that name, each press waited for;
// the row, null when the list ends first.
QQuickItem* arrowToPickerRow(QQuickWindow* main, QObject* pickerModel, const QString& name)
{
    QQuickItem* row = nullptr;
    if (!waitUntil([&] { return (row = openPickerRowNamed(main, name)) != nullptr; }))
        return nullptr;
    for (int press = 0; press < 20; ++press) {
        if (row->property("hasKeyboardFocus").toBool())
            return row;
        const int before = pickerModel->property("keyboardIndex").toInt();
        if (!tapKey("Down") || !waitUntil([&] { return pickerModel->property("keyboardIndex").toInt() != before; }))
            return nullptr;
    }
    return nullptr;
}

// From the open list of the picker of that name an entry other than the one shown, clicked; its name once the
// picker shows it, empty when that fails.
QString chooseAnotherEntry(
    test::AtSpiTestClient& atspi, QQuickWindow* window, const QString& picker, const QString& shown)
{
    QString chosen;
    const bool listed = waitUntil([&] { return !(chosen = otherPickerEntry(window, shown)).isEmpty(); });
    EXPECT_TRUE(listed) << atspi.tree().toStdString();
    if (!listed || !atspi.click("list item", chosen))
        return {};
    const bool shows = waitUntil([&] { return atspi.find("combo box", picker)->description == chosen; });
    EXPECT_TRUE(shows) << chosen.toStdString();
    return shows ? chosen : QString();
}

// The mouse wheel turned over the page's left margin a notch at a time, as a user scrolls to a control, until the
// item lies wholly in the page's visible part; false when the page stops moving first.
bool wheelPageTo(QQuickWindow* window, const QString& name)
{
    QQuickItem* scroller = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("modePageScroller"));
    if (!scroller)
        return false;
    const QPoint margin = window->mapToGlobal(scroller->mapToScene(QPointF(12, scroller->height() / 2)).toPoint());
    if (!x11MovePointer(margin.x(), margin.y()))
        return false;
    for (;;) {
        QQuickItem* item = test::visibleQuickItemNamed(window->contentItem(), name);
        if (!item)
            return false;
        const QRectF place = item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
        if (place.top() >= 0 && place.bottom() <= scroller->height())
            return true;
        // A notch moves the page only once its layout gives it room to move that way.
        const bool down = place.top() >= 0;
        if (!waitUntil([&] { return !scroller->property(down ? "atYEnd" : "atYBeginning").toBool(); }))
            return false;
        const double before = scroller->property("contentY").toDouble();
        const int button = down ? 5 : 4;
        if (!x11SetButtonDown(button, true) || !x11SetButtonDown(button, false))
            return false;
        if (!waitUntil([&] {
                return scroller->property("contentY").toDouble() != before && !scroller->property("moving").toBool();
            }))
            return false;
    }
}

// Tab (Shift+Tab backwards) pressed until the keyboard focus is on the item, each press waited for; false when
// the focus comes back round without reaching it.
bool tabTo(QQuickWindow* window, const QString& name, bool backwards = false)
{
    QQuickItem* control = test::visibleQuickItemNamed(window->contentItem(), name);
    QQuickItem* target = control ? test::visibleQuickItemNamed(control, QStringLiteral("customPickerButton")) : nullptr;
    QQuickItem* first = window->activeFocusItem();
    for (int press = 0; target && press < 60; ++press) {
        QQuickItem* before = window->activeFocusItem();
        if (before == target)
            return true;
        if (backwards && !x11SetKeyDown(QStringLiteral("Shift_L"), true))
            return false;
        const bool pressed = tapKey("Tab");
        if ((backwards && !x11SetKeyDown(QStringLiteral("Shift_L"), false)) || !pressed)
            return false;
        if (!waitUntil([&] { return window->activeFocusItem() != before; }) || window->activeFocusItem() == first)
            return false;
    }
    return false;
}

// The window in the light and the dark scheme, when ORVIX_SCREENSHOT_DIR asks for them.
void saveModeScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        window->update();
        test::waitForSignal(drawn);
        QSignalSpy again(window, &QQuickWindow::frameSwapped);
        window->update();
        test::waitForSignal(again);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// The window with the picker's list open on the row of that name, at 1366x768 and 1920x1080 in the light and the
// dark scheme, when ORVIX_SCREENSHOT_DIR asks for them. The list is a window of its own, drawn over the main
// window's picture where it lies on the screen; it is opened afresh at each size, as it is placed when it opens.
void saveOpenPickerScreenshots(
    OrvixApp& app, QQuickWindow* window, QObject* pickerModel, const QString& row, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QRect before = window->geometry();
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        ASSERT_TRUE(tapKey("Escape"));
        ASSERT_TRUE(waitUntil([&] { return !pickerModel->property("isExpanded").toBool(); }));
        // At the screen's bottom edge, as a window of a screen that size stands: the list opens where it would
        // there, above the picker at the page's end when there is no room below it.
        const QRect screen = window->screen()->availableGeometry();
        const QPoint origin(screen.left(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
        window->setGeometry(QRect(origin, size));
        ASSERT_TRUE(waitUntil([&] {
            return window->size() == size && window->contentItem()->size() == QSizeF(size)
                && window->position() == origin;
        })) << "the window stayed at "
            << window->width() << "x" << window->height();
        ASSERT_TRUE(tapKey("space"));
        ASSERT_TRUE(arrowToPickerRow(window, pickerModel, row));
        QQuickWindow* panel = openPickerPanel(window);
        ASSERT_NE(panel, nullptr);
        for (const char* scheme : {"light", "dark"}) {
            app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            // Two frames of each window: the symbols' images are drawn a frame after the colours change.
            for (QQuickWindow* drawn : {window, panel}) {
                for (int frame = 0; frame < 2; ++frame) {
                    QSignalSpy swapped(drawn, &QQuickWindow::frameSwapped);
                    drawn->update();
                    test::waitForSignal(swapped);
                }
            }
            QImage picture = window->grabWindow();
            const qreal ratio = window->devicePixelRatio();
            {
                QPainter painter(&picture);
                const QPoint offset = panel->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
                painter.drawImage(QPointF(offset) * ratio, panel->grabWindow());
            }
            EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                               .arg(name)
                                                               .arg(size.width())
                                                               .arg(size.height())
                                                               .arg(QLatin1String(scheme)))));
        }
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    window->setGeometry(before);
    waitUntil([&] { return window->geometry() == before; });
}

// The application past onboarding with its main window on the screen and active; null when it never showed.
QQuickWindow* startedModeDesktop(OrvixApp& app)
{
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    if (!waitUntil([&] { return app.appState()->isMainWindowVisible(); }))
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    if (!window || !waitUntil([&] { return window->isExposed(); }))
        return nullptr;
    window->requestActivate();
    return window;
}

std::shared_ptr<TranscriptionMode> storedModeNamed(store::ModelContext& context, const QString& name)
{
    for (const auto& mode : context.fetch(store::FetchDescriptor<TranscriptionMode>{})) {
        if (mode->name() == name)
            return mode;
    }
    return nullptr;
}

} // namespace

TEST(ModeEditorDesktopTest, CreateAModeThenEditTestAndDeleteIt)
{
    if (!inModeEditorDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (ModeEditorDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    seedModeCatalogue(fakes);
    store::ModelContext& context = fakes.modelContainer.mainContext();
    OrvixApp app(fakes.platform());
    QQuickWindow* window = startedModeDesktop(app);
    ASSERT_NE(window, nullptr) << "the main window is not on the screen";
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    const auto routes = [&] { return app.home()->routes().size(); };

    // Create: instructions and a name; Create stays off until the name is there.
    ASSERT_TRUE(atspi.act("push button", "Create Mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.find("text", "Output Instructions")) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.setText("text", "Output Instructions", QStringLiteral("Make it a bulleted list.")));
    EXPECT_TRUE(atspi.setText("text", "Name", QStringLiteral("  Bullets ")));
    EXPECT_TRUE(atspi.act("push button", "Other Settings"));
    ASSERT_TRUE(atspi.find("push button", "Recording shortcut"));
    saveModeScreenshots(app, window, QStringLiteral("create-mode"));
    EXPECT_TRUE(atspi.act("push button", "Create"));
    ASSERT_TRUE(waitUntil([&] { return storedModeNamed(context, QStringLiteral("Bullets")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; })) << "Create leaves the form";
    const auto mode = storedModeNamed(context, QStringLiteral("Bullets"));
    ASSERT_EQ(mode->toolDefinitions().size(), 1);
    EXPECT_EQ(mode->toolDefinitions()[0]->prompt(), "Make it a bulleted list.");
    EXPECT_EQ(mode->kind(), TranscriptionModeKind::user);

    // Edit: the language from its list, then Back stores it and leaves.
    ASSERT_TRUE(atspi.act("push button", "Edit Bullets mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.act("push button", "Other Settings")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.click("combo box", "Transcription language"));
    ASSERT_TRUE(atspi.click("menu item", "Dutch \U0001F1F3\U0001F1F1")) << atspi.tree().toStdString();
    // And the voice model, reached from the language by Tab, the page following the focus down to it; Space
    // opens its list.
    const QString shownVoice = atspi.find("combo box", "Voice model")->description;
    ASSERT_TRUE(tabTo(window, QStringLiteral("voiceModelPicker"))) << "Tab never reaches the voice model";
    ASSERT_TRUE(atspi.find("combo box", "Voice model")->hasState("showing")) << "the page did not follow the focus";
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("space"), true) && x11SetKeyDown(QStringLiteral("space"), false));
    const QString chosenVoice = chooseAnotherEntry(atspi, window, QStringLiteral("Voice model"), shownVoice);
    ASSERT_FALSE(chosenVoice.isEmpty());
    saveModeScreenshots(app, window, QStringLiteral("mode-editor"));
    // The AI model's list from the keys, reached back from the voice model by Shift+Tab and opened by Space; Down
    // goes along its rows to the on-device language model, which reads as not available, shows where the keys
    // are, and is not chosen by Return.
    const auto storedLLM = [&] {
        const auto config = mode->toolDefinitions()[0]->modelConfig();
        return config ? config->modelId : QString();
    };
    const QString llmBefore = storedLLM();
    const QString shownLLM = atspi.find("combo box", "AI model")->description;
    const QString onDevice = QStringLiteral("On-Device Language Model");
    QQuickItem* aiPicker = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("aiModelPicker"));
    ASSERT_NE(aiPicker, nullptr);
    QObject* aiList = aiPicker->property("model").value<QObject*>();
    ASSERT_TRUE(tabTo(window, QStringLiteral("aiModelPicker"), true)) << "Shift+Tab never reaches the AI model";
    ASSERT_TRUE(tapKey("space"));
    QQuickItem* onDeviceRow = arrowToPickerRow(window, aiList, onDevice);
    ASSERT_NE(onDeviceRow, nullptr) << "Down never reaches the on-device row";
    EXPECT_NE(test::visibleQuickItemNamed(onDeviceRow, QStringLiteral("focusRing")), nullptr)
        << "the row the keys are on shows no focus";
    for (const auto& entry : atspi.inside("list", "AI model"))
        EXPECT_TRUE(entry.role != "list item" || !entry.name.isEmpty()) << "a row without a name";
    const auto read = atspi.find("list item", onDevice);
    ASSERT_TRUE(read) << atspi.tree().toStdString();
    EXPECT_EQ(read->description, "Not available on this computer yet");
    EXPECT_FALSE(read->hasState("selectable")) << "offered as a choice";
    EXPECT_TRUE(read->hasState("focused")) << "a screen reader is not told where the keys are";
    // Return on it, then Up: once Up has moved the keys, Return has been handled, and chose nothing.
    const int onDeviceIndex = aiList->property("keyboardIndex").toInt();
    ASSERT_TRUE(tapKey("Return") && tapKey("Up"));
    ASSERT_TRUE(waitUntil([&] { return aiList->property("keyboardIndex").toInt() == onDeviceIndex - 1; }))
        << "Return closed the list or Up was not heard";
    EXPECT_TRUE(aiList->property("isExpanded").toBool());
    EXPECT_EQ(atspi.find("combo box", "AI model")->description, shownLLM);
    ASSERT_TRUE(tapKey("Down"));
    ASSERT_TRUE(waitUntil([&] { return aiList->property("keyboardIndex").toInt() == onDeviceIndex; }));
    saveOpenPickerScreenshots(app, window, aiList, onDevice, QStringLiteral("mode-llm-picker-on-device"));
    ASSERT_TRUE(tapKey("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !aiList->property("isExpanded").toBool(); }));
    EXPECT_TRUE(atspi.act("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return mode->language() == std::optional<QString>("nl"); }));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));
    ASSERT_TRUE(mode->sttModelConfig().has_value()) << "the chosen voice model is stored";
    EXPECT_EQ(mode->sttModelConfig()->modelId, catalogueIdNamed(app, chosenVoice));
    EXPECT_EQ(storedLLM(), llmBefore) << "the on-device row changed the mode's AI model";

    // A completion command that exits with 3: the row says so and the toast too; the page stays.
    ASSERT_TRUE(atspi.act("push button", "Edit Bullets mode"));
    ASSERT_TRUE(atspi.act("push button", "Other Settings"));
    ASSERT_TRUE(atspi.act("push button", "Completion command, Add")) << atspi.tree().toStdString();
    // Scrolled to the end of the page, where the row's editor opened.
    QQuickItem* scroller = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        scroller = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("modePageScroller"));
        return scroller && scroller->property("contentHeight").toDouble() > scroller->height();
    }));
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
    EXPECT_TRUE(atspi.setText("text", "Completion command", QStringLiteral("exit 3")));
    EXPECT_TRUE(atspi.act("push button", "Test"));
    EXPECT_TRUE(atspi.find("label", "The command exited with status 3.")
        || atspi.find("static text", "The command exited with status 3."))
        << atspi.tree().toStdString();
    EXPECT_EQ(app.toasts()->currentToastConfiguration().message, "Completion command test failed with status 3");

    // Delete, confirmed in its dialog: the mode and its tool leave the store.
    EXPECT_TRUE(atspi.act("push button", "Delete"));
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        confirm = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("confirmDeleteMode"));
        return confirm != nullptr;
    }));
    QMetaObject::invokeMethod(confirm, "clicked");
    EXPECT_TRUE(waitUntil([&] { return storedModeNamed(context, QStringLiteral("Bullets")) == nullptr; }));
    for (const auto& tool : context.fetch(store::FetchDescriptor<ToolDefinition>{}))
        EXPECT_NE(tool->name(), "Bullets") << "the mode's tool went with it";
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));

    // The meeting mode shows the meeting templates in place of its instructions, and no Delete.
    const QString meeting = TranscriptionMode::meetingNotesMode()->name();
    ASSERT_TRUE(atspi.act("push button", "Edit " + meeting + " mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.find("heading", "Meeting Templates")) << atspi.tree().toStdString();
    for (const auto& button : atspi.matching("push button", "Delete"))
        EXPECT_FALSE(button.states.contains("showing")) << "the meeting mode cannot be deleted";
    saveModeScreenshots(app, window, QStringLiteral("meeting-mode"));
    EXPECT_TRUE(atspi.act("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return routes() == 0; }));
}

// The real keyboard grab, the AI model's panel window, and the AI model's picker reached with the wheel.
TEST(ModeEditorDesktopTest, AModeCreatedWithAnAIModelAndAShortcutStartsADictationByIt)
{
    if (!inModeEditorDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (ModeEditorDesktopTest.InAPrivateDesktop)";
    // The session's real keys and keyboard grab, so the recorder and the shortcut hear XTest's presses.
    test::FakePlatform fakes;
    seedModeCatalogue(fakes);
    X11GlobalInputEvents input;
    ASSERT_TRUE(input.isAvailable()) << "XInput2 is missing";
    X11KeyboardGrabber grabber;
    fakes.inputDevices->setSnapshot(
        {{AudioInputDevice{.id = 3, .name = QStringLiteral("Microphone"), .deviceID = 3, .uid = QStringLiteral("mic")}},
            3});
    fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    Platform platform = fakes.platform();
    platform.globalInput = input;
    platform.keyboardGrabber = grabber;
    OrvixApp app(platform);
    QQuickWindow* window = startedModeDesktop(app);
    ASSERT_NE(window, nullptr) << "the main window is not on the screen";
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    const auto chord = [&] {
        return x11SetKeyDown("Control_L", true) && x11SetKeyDown("Shift_L", true) && tapKey("y")
            && x11SetKeyDown("Shift_L", false) && x11SetKeyDown("Control_L", false);
    };

    ASSERT_TRUE(atspi.act("push button", "Create Mode")) << atspi.tree().toStdString();
    EXPECT_TRUE(atspi.setText("text", "Output Instructions", QStringLiteral("Answer as a haiku.")));
    EXPECT_TRUE(atspi.setText("text", "Name", QStringLiteral("Haiku")));

    // An AI model other than the one shown, from the picker's list (its panel is a window of its own), in the
    // section "Other Settings" opens.
    ASSERT_TRUE(atspi.act("push button", "Other Settings"));
    ASSERT_TRUE(
        waitUntil([&] { return test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("aiModelPicker")); }));
    ASSERT_TRUE(wheelPageTo(window, QStringLiteral("aiModelPicker"))) << "the AI model's picker is out of reach";
    ASSERT_TRUE(atspi.click("combo box", "AI model")) << atspi.tree().toStdString();
    const QString shown = atspi.find("combo box", "AI model")->description;
    const QString chosen = chooseAnotherEntry(atspi, window, QStringLiteral("AI model"), shown);
    ASSERT_FALSE(chosen.isEmpty());

    // The shortcut from the keys while the recorder holds them.
    ASSERT_TRUE(atspi.act("push button", "Recording shortcut")) << atspi.tree().toStdString();
    QObject* recorder = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* field = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("modeShortcutRecorder"));
        recorder = field ? field->property("recorder").value<QObject*>() : nullptr;
        return recorder && recorder->property("isRecording").toBool();
    }));
    ASSERT_TRUE(chord());
    ASSERT_TRUE(waitUntil([&] { return !recorder->property("isRecording").toBool(); }));
    EXPECT_EQ(recorder->property("keyCaps").toStringList().size(), 3)
        << recorder->property("keyCaps").toStringList().join(' ').toStdString();
    EXPECT_TRUE(atspi.act("push button", "Create"));
    ASSERT_TRUE(waitUntil([&] { return storedModeNamed(context, QStringLiteral("Haiku")) != nullptr; }));
    const auto mode = storedModeNamed(context, QStringLiteral("Haiku"));
    ASSERT_EQ(mode->toolDefinitions().size(), 1);
    ASSERT_TRUE(mode->toolDefinitions()[0]->modelConfig().has_value()) << "the chosen AI model is stored";
    EXPECT_EQ(mode->toolDefinitions()[0]->modelConfig()->modelId, catalogueIdNamed(app, chosen));
    ASSERT_TRUE(waitUntil([&] { return app.home()->routes().isEmpty(); }));

    // The shortcut starts a dictation in the new mode.
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    ASSERT_TRUE(chord());
    EXPECT_TRUE(waitUntil([&] {
        return orchestrator.state() == DictationState::recording && orchestrator.activeTranscriptionMode()
            && orchestrator.activeTranscriptionMode()->id() == mode->id();
    })) << orchestrator.state().rawValue().toStdString();
    orchestrator.cancelDictation(DictationInitiator::app);
    EXPECT_TRUE(waitUntil([&] { return orchestrator.state() == DictationState::idle; }));
}

// A new user with Whisper Base and the on-device language model on the computer, no key and no backend: a new
// mode's pickers read the models a mode without its own runs on, the on-device ones standing in for the
// backend's defaults, not the first ones listed.
TEST(ModeEditorDesktopTest, ANewModesPickersReadTheModelsItsDictationsRunOn)
{
    if (!inModeEditorDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (ModeEditorDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    const test::ReadyOnDeviceLanguageModel languageModel(fakes);
    const LocalTranscriptionModelId whisper = LocalTranscriptionModelId::whisperBase;
    fakes.localModels.setState(whisper, LocalModelInstallState::installed());
    OrvixApp app(fakes.platform());
    QQuickWindow* window = startedModeDesktop(app);
    ASSERT_NE(window, nullptr) << "the main window is not on the screen";
    test::AtSpiTestClient atspi(QCoreApplication::applicationPid());
    ASSERT_TRUE(atspi.act("push button", "Create Mode")) << atspi.tree().toStdString();
    ASSERT_TRUE(atspi.act("push button", "Other Settings")) << atspi.tree().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("voiceModelPicker")); }));

    // Each picker says what it shows in its description.
    const auto shown = [&](const char* name) {
        const std::optional<test::AccessibleNode> picker = atspi.find("combo box", QString::fromLatin1(name));
        return picker ? picker->description : QStringLiteral("<no picker>");
    };
    EXPECT_TRUE(waitUntil([&] { return shown("AI model").contains("SmolLM2 360M, on this computer (Default)"); }))
        << shown("AI model").toStdString();
    EXPECT_TRUE(waitUntil([&] { return shown("Voice model").contains(whisper.displayName() + " (Default)"); }))
        << shown("Voice model").toStdString();

    QQuickItem* picker = test::visibleQuickItemNamed(window->contentItem(), QStringLiteral("voiceModelPicker"));
    ASSERT_NE(picker, nullptr);
    // Each picker shows its whole face at every size.
    EXPECT_EQ(
        test::pickersCutShortAtEachSize(window, {QStringLiteral("aiModelPicker"), QStringLiteral("voiceModelPicker")},
            [&] { test::scrollIntoView(picker, 240); })
            .join(u'\n')
            .toStdString(),
        "");
    test::saveSizedSchemeScreenshots(app.settings(), window, QStringLiteral("create-mode-models-on-device"), [&] {
        test::scrollIntoView(picker, 240);
        ASSERT_TRUE(test::waitForLaidOutFrame(window));
    });
}
