// The pill against a real X server and window manager: while another application's text field has the
// keyboard, the pill shows, expands under the pointer, opens its mode list, is clicked and follows the
// dictation, and every key typed meanwhile still reaches that field. Runs in a desktop session of its own
// (see the test "MiniRecorderFocusDesktopTest.InAPrivateDesktop"), where no other test's window takes the focus.
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "TextFieldFixtureProcess.h"
#include "X11KeyboardGrabber.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "panels/FloatingPanel.h"
#include "recorder/MiniRecorderWindowManager.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "recorder/QmlRecorderPanel.h"
#include "recorder/RecorderTimers.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool inPillFocusDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_PILL_FOCUS_DESKTOP");
}

// A key typed as by the user, and the field's text that must follow.
bool typeIntoField(test::TextFieldFixtureProcess& field, const QString& keysym, const QString& expected)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false) && field.waitForText(expected);
}

bool clickAt(QPoint point)
{
    return x11MovePointer(point.x(), point.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false);
}

QQuickWindow* focusTestPill(OrvixApp& app)
{
    auto* panel = dynamic_cast<QmlRecorderPanel*>(app.miniRecorder()->panel());
    return panel ? panel->window() : nullptr;
}

// The mode button the pill shows now (the resting and the recording content each have one).
QQuickItem* visibleModeButton(QQuickWindow* pill)
{
    const QList<QQuickItem*> buttons = pill->findChildren<QQuickItem*>(QStringLiteral("miniRecorderModeButton"));
    for (QQuickItem* button : buttons) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

// The application on the real screens, started as at login: no main window comes forward.
// The recorder's waits on Qt's timers, but for those of `held`, which wait until the test moves `held` on: a loaded
// machine can spend all of the cancel confirmation's 4 seconds before its bubble is checked.
class HoldingScheduler final : public DelayScheduler {
public:
    explicit HoldingScheduler(std::chrono::milliseconds held) : m_held(held) { }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override
    {
        if (delay == m_held)
            heldBack.after(delay, context, std::move(work));
        else
            m_timers.after(delay, context, std::move(work));
    }
    ManualDelayScheduler heldBack;

private:
    std::chrono::milliseconds m_held;
    TimerDelayScheduler m_timers;
};

struct PillDesktopApp {
    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    std::unique_ptr<OrvixApp> app;

    // With `keyboard`, the desktop's own keyboard grab instead of the fake; with `recorderScheduler`, the
    // recorder's waits go through it.
    explicit PillDesktopApp(KeyboardGrabber* keyboard = nullptr, DelayScheduler* recorderScheduler = nullptr)
    {
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.recorderScheduler = recorderScheduler;
        if (keyboard)
            platform.keyboardGrabber = *keyboard;
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->appState()->beginMainWindowActivationSuppression(false);
        app->start();
    }
    // The pill once it is on the screen, or none.
    QQuickWindow* exposedPill()
    {
        QQuickWindow* pill = nullptr;
        const bool shown = waitUntil([&] {
            pill = focusTestPill(*app);
            return pill && pill->isExposed();
        });
        return shown ? pill : nullptr;
    }
};

QPoint centreOnScreen(QQuickItem* item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

TEST(MiniRecorderFocusDesktopTest, TheFocusedFieldKeepsTheKeyboardWhateverThePillDoes)
{
    if (!inPillFocusDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MiniRecorderFocusDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    // The window manager decides who gets the focus when a window maps or is clicked.
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(qEnvironmentVariable("DISPLAY"))) << windowManager.failure.toStdString();
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.start());
    ASSERT_TRUE(typeIntoField(field, "a", "fixturea"));

    // Started as at login: the field keeps the keyboard.
    PillDesktopApp launched;
    OrvixApp& app = *launched.app;
    QQuickWindow* pill = launched.exposedPill();
    ASSERT_NE(pill, nullptr);
    ASSERT_TRUE(typeIntoField(field, "b", "fixtureab"));

    // The pointer expands the pill; a click on its mode button opens the list of modes.
    ASSERT_TRUE(x11MovePointer(pill->geometry().center().x(), pill->geometry().center().y()));
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(150, 36); }));
    ASSERT_TRUE(typeIntoField(field, "c", "fixtureabc"));
    QQuickItem* modeButton = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (modeButton = visibleModeButton(pill)) != nullptr; }))
        << pill->findChildren<QQuickItem*>(QStringLiteral("miniRecorderModeButton")).size();
    ASSERT_TRUE(clickAt(centreOnScreen(modeButton)));
    ASSERT_TRUE(waitUntil([&] { return app.miniRecorderModel()->showModeSelector(); }));
    QWindow* modeList = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->objectName() == QStringLiteral("modeDropdown"))
                modeList = window;
        }
        return modeList && modeList->isExposed();
    }));
    // The screenshots of the list over the screen in both schemes, when asked for.
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            auto* quickList = qobject_cast<QQuickWindow*>(modeList);
            ASSERT_NE(quickList, nullptr);
            app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            test::waitForLaidOutFrame(quickList);
            const QRect area = modeList->geometry().united(pill->geometry()).adjusted(-20, -20, 20, 20);
            EXPECT_TRUE(
                modeList->screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QDir(folder).filePath(QStringLiteral("mode-list-%1.png").arg(QLatin1String(scheme)))));
        }
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }
    ASSERT_TRUE(typeIntoField(field, "d", "fixtureabcd"));
    ASSERT_TRUE(clickAt(centreOnScreen(modeButton)));
    ASSERT_TRUE(waitUntil([&] { return !app.miniRecorderModel()->showModeSelector(); }));

    // Recording: the pill grows and a click on it changes nothing; then transcribing and back at rest.
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(270, 36); }));
    ASSERT_TRUE(clickAt(pill->geometry().center()));
    ASSERT_TRUE(typeIntoField(field, "e", "fixtureabcde"));
    orchestrator.setState(DictationState::transcribing);
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(100, 32); }));
    ASSERT_TRUE(typeIntoField(field, "f", "fixtureabcdef"));
    orchestrator.setState(DictationState::idle);
    ASSERT_TRUE(x11MovePointer(0, 0));
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(38, 10); }));
    ASSERT_TRUE(typeIntoField(field, "g", "fixtureabcdefg"));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << "a window of the application took the focus";

    // The keyboard's request opens a list that may take the keys; Escape closes it.
    app.miniRecorderModel()->showKeyboardModeSelector();
    QPointer<QWindow> keyboardList;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->objectName() == QStringLiteral("modeDropdown") && window->isVisible())
                keyboardList = window;
        }
        return keyboardList && keyboardList->isExposed();
    }));
    // It holds the keys without the focus, mapped so that the window manager does not focus it either.
    auto* keyboardPanel = qobject_cast<FloatingPanel*>(keyboardList.data());
    ASSERT_NE(keyboardPanel, nullptr);
    EXPECT_TRUE(keyboardPanel->holdsKeys());
    EXPECT_TRUE(keyboardList->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QGuiApplication::sendEvent(keyboardList, &escape);
    ASSERT_TRUE(waitUntil([&] { return !app.miniRecorderModel()->showModeSelector(); }));
    EXPECT_FALSE(app.miniRecorderModel()->isKeyboardTriggered());
}

