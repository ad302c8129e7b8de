/*
 * Builds the text a user pastes into a desktop's settings so that a key runs the executable again
 * with a dictation link, one command to start and one to stop. Each desktop has its own syntax
 * around the same two commands. Nothing is stored or installed here.
 */
#include "CompositorShortcutBindings.h"

#include "links/DeepLinkAction.h"

namespace orvix {

namespace {

// The executable and the link, the executable's path quoted where it holds a space.
QString compositorCommand(const QString& executable, DeepLinks::Value link)
{
    // The path /opt/my apps/orvix gets quotes around it, so the command still sees one word; plain
    // orvix stays bare.
    const QString program
        = executable.contains(QLatin1Char(' ')) ? QLatin1Char('"') + executable + QLatin1Char('"') : executable;
    return program + QLatin1Char(' ') + DeepLinks(link).rawValue();
}

} // namespace

QString CompositorShortcutBindings::sway(const QString& executable)
{
    // Both commands go into one arg call, which fills the markers in a single pass: a %1 or %2
    // inside the executable's path is left as it is.
    return QStringLiteral("bindsym --no-repeat Control_R exec %1\nbindsym --release Control_R exec %2")
        .arg(compositorCommand(executable, DeepLinks::startDictation),
            compositorCommand(executable, DeepLinks::stopDictation));
}

QString CompositorShortcutBindings::hyprland(const QString& executable)
{
    return QStringLiteral("bind = , Control_R, exec, %1\nbindr = CTRL, Control_R, exec, %2")
        .arg(compositorCommand(executable, DeepLinks::startDictation),
            compositorCommand(executable, DeepLinks::stopDictation));
}

QString CompositorShortcutBindings::gnome(const QString& executable)
{
    return QStringLiteral("Start dictation: %1\nStop dictation: %2")
        .arg(compositorCommand(executable, DeepLinks::startDictation),
            compositorCommand(executable, DeepLinks::stopDictation));
}

QList<CompositorShortcutBindings::Desktop> CompositorShortcutBindings::all(const QString& executable)
{
    return {{QStringLiteral("sway"), QStringLiteral("~/.config/sway/config, then swaymsg reload"), sway(executable)},
        {QStringLiteral("Hyprland"), QStringLiteral("~/.config/hypr/hyprland.conf"), hyprland(executable)},
        {QStringLiteral("GNOME"),
            QStringLiteral("Settings › Keyboard › View and Customise Shortcuts › Custom Shortcuts, one shortcut each"),
            gnome(executable)}};
}

} // namespace orvix
