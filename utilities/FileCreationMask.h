#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// What Orvix writes (the store, recordings, logs) is the user's alone, so the process runs with an
// owner-only file-creation mask. Programs it starts for the user (a browser, a command they configured)
// are the user's own work and get back the mask the process was started with.

namespace orvix {

// From now on files and folders are created readable by the user alone; the mask the process had before
// the first call is remembered.
void restrictFileCreationMask();

// The mask the process was started with (the current one before `restrictFileCreationMask`).
mode_t startingFileCreationMask();

// Starts `program` detached with the starting mask. Qt applies no child-process hook to detached starts,
// so a shell sets the mask and then replaces itself with the program; the arguments stay separate
// arguments that no shell parses. False when it could not be started.
bool startDetachedWithStartingMask(const QString& program, const QStringList& arguments);

} // namespace orvix
