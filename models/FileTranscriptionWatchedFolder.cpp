/*
 * Hashes a watched folder's fields together with the seed.
 */
#include "FileTranscriptionWatchedFolder.h"

namespace orvix {

size_t qHash(const FileTranscriptionWatchedFolder& f, size_t seed) noexcept
{
    // Each optional also adds its has_value flag, so an unset mode differs from an empty one.
    return qHashMulti(seed, f.id, f.path, f.bookmarkData, f.modeId.value_or(QString()), f.modeId.has_value(),
                      f.isEnabled, f.lastScanDate ? f.lastScanDate->toMSecsSinceEpoch() : qint64(0),
                      f.lastScanDate.has_value());
}

} // namespace orvix
