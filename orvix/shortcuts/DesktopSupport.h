#pragma once

#include "KeyboardConsent.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace orvix {

// What the running session lets Orvix do with the shortcut, the paste into other applications and the floating
// panels, and what the user can do for the rest: told on the Shortcuts page, so that nothing fails in silence.
struct DesktopSupport {
    enum class Status { works, needsSetup, unavailable };
    struct Facility {
        // "shortcut", "paste" or "panels".
        QString id;
        QString title;
        Status status = Status::works;
        QString advice;
        bool operator==(const Facility&) const = default;
    };
    // What the executable found at start.
    struct Facts {
        bool wayland = false;
        // XDG_CURRENT_DESKTOP as the session gives it ("sway", "GNOME", "ubuntu:GNOME", "KDE"…).
        QString currentDesktop;
        // The compositor's clipboard without the focus and its virtual keyboard.
        bool dataControl = false;
        bool virtualKeyboard = false;
        // Without a virtual keyboard, the paste keys go through the desktop portal's remote desktop, which asks
        // the user once (GNOME, KDE).
        bool remoteDesktopKeys = false;
        // XWayland runs, so our panels are X windows that never take the keyboard.
        bool xwayland = false;
        // The executable the compositor's key binding runs.
        QString executable = QStringLiteral("orvix");
    };

    // "X11", or "Wayland" with the desktop's name.
    QString session;
    QList<Facility> facilities;
    // The lines for the desktop's own key binding, and where they go; empty where the shortcut is built in.
    QString bindings;
    QString bindingsPlace;
    // The paste goes through the remote desktop portal's consent, typing the text where no clipboard of ours
    // reaches other applications.
    bool pasteNeedsConsent = false;
    bool pasteTypesText = false;
    bool operator==(const DesktopSupport&) const = default;

    static DesktopSupport describe(const Facts& facts);
    // The paste as the desktop's answer to the consent has it now: granted, refused, the session ended, or no
    // portal. Unchanged where the paste needs no consent.
    DesktopSupport withKeyboardConsent(KeyboardConsent::State consent) const;
    // As QML reads it: "session", "bindings", "bindingsPlace" and "facilities" (maps of "id", "title", "status"
    // — "works", "needsSetup", "unavailable" — and "advice").
    QVariantMap toVariantMap() const;
};

} // namespace orvix
