#pragma once

#include <QString>

namespace orvix::ApplicationIdentifiers {

// The bundle identifier the application uses for a desktop application: the identifier its catalogue and
// the user's stored mode mappings know it by where there is one (the desktop id "firefox" is
// "org.mozilla.firefox"), else the desktop id itself. A trailing ".desktop" is dropped first.
QString bundleIdentifierForDesktopId(const QString& desktopId);

} // namespace orvix::ApplicationIdentifiers
