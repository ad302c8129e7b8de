#pragma once

#include "Cancellation.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvix {

// How one run of an outside program ended.
struct CommandResult {
    // The exit status, or the number of the signal that ended the program (15 after a time-out's request to
    // terminate, when the program does not catch it).
    int exitCode = 0;
    // Each stream as UTF-8 text; empty when its bytes are not valid UTF-8.
    QString standardOutput;
    QString standardError;
    // As the caller passed it, also when the log could not be opened.
    std::optional<QUrl> logFileURL;
    // The time-out fired while the program ran and it was asked to terminate.
    bool timedOut = false;
    // The program wrote nothing on either stream for the silence limit and was asked to terminate.
    bool silenceTimedOut = false;

    bool operator==(const CommandResult&) const = default;
};

// What a caller may add to a run besides its time-out: a limit on silence, for programs that have no
// time-out of their own (a stalled download), and the token that ends the run when the caller gives up.
struct CommandLimits {
    std::optional<double> silenceTimeout = std::nullopt; // seconds; absent, zero or negative: none
    CancellationToken cancellation = CancellationToken::none();
};

// Starts a program from an argument list (no shell), collects both output streams, appends them as they
// arrive to the log file when one is given, and returns once the program has ended. An empty environment
// leaves the inherited one alone; given variables replace inherited ones. A time-out of zero or less is
// none. Throws the program's launch error when it cannot be started, and CancellationError once a cancelled
// program has ended; every ending of a started program, by any status or signal, is a result.
QCoro::Task<CommandResult> runCommand(QString executablePath, QStringList arguments,
    QHash<QString, QString> environment, std::optional<double> timeout, std::optional<QUrl> logFileURL,
    CommandLimits limits = {});

} // namespace orvix
