#pragma once

#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Well-known desktop applications by bundle identifier (reverse-DNS,
// compared exactly), with display names, grouped by category, each table
// followed by the Linux applications of its kinds
// (constants/LinuxApplicationIdentifiers.h); which applications dictation
// leaves out of fitting its text to the surrounding text; default lists per
// kind of work. Queries about installed applications live with the platform
// layer (platform/InstalledApplications.h).

namespace orvix::ApplicationIdentifiers {

using AppTable = QHash<QString, QString>; // bundle identifier -> display name

const AppTable& communicationApps();
const AppTable& developmentApps();
const AppTable& officeApps();
const AppTable& creativeApps();
const AppTable& browserApps();
const AppTable& utilityApps();
const AppTable& aiApps();
// The seven tables in that order; a later table's name wins for an identifier
// listed twice ("com.google.Chrome" is "Chrome (for web AI apps)").
const AppTable& allApps();

// The catalogue's name, else the identifier's last "."-piece with each word capitalized.
QString displayName(const QString& bundleId);

// Whether dictation fits its text to the text around the caret in this application when that text can be read:
// everywhere but in terminals, whose accessible text is the screen's output (a prompt, earlier lines), where a
// capital or a closing period taken from it would be wrong.
bool smartInsertionReadsSurroundingText(const QString& bundleId);
const QStringList& emailDefaultApps();
const QStringList& codeDefaultApps();
const QStringList& documentDefaultApps();
const QStringList& vibeCodingDefaultApps();
const QStringList& promptEditorDefaultApps();

} // namespace orvix::ApplicationIdentifiers

namespace orvix::OrvixBundleIdentifiers {

inline constexpr QLatin1StringView mainApp{"com.brentavox.orvix"};
inline constexpr QLatin1StringView mainAppDev{"com.brentavox.orvix.dev"};
inline constexpr QLatin1StringView keyboard{"com.brentavox.orvix.keyboard"};
inline constexpr QLatin1StringView keyboardDev{"com.brentavox.orvix.dev.keyboard"};

// The identifier of this build: a build setting (ORVIX_BUNDLE_IDENTIFIER),
// mainApp unless the build names another.
QString current();
// True for the main application's identifiers, not the keyboard's.
bool isMainApp(const std::optional<QString>& bundleId);

} // namespace orvix::OrvixBundleIdentifiers
