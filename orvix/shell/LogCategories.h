#pragma once

#include "logging/AppLogger.h"

// The application's log categories, under the application's identifier ("com.brentavox.orvix.App" …),
// so that QT_LOGGING_RULES can switch each on or off. They are Loggers, so what they write is redacted.
namespace orvix {
const Logger& appLog();
const Logger& serviceLog();
const Logger& uiLog();
const Logger& apiLog();
const Logger& audioLog();
const Logger& settingsLog();
const Logger& authLog();
const Logger& windowLog();
const Logger& panelNotificationConfigurationLog();
const Logger& panelNotificationPanelLog();
const Logger& panelNotificationViewLog();
const Logger& tooltipLog();
} // namespace orvix
