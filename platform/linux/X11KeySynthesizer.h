#pragma once

#include "KeySynthesizer.h"

#include <QString>

#include <memory>

namespace orvix {

// Synthetic keys through the XTest extension on an X display of its own (DISPLAY unless named).
class X11KeySynthesizer final : public KeySynthesizer {
public:
    explicit X11KeySynthesizer(const QString& displayName = {});
    ~X11KeySynthesizer() override;

    bool isAvailable() override;
    bool modifiersHeld() override;
    bool send(Combination combination) override;
    bool pastesPrimarySelection() override;
    // Whether an X window holds the input focus. Under XWayland none does while a Wayland client has the
    // keyboard, as far as the compositor sets the X focus to nothing then: mutter focuses a hidden window of its
    // own instead, which this takes for a client's.
    bool focusIsClientWindow();
    // Whether the window with the input focus is a terminal's, by its class: what the paste key is for it.
    bool focusIsTerminal();

    // Whether a window class (WM_CLASS) names a terminal, whose paste key is Ctrl+Shift+V.
    static bool isTerminalWindowClass(const QString& windowClass);
    // Whether a window class names a terminal whose paste key inserts the primary selection (xterm).
    static bool isPrimaryPasteWindowClass(const QString& windowClass);

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace orvix
