#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace orvix {

class Settings;

// What the application does when its store cannot be opened or migrated. Rather than stopping on every
// launch, it tells the user, keeps the file exactly as it was, and offers to start with a fresh store:
// the old file (with its journal files) is moved aside under a dated name, never deleted, and the
// application starts again on a new one.
namespace StoreRecovery {

enum class Choice { startFresh, quit };

struct Actions {
    // Shows the message; the user's answer.
    std::function<Choice(const QString& message)> ask;
    std::function<void()> restart;
    std::function<void()> quit;
};

// The text shown to the user.
QString message(const QString& loadError, const QString& storePath);

// Moves the store and its "-wal" and "-shm" files to "<path>.unopened-<yyyyMMdd-HHmmss>"; the new path of
// the store file, or nothing when it could not be moved (everything is then left in place).
std::optional<QString> moveAside(const QString& storePath, const QDateTime& now);

// Nothing to do without a load error. Otherwise asks; "start fresh" moves the file aside, clears
// "hasInitializedDefaultModes" (the new library has no modes yet, so the next launch seeds them) and
// restarts; "quit" (or a failed move) quits with the file and the settings untouched. True when the
// application may go on.
bool handleLoadFailure(const std::optional<QString>& loadError, const QString& storePath, Settings& settings,
    const Actions& actions, const QDateTime& now = QDateTime::currentDateTimeUtc());

// Modal message box with "Start with a New Library" and "Quit".
Choice askWithDialog(const QString& message);

} // namespace StoreRecovery

} // namespace orvix