namespace {

QQuickWindow* shownModeList()
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->objectName() == QStringLiteral("modeDropdown") && window->isVisible() && window->isExposed())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

bool pressKey(const QString& keysym)
{
    return x11SetKeyDown(keysym, true) && x11SetKeyDown(keysym, false);
}

// Each window Qt gave the keyboard focus to, in turn, for the failures to say.
class FocusHistory {
public:
    FocusHistory()
    {
        m_clock.start();
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &m_context, [this](QWindow* window) {
            const QString name = window ? QStringLiteral("%1 (%2)").arg(
                                     window->objectName(), QString::fromLatin1(window->metaObject()->className()))
                                        : QStringLiteral("none");
            m_changes << QStringLiteral("%1 at %2 ms").arg(name).arg(m_clock.elapsed());
        });
    }
    std::string describe() const
    {
        return "focus changes: " + (m_changes.isEmpty() ? QStringLiteral("none") : m_changes.join(", ")).toStdString();
    }

private:
    QObject m_context;
    QElapsedTimer m_clock;
    QStringList m_changes;
};

} // namespace

TEST(MiniRecorderFocusDesktopTest, TheKeyboardsModeListTakesArrowsAndReturnWhileTheFieldKeepsTheFocus)
{
    if (!inPillFocusDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MiniRecorderFocusDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(qEnvironmentVariable("DISPLAY"))) << windowManager.failure.toStdString();
    test::TextFieldFixtureProcess field;
    ASSERT_TRUE(field.start());
    ASSERT_TRUE(typeIntoField(field, "a", "fixturea"));
    X11KeyboardGrabber keyboard;
    FocusHistory focus;
    PillDesktopApp launched(&keyboard);
    OrvixApp& app = *launched.app;
    ASSERT_NE(launched.exposedPill(), nullptr);
    ASSERT_TRUE(typeIntoField(field, "b", "fixtureab"));
    MiniRecorderWindowModel& pill = *app.miniRecorderModel();
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    const QList<MiniRecorderWindowModel::Mode> modes = pill.orderedModes();
    ASSERT_GE(modes.size(), 2);

    // Opened by the keyboard's request: the list is as high as its rows and takes the arrows and Return,
    // while the field keeps the focus.
    pill.showKeyboardModeSelector();
    QQuickWindow* list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (list = shownModeList()) != nullptr; }));
    EXPECT_EQ(list->height(), qRound(MiniRecorderWindowModel::dropdownHeight(pill.dropdownModes().size())));
    const int start = pill.selectedModeIndex();
    const int target = start + 1 < modes.size() ? start + 1 : start - 1;
    const QString targetKey = start + 1 < modes.size() ? QStringLiteral("Down") : QStringLiteral("Up");
    ASSERT_TRUE(pressKey(targetKey));
    ASSERT_TRUE(waitUntil([&] { return pill.selectedModeIndex() == target; })) << pill.selectedModeIndex();
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr)
        << "the list took the focus to get the keys; " << focus.describe();
    // A letter meanwhile is the list's too, and goes nowhere.
    ASSERT_TRUE(pressKey(QStringLiteral("x")));
    ASSERT_TRUE(pressKey(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] {
        return orchestrator.activeTranscriptionMode()
            && orchestrator.activeTranscriptionMode()->id() == modes[target]->id();
    })) << "the mode chosen by the keys became the active one";
    ASSERT_TRUE(waitUntil([&] { return !pill.showModeSelector() && shownModeList() == nullptr; }));
    EXPECT_FALSE(pill.isKeyboardTriggered());
    // The next key reaches the field, and neither the letter nor Return did before it.
    ASSERT_TRUE(typeIntoField(field, "c", "fixtureabc"));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr)
        << "a window of the application took the focus; " << focus.describe();

    // Escape by the keyboard closes it the same way and keeps the mode.
    pill.showKeyboardModeSelector();
    ASSERT_TRUE(waitUntil([&] { return shownModeList() != nullptr; }));
    ASSERT_TRUE(pressKey(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return !pill.showModeSelector() && shownModeList() == nullptr; }));
    EXPECT_EQ(orchestrator.activeTranscriptionMode()->id(), modes[target]->id());
    ASSERT_TRUE(typeIntoField(field, "d", "fixtureabcd"));
    EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << focus.describe();
}

