#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class WaylandConnection;
class XkbTypingLayout;

// The keyboard layout the compositor types with: the keymap it hands every client of the seat's keyboard
// (wl_keyboard.keymap, sent again when the user changes layouts), and the active group, which it tells in the
// modifiers' state only to the client with the keyboard focus; where it has not told us, the session's own answer
// (`sessionGroup`: GNOME's input sources) stands, else none is known.
// A connection lost takes the keymap with it (none is known then) until it is made again.
class WaylandKeyboardLayout final : public QObject {
    Q_OBJECT
public:
    WaylandKeyboardLayout(WaylandConnection& connection, std::function<std::optional<quint32>()> sessionGroup = {},
        QObject* parent = nullptr);
    ~WaylandKeyboardLayout() override;

    // None until the compositor has sent a keymap XKB can read.
    std::shared_ptr<const XkbTypingLayout> layout() const;

    struct Keyboard;

private:
    void bind(WaylandConnection& connection);

    std::unique_ptr<Keyboard> m_keyboard;
};

} // namespace orvix
