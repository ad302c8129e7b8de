/*
 * Starts a program in a process group of its own, gathers both its output streams and waits for
 * its end, ending it early on cancellation, timeout or silence. The blocking run makes the pipes,
 * spawns the program, then loops over poll: each pass checks the deadlines, works out the next
 * wake-up, drains what arrived and reaps the program once it has ended. Signals go out from that
 * loop while the program is still unreaped, so its pid cannot have passed to another process; a
 * cancellation from another thread merely wakes the loop. The coroutine form does the same on a
 * separate thread pool and turns a cancelled result into an exception.
 */
#include "common/ChildProcess.h"

#include "common/BackgroundWork.h"

#include <QFile>
#include <QMutex>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvix {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Closes a descriptor once, when its owner goes.
class ChildProcessFd {
public:
    ChildProcessFd() = default;
    explicit ChildProcessFd(int fd) : m_fd(fd) { }
    // A copy would close the same number twice, and the second close could hit a descriptor opened
    // in between.
    ChildProcessFd(const ChildProcessFd&) = delete;
    ChildProcessFd& operator=(const ChildProcessFd&) = delete;
    ~ChildProcessFd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// The descriptor a cancellation writes to so that the waiting loop wakes. The token may outlive the run,
// so the handler reaches the descriptor only through this, and only while the run still owns it.
struct ChildProcessWake {
    // Held across both the write and the close, so a late signal cannot write to a number that has
    // since been reused.
    QMutex lock;
    int fd = -1;

