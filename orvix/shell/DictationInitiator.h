#pragma once

#include <QString>

namespace orvix {

// Who starts or stops a dictation.
enum class DictationInitiator { app, iOSKeyboard, shortcut, widget, controlCenter, liveActivity };

// The name the dictation's start log writes for an initiator ("keyboard" for the keyboard's links).
inline QString logName(DictationInitiator initiator)
{
    switch (initiator) {
    case DictationInitiator::app:
        return QStringLiteral("app");
    case DictationInitiator::iOSKeyboard:
        return QStringLiteral("keyboard");
    case DictationInitiator::shortcut:
        return QStringLiteral("shortcut");
    case DictationInitiator::widget:
        return QStringLiteral("widget");
    case DictationInitiator::controlCenter:
        return QStringLiteral("controlCenter");
    case DictationInitiator::liveActivity:
        return QStringLiteral("liveActivity");
    }
    return {};
}

} // namespace orvix
