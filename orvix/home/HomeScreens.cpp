#include "home/HomeScreens.h"

namespace orvix {

HomeScreens::HomeScreens(Dependencies dependencies)
    : retranscriber({.perform = std::move(dependencies.retranscribe),
        .runCompletionCommand = std::move(dependencies.runCompletionCommand),
        .saver = dependencies.saver,
        .appState = dependencies.appState,
        .navigator = dependencies.navigator})
    , retranscription(dependencies.context, retranscriber)
    , vocabulary(dependencies.context, dependencies.saver)
    , home({.context = dependencies.context,
          .saver = dependencies.saver,
          .settings = dependencies.settings,
          .appState = dependencies.appState,
          .navigator = dependencies.navigator,
          .toasts = dependencies.toasts,
          .pasteboard = dependencies.pasteboard,
          .retranscriber = retranscriber,
          .activeMode = std::move(dependencies.activeMode),
          .activateMode = std::move(dependencies.activateMode),
          .removeTranscriptFile = std::move(dependencies.removeTranscriptFile),
          .chooseFolder = std::move(dependencies.chooseFolder),
          .permissions = dependencies.permissions,
          .processingActivity = std::move(dependencies.processingActivity)})
{
}

} // namespace orvix
