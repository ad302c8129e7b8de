#pragma once

#include "Cancellation.h"
#include "Error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

// A program that could not be started: missing, not executable, refused by the system, or an argument list
// and environment larger than the system takes. `message` is the system's own wording.
class ChildProcessLaunchError : public Error {
public:
    ChildProcessLaunchError(int systemError, QString message)
        : m_systemError(systemError)
        , m_message(std::move(message))
    {
    }
    int systemError() const { return m_systemError; }
    QString errorDescription() const override { return m_message; }

private:
    int m_systemError;
    QString m_message;
};

// The one way the application starts another program and waits for it.
//
// The program runs from an argument list, never through a shell of ours, in a process group of its own (so
// that a time-out or a cancellation reaches whatever it started too), with standard input from /dev/null and
// both output streams read while it runs: a program that writes more than a pipe holds never stalls. The
// call ends when the program has ended and has been reaped; no child is left behind as a zombie.
//
// A run can end early three ways, each asking the group to terminate (SIGTERM) and, after `killGrace`, to
// die (SIGKILL): the overall time-out, the silence time-out (no byte on either stream for that long), and
// the cancellation token.
class ChildProcess {
public:
    using Duration = std::chrono::milliseconds;

    enum class Stream { standardOutput, standardError };

    struct Request {
        QString program;
        QStringList arguments{};
        // Set on top of the inherited environment; a given value replaces an inherited one.
        QHash<QString, QString> environment{};
        // Empty: the application's own working folder.
        QString workingDirectory{};
        // Absent, zero or negative: none.
        std::optional<Duration> timeout{};
        std::optional<Duration> silenceTimeout{};
        // How long a program may take to end after SIGTERM before it is killed; absent: it is never killed.
        std::optional<Duration> killGrace = Duration(5000);
        CancellationToken cancellation = CancellationToken::none();
        // Called on the runner's thread with each chunk as it arrives, in arrival order.
        std::function<void(Stream, const QByteArray&)> onOutput{};
    };

    enum class Termination { exit, signal };

    struct Result {
        // The exit status, or the number of the signal that ended the program.
        int exitCode = 0;
        Termination termination = Termination::exit;
        QByteArray standardOutput;
        QByteArray standardError;
        bool timedOut = false;
        bool silenceTimedOut = false;
        bool cancelled = false;

        bool succeeded() const { return termination == Termination::exit && exitCode == 0 && !endedEarly(); }
        bool endedEarly() const { return timedOut || silenceTimedOut || cancelled; }
        // The stream as UTF-8 text; empty when its bytes are not valid UTF-8.
        QString standardOutputText() const { return strictUtf8(standardOutput); }
        QString standardErrorText() const { return strictUtf8(standardError); }
    };

    // Runs the program on the calling thread and blocks it until the program has ended. Throws
    // ChildProcessLaunchError when it cannot be started. A cancelled run returns with `cancelled` set.
    static Result runBlocking(const Request& request);

    // Runs it on a thread reserved for waiting on programs (never the shared pool, which long downloads
    // would starve) and resumes the caller on its own thread. Throws ChildProcessLaunchError, or
    // CancellationError once a cancelled program has ended.
    static QCoro::Task<Result> run(Request request);

    static QString strictUtf8(const QByteArray& bytes);
};

} // namespace orvix
