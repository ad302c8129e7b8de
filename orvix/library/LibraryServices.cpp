#include "library/LibraryServices.h"

#include "shell/AppConfig.h"
#include "shell/ShellServices.h"
#include "store/ModelContainer.h"

#include <QCoreApplication>

namespace orvix {

LibraryServices::LibraryServices(const Platform& platform, ShellServices& shell, const Configuration& configuration)
    : errors([&panels = shell.panelNotifications](
                 const QString& title, const QString& message) { panels.showError(title, message); })
    , saver(platform.modelContainer.get().mainContext(), errors)
    , feedback(feedbackSession, configuration.feedback)
    , settings({.settings = platform.settings,
          .input = platform.globalInput,
          .grabber = platform.keyboardGrabber,
          .toasts = shell.toasts,
          .launchAtLogin = platform.launchAtLogin,
          .updater = platform.updater,
          .feedback = feedback,
          .urlOpener = platform.urlOpener,
          .inputDevices = shell.inputDevices,
          .appVersion = QCoreApplication::applicationVersion(),
          .documentationHost = AppConfig::documentationHost()})
{
}

} // namespace orvix
