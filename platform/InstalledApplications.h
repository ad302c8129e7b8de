#pragma once

#include "constants/ApplicationIdentifiers.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// Which applications are installed, where, and with which icon.

namespace orvix {

class InstalledApplications {
public:
    virtual ~InstalledApplications() = default;

    // The desktop entry of the application, or nothing when none is installed.
    virtual std::optional<QString> applicationLocation(const QString& bundleId) const = 0;
    // The icon file of the installed application, or nothing.
    virtual std::optional<QString> iconPath(const QString& bundleId) const = 0;

    // The desktop's own folders. The Linux layer (`XdgInstalledApplications.h`) defines it, so only
    // what links that layer may call it or rely on the defaults below.
    static InstalledApplications& shared();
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
