#pragma once

#include "GlobalInputEvents.h"
#include "SyntheticKeyEchoes.h"

#include <QAbstractNativeEventFilter>

#include <memory>

namespace orvix {

// The session's keys and extra mouse buttons on X11, through Qt's own connection to the display: XInput2
// raw events on the root window are the one source of what is seen (every application's keys, lone
// modifiers included, grabbed or not), and xcb_grab_key takes the claimed combinations away from the
// other applications. Under Wayland, or without the XInput2 extension, it is unavailable and does nothing.
class X11GlobalInputEvents final : public GlobalInputEvents, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11GlobalInputEvents(QObject* parent = nullptr);
    ~X11GlobalInputEvents() override;

    bool isAvailable() const override;
    void start() override;
    void stop() override;
    QList<GrabbedKey> setGrabbedKeys(const QList<GrabbedKey>& keys) override;
    bool isHeldElsewhere(const GrabbedKey& key) override;
    // Our own synthetic keys, told by the synthesizers that send them: heard here, they are no key of the user's
    // and are not reported.
    void setOwnKeys(SyntheticKeyEchoes* echoes) { m_ownKeys = echoes; }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool isOwnKey(quint32 keysym, bool down);

    struct Connection;
    std::unique_ptr<Connection> m_x;
    bool m_running = false;
    QList<GrabbedKey> m_grabbed;
    SyntheticKeyEchoes* m_ownKeys = nullptr;
};

} // namespace orvix
