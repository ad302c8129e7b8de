#pragma once

#include <QString>

namespace orvix {

// Unpacks a downloaded archive (any format libarchive reads: tar with gzip or xz, zip) into `destination`,
// which must not exist yet. An archive that names an absolute path, a ".." component, a link that leaves the
// destination, or a device, pipe or socket is refused whole; set-user and set-group bits are dropped.
// Throws MediaIngestionError::dependencyInstallFailed with the reason. Blocking.
void extractArchiveSafely(const QString& archivePath, const QString& destination);

} // namespace orvix
