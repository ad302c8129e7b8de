#pragma once

#include "constants/ApplicationIdentifiers.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// Which applications are installed, where, and with which icon. On Linux an
// application is found by its desktop entry: the file "<bundle id>.desktop" in
// the "applications" folder of the XDG data folders (Flatpak and most modern
// packages name their entries by the same reverse-DNS identifiers); its icon
// is the entry's Icon, found in the icon theme folders. Nothing is cached:
// every question looks again.

namespace orvix {

class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;

    // The desktop entry of the application, or nothing when none is installed.
    virtual std::optional<QString> applicationLocation(const QString& bundleId) const = 0;
    // The icon file of the installed application, or nothing.
    virtual std::optional<QString> iconPath(const QString& bundleId) const = 0;

    // The desktop's own folders.
    static InstalledApplications& shared();
};

// Reads desktop entries and icon themes below the given data folders (the XDG
// data home first, then the XDG data folders, by default).
class XdgInstalledApplications : public InstalledApplications {
public:
    XdgInstalledApplications();
    explicit XdgInstalledApplications(QStringList dataDirs, QStringList pixmapDirs = {});

    std::optional<QString> applicationLocation(const QString& bundleId) const override;
    std::optional<QString> iconPath(const QString& bundleId) const override;

    // Data folders in lookup order from XDG_DATA_HOME and XDG_DATA_DIRS.
    static QStringList defaultDataDirs();

private:
    std::optional<QString> findIcon(const QString& iconName) const;

    QStringList m_dataDirs;
    QStringList m_pixmapDirs;
};

// For tests: the installed applications and icons it is given.
class FakeInstalledApplications : public InstalledApplications {
public:
    QHash<QString, QString> locations; // bundle id -> location
    QHash<QString, QString> icons; // bundle id -> icon file

    std::optional<QString> applicationLocation(const QString& bundleId) const override
    {
        return locations.contains(bundleId) ? std::optional(locations.value(bundleId)) : std::nullopt;
    }
    std::optional<QString> iconPath(const QString& bundleId) const override
    {
        return locations.contains(bundleId) && icons.contains(bundleId) ? std::optional(icons.value(bundleId))
                                                                        : std::nullopt;
    }
};

namespace ApplicationIdentifiers {

struct InstalledApp {
    QString bundleId;
    QString displayName;
    bool operator==(const InstalledApp&) const = default;
};

bool isInstalled(const QString& bundleId, const InstalledApplications& apps = InstalledApplications::shared());
// The installed ones among the given (bundle id, display name) entries, by
// display name in plain text order (upper case before lower case).
QList<InstalledApp> installedApps(
    const AppTable& from, const InstalledApplications& apps = InstalledApplications::shared());
QList<InstalledApp> allInstalledApps(const InstalledApplications& apps = InstalledApplications::shared());
// The icon file of an installed application.
std::optional<QString> appIcon(
    const QString& bundleId, const InstalledApplications& apps = InstalledApplications::shared());

} // namespace ApplicationIdentifiers

} // namespace orvix
