#pragma once

#include <QString>
#include <QStringList>

namespace orvix {

// The application's data (the store and its journal files, recordings, crash reports, models) is the
// user's own: nobody else on the machine may read the transcripts. New files are made private by the
// process's file-creation mask; this tightens what an earlier version left readable by others.
class PrivateDataFolder {
public:
    // Removes the group and other permission bits from `folder` and from everything in it that this user
    // owns. Symbolic links inside are neither changed nor followed. Returns the paths it could not change.
    static QStringList restrictToOwner(const QString& folder);
};

} // namespace orvix
