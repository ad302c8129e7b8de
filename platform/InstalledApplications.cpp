/*
 * Filters a table of known applications down to those the given source can locate: having a
 * location is the whole test of being installed, and every lookup, icons included, goes to that
 * same source.
 */
#include "InstalledApplications.h"

#include <algorithm>

namespace orvix {

namespace ApplicationIdentifiers {

bool isInstalled(const QString& bundleId, const InstalledApplications& apps)
{
    return apps.applicationLocation(bundleId).has_value();
}

QList<InstalledApp> installedApps(const AppTable& from, const InstalledApplications& apps)
{
    QList<InstalledApp> installed;
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (isInstalled(it.key(), apps))
            installed.append({it.key(), it.value()});
    }
    // std::sort is not stable, so entries that share a display name may come out in either order.
    std::sort(installed.begin(), installed.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return QString::compare(a.displayName, b.displayName, Qt::CaseSensitive) < 0;
    });
    return installed;
}

QList<InstalledApp> allInstalledApps(const InstalledApplications& apps)
{
    return installedApps(allApps(), apps);
}

std::optional<QString> appIcon(const QString& bundleId, const InstalledApplications& apps)
{
    return apps.iconPath(bundleId);
}

} // namespace ApplicationIdentifiers

} // namespace orvix
