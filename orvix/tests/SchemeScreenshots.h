#pragma once

#include "LaidOutFrame.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace orvix::test {

// Saves the window as `<name>-light.png` and `<name>-dark.png` in ORVIX_SCREENSHOT_DIR (nothing when it is not
// set), the user's scheme switched for each and put back to the desktop's afterwards.
inline void saveSchemeScreenshots(Settings& settings, QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        settings.setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        waitForSignal(drawn);
        // The colours' transitions end before the picture is taken.
        QTest::qWait(400);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
    }
    settings.setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// The same at each window size the screens are laid out for, as `<name>-<width>x<height>-<scheme>.png`; `reveal`
// brings what is pictured into view at each size. The window gets its size back afterwards.
inline void saveSizedSchemeScreenshots(
    Settings& settings, QQuickWindow* window, const QString& name, const std::function<void()>& reveal = {})
{
    if (qEnvironmentVariable("ORVIX_SCREENSHOT_DIR").isEmpty())
        return;
    const QSize before = window->size();
    for (const QSize size : {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)}) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        // Laid out at the new size first: a scroll view's room, which `reveal` reads, follows the window's.
        ASSERT_TRUE(waitForLaidOutFrame(window));
        if (reveal)
            reveal();
        saveSchemeScreenshots(
            settings, window, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
    window->resize(before);
}

} // namespace orvix::test
