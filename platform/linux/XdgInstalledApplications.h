#pragma once

#include "InstalledApplications.h"

#include <QString>
#include <QStringList>

#include <optional>

// On Linux an application is found by its desktop entry: the file "<bundle id>.desktop" in the
// "applications" folder of the XDG data folders (Flatpak and most modern packages name their entries by
// the same reverse-DNS identifiers); its icon is the entry's Icon, found in the icon theme folders.
// Nothing is cached: every question looks again.

namespace orvix {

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

} // namespace orvix
