#pragma once

#include <QList>
#include <QString>

namespace orvix {

// Where no portal lends a global shortcut (sway, Hyprland, GNOME before 48), the compositor's own key binding
// runs the application again with a dictation link, which the running instance receives: press starts, release
// stops, so Right Ctrl is held for push-to-talk as on X11. What the user adds to each desktop's settings, for the
// executable named.
struct CompositorShortcutBindings {
    struct Desktop {
        // As the user knows it ("sway", "Hyprland", "GNOME").
        QString name;
        // Where the lines go.
        QString place;
        QString lines;
        bool operator==(const Desktop&) const = default;
    };

    // Added to ~/.config/sway/config: `--release` gives the release as a binding of its own; `--no-repeat` keeps a
    // held key from starting again at every repeat, which would leave the release unheard.
    static QString sway(const QString& executable);
    // Added to ~/.config/hypr/hyprland.conf: `bindr` fires on the release.
    static QString hyprland(const QString& executable);
    // GNOME's custom shortcuts fire on the press alone and take no lone modifier: two shortcuts, one to start
    // and one to stop.
    static QString gnome(const QString& executable);
    static QList<Desktop> all(const QString& executable);
};

} // namespace orvix