    void signal()
    {
        QMutexLocker locker(&lock);
        if (fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
        }
    }
    void close()
    {
        QMutexLocker locker(&lock);
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

std::string childProcessSystemText(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

// NAME=VALUE lines: the inherited environment with the request's variables set over it.
std::vector<std::string> childProcessEnvironment(const QHash<QString, QString>& overrides)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An override replaces the inherited value: PATH=/usr/bin with an override of /opt/bin gives
    // the single line PATH=/opt/bin.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        environment.insert(it.key(), it.value());
    std::vector<std::string> lines;
    const QStringList names = environment.keys();
    lines.reserve(size_t(names.size()));
    for (const QString& name : names)
        lines.push_back(childProcessSystemText(name) + '=' + environment.value(name).toStdString());
    return lines;
}

// The pointers lead into the strings themselves, which must outlive the result and stay unchanged.
// The closing null is the end mark that argv and envp need.
std::vector<char*> childProcessPointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// An absent, zero or negative duration means no limit.
bool childProcessHasDuration(const std::optional<ChildProcess::Duration>& d)
{
    return d && d->count() > 0;
}

// Ends the program and whatever it started in its group.
void signalChildProcessGroup(pid_t pid, int signal)
{
    // A negative pid addresses the group with that id, which exists because the program is spawned
    // as the leader of its own group. If that fails, the program alone is signalled.
    if (::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

struct ChildProcessSpawn {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ChildProcessSpawn()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~ChildProcessSpawn()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Returns the pid of the started program or throws ChildProcessLaunchError. The strings behind
// argv, envp and the directory are locals, so they last until the spawn call has returned.
pid_t spawnChildProcess(const ChildProcess::Request& request, int outputFd, int errorFd)
{
    std::vector<std::string> argumentStrings;
    argumentStrings.push_back(childProcessSystemText(request.program));
    for (const QString& argument : request.arguments)
        argumentStrings.push_back(argument.toStdString());
    std::vector<char*> argv = childProcessPointers(argumentStrings);
    std::vector<std::string> environmentStrings = childProcessEnvironment(request.environment);
    std::vector<char*> envp = childProcessPointers(environmentStrings);
    const std::string directory = childProcessSystemText(request.workingDirectory);

    ChildProcessSpawn spawn;
    // Standard input from nothing: a program in a group of its own that read the terminal would stop.
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // File actions run in the order they are added: the pipe ends must be copied onto 1 and 2
    // before the closing step below removes the originals.
    posix_spawn_file_actions_adddup2(&spawn.actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, errorFd, STDERR_FILENO);
    // No other descriptor of the application reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, STDERR_FILENO + 1);
    // The directory changes before the program is executed, so a relative program path with a
    // slash, such as ./tool, is looked up from the working directory.
    if (!request.workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&spawn.actions, directory.c_str());

    // Ignored signals and the signal mask survive an exec. Without this reset, a SIGTERM ignored
    // or blocked in the application would have no effect on the program either.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal :
        {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU})
        sigaddset(&defaults, signal);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setsigmask(&spawn.attributes, &unblocked);
    // Zero makes the program's own pid its group id, which signalChildProcessGroup relies on.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(&spawn.attributes,
        short(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_USEVFORK));

    pid_t pid = 0;
    // A bare name is searched for on the application's own PATH; a PATH set in the request reaches
    // the program but does not steer this search.
    const bool searchPath = !request.program.contains(QLatin1Char('/'));
    const int failure = searchPath ? posix_spawnp(&pid, argumentStrings.front().c_str(), &spawn.actions,
                            &spawn.attributes, argv.data(), envp.data())
                                   : posix_spawn(&pid, argumentStrings.front().c_str(), &spawn.actions,
                                       &spawn.attributes, argv.data(), envp.data());
    // The spawn functions return the error number instead of setting errno.
    if (failure != 0)
        throw ChildProcessLaunchError(failure, QString::fromLocal8Bit(std::strerror(failure)));
    return pid;
}

// Reads what a non-blocking pipe holds now; false at its end.
bool drainChildProcessPipe(
    int fd, QByteArray& into, ChildProcess::Stream stream, const ChildProcess::Request& request, bool& gotOutput)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // A chunk ends wherever the read did, so a multi-byte character can be split between
            // two onOutput calls. The callback runs on the waiting thread and holds up the
            // deadline checks while it does.
            const QByteArray chunk(buffer, qsizetype(n));
            into.append(chunk);
            gotOutput = true;
            if (request.onOutput)
                request.onOutput(stream, chunk);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        // An empty pipe that is still open gives true; any other error counts as the end, and the
        // stream is no longer polled.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

QThreadPool& childProcessWaiters()
{
    // Waiting on a program holds a thread for as long as the program runs.
    static QThreadPool* pool = [] {
        // Never deleted: the destructor of a QThreadPool waits for its running work, which would
        // hold up the exit until the programs had ended.
        auto* p = new QThreadPool;
        // With 256 programs running, a further run queues, and its timeout starts counting once
        // its program has been spawned.
        p->setMaxThreadCount(256);
        return p;
    }();
    return *pool;
}

} // namespace

QString ChildProcess::strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call: the bytes 41 C3 give a null string.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The conversion happens on assignment to QString, so hasError must be asked after this line.
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

// Blocks the calling thread until the program has ended. Cancellation and both timeouts are
// reported as flags in the result, beside the output gathered so far, not as exceptions.
ChildProcess::Result ChildProcess::runBlocking(const Request& request)
{
    int outputPipe[2];
    int errorPipe[2];
    // Close-on-exec keeps the writing ends out of programs started meanwhile by other threads,
    // which would otherwise delay the end of stream.
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        throw ChildProcessLaunchError(errno, QString::fromLocal8Bit(std::strerror(errno)));
    ChildProcessFd outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        throw ChildProcessLaunchError(errno, QString::fromLocal8Bit(std::strerror(errno)));
    ChildProcessFd errorRead(errorPipe[0]), errorWrite(errorPipe[1]);

    auto wake = std::make_shared<ChildProcessWake>();
    wake->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Closes the descriptor on every way out, including a failed spawn.
    struct WakeCloser {
        std::shared_ptr<ChildProcessWake> wake;
        ~WakeCloser() { wake->close(); }
    } wakeCloser{wake};

    const pid_t pid = spawnChildProcess(request, outputWrite.get(), errorWrite.get());
    // Only the program holds the writing ends now: their end of stream is its end of output.
    outputWrite.reset();
    errorWrite.reset();
    ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errorRead.get(), F_SETFL, O_NONBLOCK);
    // A cancellation that came before this point is found by isCancelled on the first pass of the
    // loop.
    request.cancellation.onCancel([wake] { wake->signal(); });

    // This descriptor becomes readable when the program ends, so one poll can wait for output,
    // wake-up and end together.
    ChildProcessFd pidFd(int(::syscall(SYS_pidfd_open, pid, 0)));

    Result result;
    const auto start = SteadyClock::now();
    // Until the first output, silence is counted from the start.
    auto lastOutput = start;
    // time_point::max(): no kill pending (an optional here trips GCC's uninitialised-use warning).
    constexpr auto never = SteadyClock::time_point::max();
    auto killAt = never;
    bool ending = false;
    bool outputOpen = true, errorOpen = true;
    int status = 0;
    bool reaped = false;

    // The first reason wins, so at most one of the three flags is set. With a timeout of 10 s and
    // a grace of 2 s, SIGTERM goes out at 10 s and SIGKILL at 12 s if the program is still there.
    // Without a grace, no SIGKILL follows.
    auto endEarly = [&](bool& reason) {
        if (ending)
            return;
        ending = true;
        reason = true;
        signalChildProcessGroup(pid, SIGTERM);
        if (request.killGrace)
            killAt = SteadyClock::now() + *request.killGrace;
    };
    // True once there is nothing left to wait for. With WNOHANG a running program gives false;
    // with 0 the call blocks until it ends.
    auto tryReap = [&](int options) {
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, options);
            if (r == pid)
                return true;
            if (r < 0 && errno == EINTR)
                continue;
            // Reaped elsewhere: nothing more to wait for, and its status is gone.
            return r < 0 && errno == ECHILD;
        }
    };

