#pragma once

#include "shortcuts/GlobalShortcutManager.h"
#include "shortcuts/MiddleClickManager.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

class GlobalInputEvents;
class KeyboardGrabber;
class ToastManager;

// What the shortcut recorders work with: the session's keys and buttons, the keyboard grab that keeps a
// recorded chord from every other application, the triggers they suspend while they listen, and the toasts
// that say why a chord was refused. One for the application; every recorder control is handed it.
class ShortcutRecording : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
public:
    struct Services {
        GlobalInputEvents& input;
        KeyboardGrabber& grabber;
        ToastManager& toasts;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    explicit ShortcutRecording(Services services, QObject* parent = nullptr);

    // The triggers are made after the screens' assembly; nothing is suspended until they are set.
    void setShortcutManager(GlobalShortcutManager* manager) { m_shortcuts = manager; }
    void setMouseShortcutManager(MiddleClickManager* manager) { m_mouse = manager; }

    GlobalInputEvents& input() const { return m_services.input; }
    KeyboardGrabber& grabber() const { return m_services.grabber; }
    ToastManager& toasts() const { return m_services.toasts; }
    QDateTime now() const { return m_services.now(); }
    GlobalShortcutManager* shortcutManager() const { return m_shortcuts; }
    MiddleClickManager* mouseShortcutManager() const { return m_mouse; }

private:
    Services m_services;
    QPointer<GlobalShortcutManager> m_shortcuts;
    QPointer<MiddleClickManager> m_mouse;
};

} // namespace orvix
