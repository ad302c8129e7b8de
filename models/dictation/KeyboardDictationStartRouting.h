#pragma once

#include "dictation/DictationState.h"

namespace orvix {

// How the keyboard companion asks for a dictation start: in the background,
// then watching the shared state acknowledge it, or through the start link.
enum class KeyboardDictationStartRoute { background, deepLink };

namespace KeyboardDictationStartRouting {

// The link is needed only when the keyboard is not hosted by the app and no
// standby session can take the request.
constexpr KeyboardDictationStartRoute preferredRoute(bool isMainAppHost, bool standbyUsable)
{
    return isMainAppHost || standbyUsable ? KeyboardDictationStartRoute::background
                                          : KeyboardDictationStartRoute::deepLink;
}

// A background request acknowledged with the state still idle did not start
// anything; an error state is an answer and asks for no second attempt.
constexpr bool requiresDeepLinkFallback(DictationState afterAcknowledgedState)
{
    return afterAcknowledgedState == DictationState::idle;
}

} // namespace KeyboardDictationStartRouting

} // namespace orvix
