#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct wl_display;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace orvix {

// A Wayland connection of the application's own (not Qt's, which may be on X11 through XWayland), with the
// globals the clipboard and the synthetic keys need. Its events are read on the main thread as they come, never
// waited for there, except the round trips at the start, which only the compositor answers.
class WaylandConnection final : public QObject {
    Q_OBJECT
public:
    // WAYLAND_DISPLAY unless named; isConnected() is false when no compositor answers.
    explicit WaylandConnection(const QString& displayName = {}, QObject* parent = nullptr);
    ~WaylandConnection() override;

    bool isConnected() const;
    wl_display* display() const;
    // The first seat, or nothing.
    wl_seat* seat() const;
    // Offered by wlroots compositors (sway, Hyprland, labwc…); nothing elsewhere.
    zwlr_data_control_manager_v1* dataControlManager() const;
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager() const;
    // The application id of the activated toplevel window (zwlr_foreign_toplevel_manager_v1), as of the events
    // read so far; nothing when the compositor does not tell or no window is activated. For an X client's window
    // it is its window class.
    QString activatedApplicationId() const;
    // The activated toplevel window as a number of its own while it lives (apart from every X window id), or 0.
    quint64 activatedWindow() const;
    // Whether the compositor offers the foreign toplevels, which name the activated window (wlroots compositors).
    bool offersForeignToplevels() const;

    // Sends what is queued and reads what has come, without waiting. Never from inside a listener: reading there
    // hands the listeners events out of their order (the later ones first, inside the handling of the earlier).
    void flush();
    // Sends what is queued and nothing more: what a listener may call.
    void sendRequests();
    // Waits until the compositor has handled every request sent so far (for tests and start-up).
    bool roundTrip();
    // Waits until the compositor has handled every request sent so far, handing no event to any listener
    // meanwhile (what has come stays queued for the next read): false when the connection failed.
    bool roundTripQuietly();
    // After a loss, connects again when the compositor is still there (same display); true when connected.
    bool reconnect();

    // The globals as bound; defined in the source, which alone includes the protocols.
    struct Globals;

signals:
    // The compositor went away or refused a request: every object of the connection is gone. Told once per
    // connection; whoever made objects on it destroys them here, before a reconnection ends the display.
    void lost();
    // Another toplevel window was activated, or the activated one changed its application id.
    void activationChanged();
    // Connected again after a loss, with the globals anew.
    void reconnected();

private:
    void readEvents();
    bool connectTo(const QString& displayName);
    void noteLoss();

    QString m_displayName;
    std::unique_ptr<Globals> m_globals;
};

} // namespace orvix