    while (!reaped) {
        const auto now = SteadyClock::now();
        if (request.cancellation.isCancelled())
            endEarly(result.cancelled);
        if (childProcessHasDuration(request.timeout) && now - start >= *request.timeout)
            endEarly(result.timedOut);
        if (childProcessHasDuration(request.silenceTimeout) && now - lastOutput >= *request.silenceTimeout)
            endEarly(result.silenceTimedOut);
        if (killAt != never && now >= killAt) {
            signalChildProcessGroup(pid, SIGKILL);
            killAt = never;
        }

        auto next = never;
        auto consider = [&](SteadyClock::time_point at) { next = std::min(next, at); };
        // Once the ending has begun, a passed deadline must not count any more: it would make
        // every wait 0 and the loop spin.
        if (!ending && childProcessHasDuration(request.timeout))
            consider(start + *request.timeout);
        if (!ending && childProcessHasDuration(request.silenceTimeout))
            consider(lastOutput + *request.silenceTimeout);
        if (killAt != never)
            consider(killAt);
        // Without a process descriptor the loop looks for the program's end now and then.
        if (pidFd.get() < 0)
            consider(now + std::chrono::milliseconds(20));
        int waitMs = -1;
        if (next != never) {
            // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give waits of 0
            // until the deadline. The cap of a minute just costs an extra pass, and -1 waits
            // without limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            waitMs = int(std::clamp<long long>(left, 0, 60'000));
        }

        pollfd fds[4];
        int count = 0;
        // Ended streams are left out, since a closed pipe would wake poll at once each time.
        // Positions therefore shift: with standard output ended, errors are at 0, the wake-up at 1
        // and the process at 2.
        const int outputIndex = outputOpen ? count : -1;
        if (outputOpen)
            fds[count++] = {outputRead.get(), POLLIN, 0};
        const int errorIndex = errorOpen ? count : -1;
        if (errorOpen)
            fds[count++] = {errorRead.get(), POLLIN, 0};
        const int wakeIndex = count;
        fds[count++] = {wake->fd, POLLIN, 0};
        const int pidIndex = pidFd.get() >= 0 ? count : -1;
        if (pidFd.get() >= 0)
            fds[count++] = {pidFd.get(), POLLIN, 0};

        const int ready = ::poll(fds, nfds_t(count), waitMs);
        if (ready < 0 && errno != EINTR)
            break;
        bool gotOutput = false;
        if (ready > 0) {
            if (outputIndex >= 0 && fds[outputIndex].revents)
                outputOpen = drainChildProcessPipe(
                    outputRead.get(), result.standardOutput, Stream::standardOutput, request, gotOutput);
            if (errorIndex >= 0 && fds[errorIndex].revents)
                errorOpen = drainChildProcessPipe(
                    errorRead.get(), result.standardError, Stream::standardError, request, gotOutput);
            if (fds[wakeIndex].revents) {
                // Reading sets the counter back to 0, without which poll would return at once from
                // then on.
                uint64_t value = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake->fd, &value, sizeof value);
            }
            if (pidIndex >= 0 && fds[pidIndex].revents)
                reaped = tryReap(0);
        }
        // Taken after draining, so time spent in onOutput does not count as silence.
        if (gotOutput)
            lastOutput = SteadyClock::now();
        if (!reaped && pidIndex < 0)
            reaped = tryReap(WNOHANG);
    }
    // Still unreaped here means that poll failed; the blocking wait collects the status and leaves
    // no zombie.
    if (!reaped)
        tryReap(0);

    // Whatever the program wrote before it ended is in the pipes now; what something it left running
    // writes later is not waited for.
    bool ignored = false;
    if (outputOpen)
        drainChildProcessPipe(outputRead.get(), result.standardOutput, Stream::standardOutput, request, ignored);
    if (errorOpen)
        drainChildProcessPipe(errorRead.get(), result.standardError, Stream::standardError, request, ignored);

    // The exit code holds the signal number for a program killed by one: SIGKILL gives signal and
    // 9. A program that catches SIGTERM and exits by itself is reported as exit, even when a
    // timeout ended it.
    if (WIFSIGNALED(status)) {
        result.termination = Termination::signal;
        result.exitCode = WTERMSIG(status);
    } else {
        result.termination = Termination::exit;
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

QCoro::Task<ChildProcess::Result> ChildProcess::run(Request request)
{
    QFuture<BackgroundOutcome<Result>> running
        = QtConcurrent::run(&childProcessWaiters(), [request = std::move(request)] {
              BackgroundOutcome<Result> outcome;
              try {
                  outcome.value.emplace(runBlocking(request));
              } catch (...) {
                  outcome.error = std::current_exception();
              }
              return outcome;
          });
    QCoro::Task<Result> waiting = awaitInBackground(std::move(running));
    Result result = co_await std::move(waiting);
    // Thrown after the program has been waited for, and the output gathered is dropped. Timeouts
    // come back as an ordinary result, so callers must look at its flags.
    if (result.cancelled)
        throw CancellationError();
    co_return result;
}

} // namespace orvix
