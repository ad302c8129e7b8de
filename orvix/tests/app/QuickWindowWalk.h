#pragma once

// A user's hands on the real main window: the keys by XTest, Tab from control to control with each one met in
// view, and the pointer's click on an item where the screen shows it. For tests whose desktop has its
// accessibility off, where no accessibility-bus client can find the controls.
#include "LaidOutFrame.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainWindowCoordinator.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QScreen>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace orvix::test {

// One press and release of a key, by its X keysym name ("Tab", "Return").
inline bool pressKey(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

// The window drawn in both schemes into ORVIX_SCREENSHOT_DIR, when it is set, as
// `<name>-<width>x<height>-<scheme>.png` after the screen's size; `settleMs` more for a step still sliding in.
inline void screenshotInBothSchemes(OrvixApp& app, QQuickWindow* window, const QString& name, int settleMs = 0)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    for (const char* scheme : {"light", "dark"}) {
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        // Two frames: the symbols' images are drawn a frame after the colours change.
        waitForLaidOutFrame(window);
        waitForLaidOutFrame(window);
        if (settleMs > 0)
            QTest::qWait(settleMs);
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                                        .arg(name)
                                                                        .arg(screen.width())
                                                                        .arg(screen.height())
                                                                        .arg(QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

struct QuickWindowWalk {
    QQuickWindow* window = nullptr;

    // The application's main window once it is shown, given the keyboard as a click on it would.
    void attachMainWindow(OrvixApp& app)
    {
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    }

    QQuickItem* item(const QString& name) const { return visibleQuickItemNamed(window->contentItem(), name); }

    // The onboarding's step on screen once it has slid in.
    void settle(const QString& stepItem) const
    {
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* loader = item(QStringLiteral("onboardingStep"));
            return item(stepItem) && loader && loader->x() == 0 && loader->opacity() == 1;
        })) << stepItem.toStdString();
    }

    // The item with the keyboard focus lies whole inside the window.
    ::testing::AssertionResult focusInView() const
    {
        QQuickItem* focused = window->activeFocusItem();
        if (!focused)
            return ::testing::AssertionFailure() << "nothing has the focus";
        const QRectF shown = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        const QRectF visible(0, 0, window->width(), window->height());
        if (!visible.contains(shown))
            return ::testing::AssertionFailure()
                << focused->objectName().toStdString() << " at " << shown.y() << "+" << shown.height()
                << " outside the window of height " << window->height();
        return ::testing::AssertionSuccess();
    }

    // The focused item in view once the window's layouts have followed its last change of size (a window
    // manager's frame shrinks it after it showed, and the page is laid out again in the frames after): measured
    // after each drawn frame until it is in view, or stays out.
    ::testing::AssertionResult focusInViewOnceDrawn() const
    {
        ::testing::AssertionResult inView = ::testing::AssertionFailure();
        waitUntil([&] {
            handlePostedEvents();
            waitForLaidOutFrame(window);
            inView = focusInView();
            return bool(inView);
        });
        return inView;
    }

    // Tab until the named control has the keyboard focus, each control met on the way in view.
    ::testing::AssertionResult tabTo(const QString& name) const
    {
        for (int press = 0; press < 30; ++press) {
            QQuickItem* focused = window->activeFocusItem();
            if (focused && focused->objectName() == name)
                return focusInViewOnceDrawn();
            if (!pressKey(QStringLiteral("Tab")))
                return ::testing::AssertionFailure() << "XTest is missing";
            if (!waitUntil([&] { return window->activeFocusItem() != focused; }))
                return ::testing::AssertionFailure()
                    << "Tab moved nothing from " << (focused ? focused->objectName().toStdString() : "");
            if (::testing::AssertionResult inView = focusInViewOnceDrawn(); !inView)
                return inView;
        }
        return ::testing::AssertionFailure() << "Tab never reached " << name.toStdString();
    }

    // The pointer moved onto the middle of the named item, once it is shown and has stopped moving (a screen that
    // slides in), and its first button clicked there.
    ::testing::AssertionResult click(const QString& name) const
    {
        QQuickItem* target = nullptr;
        const auto middle
            = [&] { return target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint(); };
        QPoint at;
        const bool settled = waitUntil([&] {
            if (!(target = item(name)) || target->width() <= 0 || !target->isEnabled())
                return false;
            at = middle();
            return waitForLaidOutFrame(window) && (target = item(name)) && middle() == at;
        });
        if (!settled)
            return ::testing::AssertionFailure() << "no enabled " << name.toStdString() << " at rest on screen";
        if (!x11MovePointer(at.x(), at.y()) || !x11SetButtonDown(1, true) || !x11SetButtonDown(1, false))
            return ::testing::AssertionFailure() << "XTest is missing";
        return ::testing::AssertionSuccess();
    }
};

} // namespace orvix::test
