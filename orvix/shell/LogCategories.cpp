#include "shell/LogCategories.h"

namespace orvix {

// Made on first use and kept for the process: a Logger owns the Qt category that log rules name.
#define ORVIX_SHELL_LOGGER(function, category)                \
    const Logger& function()                                  \
    {                                                         \
        static const Logger logger(QStringLiteral(category)); \
        return logger;                                        \
    }

ORVIX_SHELL_LOGGER(appLog, "App")
ORVIX_SHELL_LOGGER(serviceLog, "Service")
ORVIX_SHELL_LOGGER(uiLog, "UI")
ORVIX_SHELL_LOGGER(apiLog, "API")
ORVIX_SHELL_LOGGER(audioLog, "Audio")
ORVIX_SHELL_LOGGER(settingsLog, "Settings")
ORVIX_SHELL_LOGGER(authLog, "Auth")
ORVIX_SHELL_LOGGER(windowLog, "Window")
ORVIX_SHELL_LOGGER(panelNotificationConfigurationLog, "PanelNotificationConfiguration")
ORVIX_SHELL_LOGGER(panelNotificationPanelLog, "PanelNotificationPanel")
ORVIX_SHELL_LOGGER(panelNotificationViewLog, "PanelNotificationView")
ORVIX_SHELL_LOGGER(tooltipLog, "Tooltip")

#undef ORVIX_SHELL_LOGGER

} // namespace orvix
