#pragma once

#include "panels/FloatingPanel.h"

#include <QGuiApplication>
#include <QLatin1String>
#include <QWindow>

namespace orvix::test {

// The pill's mode list while its panel is up (as a window or on a layer surface), none otherwise.
inline FloatingPanel* shownModeList()
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        auto* panel = qobject_cast<FloatingPanel*>(window);
        if (panel && panel->objectName() == QLatin1String("modeDropdown") && panel->isShown())
            return panel;
    }
    return nullptr;
}

} // namespace orvix::test
