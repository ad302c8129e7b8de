# Sourced by scripts/desktop-session and scripts/with-session-bus.
#
# The services of a private session bus (the accessibility bus, dconf, the keyring) write into the home and
# configuration folders they are given: switching accessibility on, for one, makes the accessibility bus write
# the desktop's setting through dconf into $XDG_CONFIG_HOME, and the caller's own desktop would keep it on for
# good. So the bus starts with folders of its own, and the command gets the caller's back.

# Before the bus starts: HOME and XDG_CONFIG_HOME under the given private folder, the caller's kept aside.
use_private_session_folders() {
  local name
  for name in HOME XDG_CONFIG_HOME; do
    if [ -n "${!name+1}" ]; then export "ORVIX_CALLER_$name=${!name}"; else unset "ORVIX_CALLER_$name"; fi
  done
  export ORVIX_CALLER_FOLDERS_KEPT=1
  export HOME=$1/home XDG_CONFIG_HOME=$1/home/.config
  mkdir -p "$XDG_CONFIG_HOME"
  # The desktop portal (xdg-desktop-portal, installed for the Plasma and GNOME sessions' tests) is not activatable
  # on these buses: their tests serve stand-in portals and the application finds none, as on a machine without it,
  # and the real one would mount its document store in the runtime folder and outlive the cleanup. A bus looks in
  # the runtime folder's services before the system's; scripts/desktop-wayland-session removes these.
  local services=$1/dbus-1/services
  mkdir -p "$services"
  for name in org.freedesktop.portal.Desktop org.freedesktop.portal.Documents; do
    printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$name" >"$services/$name.service"
  done
}

# Inside the bus, before the command: the caller's folders as they were, set or unset.
use_caller_folders() {
  [ -n "${ORVIX_CALLER_FOLDERS_KEPT-}" ] || return 0
  local name kept
  for name in HOME XDG_CONFIG_HOME; do
    kept=ORVIX_CALLER_$name
    if [ -n "${!kept+1}" ]; then export "$name=${!kept}"; else unset "$name"; fi
    unset "$kept"
  done
  unset ORVIX_CALLER_FOLDERS_KEPT
}
