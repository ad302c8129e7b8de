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
{
}

} // namespace orvix