namespace {

// The screen as the user sees it around the pill, its bubbles included.
void saveScreenAround(QQuickWindow* pill, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QRect area = pill->geometry().adjusted(-70, -20, 70, 60);
    EXPECT_TRUE(pill->screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(QDir(folder).filePath(name)));
}

} // namespace

TEST(MiniRecorderFocusDesktopTest, TheMicrophoneAnswersThePointerAndTheCancelConfirmationHangsUnderItsButton)
{
    if (!inPillFocusDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (MiniRecorderFocusDesktopTest.InAPrivateDesktop)";
    // The confirmation stays until the test hides it.
    HoldingScheduler recorderWaits(recorderSeconds(MiniRecorderWindowManager::cancelConfirmationTimeout));
    PillDesktopApp launched(nullptr, &recorderWaits);
    OrvixApp& app = *launched.app;
    QQuickWindow* pill = launched.exposedPill();
    ASSERT_NE(pill, nullptr);

    // The pointer on the pill's edge expands it; the microphone in its middle is not lit yet. The window takes
    // its expanded size at once, and the capsule grows within it: the microphone is where it stays once the
    // capsule fills the window.
    ASSERT_TRUE(x11MovePointer(pill->geometry().center().x(), pill->geometry().center().y()));
    const auto* pillCapsule = pill->findChild<QQuickItem*>(QStringLiteral("miniRecorderCapsule"));
    ASSERT_NE(pillCapsule, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return pill->size() == QSize(150, 36) && !app.miniRecorder()->isAnimating()
            && QRectF(pillCapsule->position(), pillCapsule->size()) == QRectF(0, 0, 150, 36);
    }));
    ASSERT_TRUE(x11MovePointer(pill->geometry().left() + 4, pill->geometry().center().y()));
    QQuickItem* mic = pill->findChild<QQuickItem*>(QStringLiteral("miniRecorderMicButton"));
    ASSERT_NE(mic, nullptr);
    QQuickItem* capsule = mic->findChild<QQuickItem*>(QStringLiteral("miniRecorderMicCapsule"));
    ASSERT_NE(capsule, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !app.miniRecorderModel()->isMicHovering() && capsule->scale() == 1.0; }));
    const QRect micArea = QRectF(mic->mapToScene(QPointF(0, 0)), mic->size()).toAlignedRect();
    const QImage before = pill->grabWindow().copy(micArea);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(mic)->role(), QAccessible::Button);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(mic)->text(QAccessible::Name), "Start dictating");

    // Over the microphone: it lights, its border thickens and it grows a little, once its spring has settled.
    const QPoint micCentre = mic->mapToGlobal(QPointF(mic->width() / 2, mic->height() / 2)).toPoint();
    ASSERT_TRUE(x11MovePointer(micCentre.x(), micCentre.y()));
    ASSERT_TRUE(waitUntil([&] { return app.miniRecorderModel()->isMicHovering() && capsule->scale() == 1.02; }));
    EXPECT_EQ(app.miniRecorderModel()->micButtonLook().borderWidth, 1.3);
    EXPECT_NE(pill->grabWindow().copy(micArea), before);
    saveScreenAround(pill, "mini-recorder-mic-hovered.png");

    // Recording, with the cancel shortcut pressed once: the confirmation is a bubble 10 points under the
    // cancel button, centred on it, that the pointer passes through.
    DictationOrchestrator& orchestrator = app.dictation().orchestrator;
    orchestrator.setState(DictationState::recording);
    // The window takes its recording size at once; the microphone's hover ends when the pill's items have
    // changed, a few turns of the event loop later (its exit is queued).
    ASSERT_TRUE(waitUntil([&] { return pill->size() == QSize(270, 36); }));
    EXPECT_TRUE(waitUntil([&] { return !app.miniRecorderModel()->isMicHovering(); }));
    app.miniRecorder()->showCancelConfirmation();
    QWindow* bubble = nullptr;
    QString seenWhileShown = QStringLiteral("never shown");
    QQuickItem* cancel = pill->findChild<QQuickItem*>(QStringLiteral("miniRecorderCancelButton"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(cancel)->text(QAccessible::Name), "Cancel");
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (window->objectName() == QStringLiteral("miniRecorderCancelConfirmation"))
                bubble = window;
        }
        if (!bubble || !bubble->isExposed())
            return false;
        const QPointF bottomCentre = cancel->mapToGlobal(QPointF(cancel->width() / 2, cancel->height()));
        seenWhileShown = QStringLiteral("%1,%2 %3x%4 under %5,%6")
                             .arg(bubble->geometry().x())
                             .arg(bubble->geometry().y())
                             .arg(bubble->width())
                             .arg(bubble->height())
                             .arg(bottomCentre.x())
                             .arg(bottomCentre.y());
        return qAbs(bubble->geometry().center().x() - bottomCentre.x()) <= 1
            && bubble->geometry().top() == qRound(bottomCentre.y()) + 10;
    })) << "bubble "
        << (bubble ? bubble->geometry().x() : -1) << "," << (bubble ? bubble->geometry().y() : -1)
        << (bubble && bubble->isExposed() ? " exposed" : " not exposed")
        << (bubble && bubble->isVisible() ? " visible" : "") << "; button's bottom centre "
        << cancel->mapToGlobal(QPointF(cancel->width() / 2, cancel->height())).x() << ","
        << cancel->mapToGlobal(QPointF(cancel->width() / 2, cancel->height())).y() << "; pill " << pill->geometry().x()
        << "," << pill->geometry().y() << " " << pill->geometry().width() << "x" << pill->geometry().height()
        << "; confirmation " << (app.miniRecorder()->isCancelConfirmationVisible() ? "shown" : "hidden")
        << "; last seen while shown " << qPrintable(seenWhileShown);
    EXPECT_TRUE(bubble->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(bubble->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    auto* bubbleText = bubble->findChild<QQuickItem*>(QStringLiteral("miniRecorderCancelConfirmationText"));
    ASSERT_NE(bubbleText, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bubbleText)->text(QAccessible::Name), "Press again to cancel");
    saveScreenAround(pill, "mini-recorder-cancel-confirmation.png");

    // Gone with the confirmation.
    app.miniRecorder()->hideCancelConfirmation();
    ASSERT_TRUE(waitUntil([&] { return !bubble->isVisible(); }));
    orchestrator.setState(DictationState::idle);
}
