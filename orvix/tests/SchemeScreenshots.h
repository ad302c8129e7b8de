#pragma once

#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QDir>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace orvix::test
