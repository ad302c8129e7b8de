#pragma once

#include "FocusedWindowSource.h"
#include "KeyboardConsent.h"
#include "ShortcutsConsent.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace orvix {

// What the running session lets Orvix do with the shortcut, the paste into other applications and the floating
// panels, and what the user can do for the rest: told on the Shortcuts page, so that nothing fails in silence.
struct DesktopSupport {
    enum class Status { works, needsSetup, unavailable };
    struct Facility {
        // "shortcut", "paste", "panels" or "applications" (which application is in front, for the modes).
        QString id;
        QString title;
        Status status = Status::works;
        QString advice;
        // The desktop can be asked again for a consent the user refused ("Ask Again"), and the desktop's own
        // dialog changes the shortcut's key ("Change Shortcut").
        bool askAgain = false;
        bool change = false;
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
        // The compositor names the focused window (zwlr_foreign_toplevel_manager_v1).
        bool foreignToplevel = false;
        // XWayland runs, so our panels are X windows that never take the keyboard.
        bool xwayland = false;
        // The compositor has a layer shell (zwlr_layer_shell_v1): the pill, its tooltips and mode list, the live
        // preview, the paste fallback, the notifications, the writing tools and the summaries are surfaces of its
        // overlay layer.
        bool layerShell = false;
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
    // The focused window is asked of KWin's scripting (KDE Plasma without foreign toplevels).
    bool focusThroughKWin = false;
    // A KDE Plasma session, whose KWin lets X applications read the keys typed in every window where the user
    // allows it.
    bool plasma = false;
    bool operator==(const DesktopSupport&) const = default;

    static DesktopSupport describe(const Facts& facts);
    // The paste as the desktop's answer to the consent has it now: granted, refused, the session ended, or no
    // portal. Unchanged where the paste needs no consent.
    // `canAskAgain`: a portal is there to ask once more.
    DesktopSupport withKeyboardConsent(KeyboardConsent::State consent, bool canAskAgain = false) const;
    // The shortcut line as the desktop's global shortcuts portal has it now: bound (each dictation shortcut's
    // trigger told, and a key the desktop keeps in place of the user's; the key binding lines gone), being asked,
    // refused; unchanged where no portal is used or none answered, whose lines stay. `usersKey` names the user's
    // shortcut of Settings for a role ("Right Ctrl"), which a binding standing in for a lone modifier tells.
    DesktopSupport withShortcutsConsent(ShortcutsConsent::State consent,
        const QList<ShortcutsConsent::Binding>& bindings, bool canAskAgain, bool canChange,
        const std::function<QString(DictationShortcutRole)>& usersKey = {}) const;
    // The applications line as KWin's answer has it: following, or not answering. Unchanged elsewhere.
    DesktopSupport withFocusedWindow(FocusedWindowSource::State state) const;
    // As QML reads it: "session", "bindings", "bindingsPlace" and "facilities" (maps of "id", "title", "status"
    // — "works", "needsSetup", "unavailable" —, "advice", "askAgain" and "change").
    QVariantMap toVariantMap() const;
};

} // namespace orvix
