#include "shell/LogCategories.h"

namespace orvix {
Q_LOGGING_CATEGORY(lcApp, "orvix.App")
Q_LOGGING_CATEGORY(lcService, "orvix.Service")
Q_LOGGING_CATEGORY(lcUI, "orvix.UI")
Q_LOGGING_CATEGORY(lcAPI, "orvix.API")
Q_LOGGING_CATEGORY(lcAudio, "orvix.Audio")
Q_LOGGING_CATEGORY(lcSettings, "orvix.Settings")
Q_LOGGING_CATEGORY(lcAuth, "orvix.Auth")
Q_LOGGING_CATEGORY(lcWindow, "orvix.Window")
Q_LOGGING_CATEGORY(lcPanelNotificationPanel, "orvix.PanelNotificationPanel")
Q_LOGGING_CATEGORY(lcTooltip, "orvix.Tooltip")
} // namespace orvix
