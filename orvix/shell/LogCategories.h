#pragma once

#include <QLoggingCategory>

// The application's ten log categories, under the application's identifier ("orvix.App" …), so that
// QT_LOGGING_RULES can switch each on or off.
namespace orvix {
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcService)
Q_DECLARE_LOGGING_CATEGORY(lcUI)
Q_DECLARE_LOGGING_CATEGORY(lcAPI)
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcAuth)
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
Q_DECLARE_LOGGING_CATEGORY(lcPanelNotificationPanel)
Q_DECLARE_LOGGING_CATEGORY(lcTooltip)
} // namespace orvix
