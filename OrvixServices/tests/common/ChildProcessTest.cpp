/*
 * Runs real programs through ChildProcess, mostly small /bin/sh scripts made by childShell(), and
 * checks what comes back: output, exit status, launch errors and the reason a run was ended. Most
 * tests use the blocking call, while two cover the awaitable one, guarded against hanging by
 * awaitWithin. The scripts that must be ended sleep for 60 seconds, far longer than the limits set
 * on them. The tests need a POSIX system.
 */
#include "common/ChildProcess.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// With sh -c the first argument after the script becomes $0. The extra "sh" takes that place, so
// the caller's arguments start at $1 and all appear in "$@".
ChildProcess::Request childShell(const QString& script, QStringList extra = {})
{
    ChildProcess::Request request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + extra;
    return request;
}

} // namespace

TEST(ChildProcessTest, PassesArgumentsEnvironmentAndFolderAsGiven)
{
    test::TempDir folder;
    // ${PATH:+inherited} prints the word only if PATH is set, which shows that the request's
    // environment is added to the parent's and does not replace it. The arguments hold shell
    // syntax that must arrive as plain text.
    ChildProcess::Request request = childShell(
        QStringLiteral(R"(printf '%s|' "$@"; printf '%s|%s|' "$ORVIX_CHILD_VALUE" "${PATH:+inherited}"; pwd)"),
        {QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral("'; echo injected")});
    request.environment = {{QStringLiteral("ORVIX_CHILD_VALUE"), QStringLiteral("x $(id) y")}};
    request.workingDirectory = folder.path();

    const ChildProcess::Result result = ChildProcess::runBlocking(request);

    EXPECT_TRUE(result.succeeded());
    // The folder is compared in resolved form, because the temporary path may itself lead through
    // a link.
    EXPECT_EQ(result.standardOutputText(),
        QStringLiteral("a b|$HOME|'; echo injected|x $(id) y|inherited|") + QDir(folder.path()).canonicalPath()
            + QStringLiteral("\n"));
}

TEST(ChildProcessTest, ReportsExitStatusAndSignal)
{
    // For a program ended by a signal, the code is the signal's number and not an exit status.
    struct Case {
        const char* script;
        ChildProcess::Termination termination;
        int code;
    };
    for (const Case& c : {Case{"exit 0", ChildProcess::Termination::exit, 0},
             Case{"echo out; echo err >&2; exit 3", ChildProcess::Termination::exit, 3},
             Case{"kill -9 $$", ChildProcess::Termination::signal, SIGKILL},
             Case{"kill -TERM $$", ChildProcess::Termination::signal, SIGTERM}}) {
        SCOPED_TRACE(c.script);
        const ChildProcess::Result result = ChildProcess::runBlocking(childShell(QString::fromUtf8(c.script)));
        EXPECT_EQ(result.termination, c.termination);
        EXPECT_EQ(result.exitCode, c.code);
        // Even the killed scripts did not end early in this sense: they signalled themselves, and
        // the runner cut nothing short.
        EXPECT_FALSE(result.endedEarly());
    }
    const ChildProcess::Result failed
        = ChildProcess::runBlocking(childShell(QStringLiteral("echo out; echo err >&2; exit 3")));
    EXPECT_EQ(failed.standardOutput, QByteArray("out\n"));
    EXPECT_EQ(failed.standardError, QByteArray("err\n"));
}

TEST(ChildProcessTest, LaunchFailuresThrowTheSystemsReason)
{
    test::TempDir folder;
    // The file exists but has no execute permission, so it fails with EACCES where a missing one
    // gives ENOENT.
    const QString notExecutable = folder.filePath(QStringLiteral("plain.txt"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("echo never\n");
    file.close();

    struct Case {
        QString program;
        QString directory;
        int error;
    };
    // The third program is a bare name, looked up and not found. The last one exists, so its
    // ENOENT comes from the working folder.
    for (const Case& c :
        {Case{folder.filePath(QStringLiteral("missing")), QString(), ENOENT}, Case{notExecutable, QString(), EACCES},
            Case{QStringLiteral("orvix-no-such-program-anywhere"), QString(), ENOENT},
            Case{QStringLiteral("/bin/sh"), folder.filePath(QStringLiteral("no-folder")), ENOENT}}) {
        SCOPED_TRACE(c.program.toStdString());
        ChildProcess::Request request;
        request.program = c.program;
        request.workingDirectory = c.directory;
        try {
            ChildProcess::runBlocking(request);
            // Reaching this line means that no launch error was thrown.
            ADD_FAILURE() << "started";
        } catch (const ChildProcessLaunchError& error) {
            EXPECT_EQ(error.systemError(), c.error);
            EXPECT_FALSE(error.errorDescription().isEmpty());
        }
    }
}

TEST(ChildProcessTest, DrainsBothStreamsBeyondWhatAPipeHolds)
{
    // Far more than a pipe's 64 KiB on each stream, written alternately: a runner that read one stream
    // after the other would leave the program blocked.
    const ChildProcess::Result result = ChildProcess::runBlocking(childShell(QStringLiteral(
        "i=0; while [ $i -lt 8 ]; do head -c 51200 /dev/zero | tr '\\0' a; head -c 51200 /dev/zero | tr '\\0' b >&2; "
        "i=$((i+1)); done")));
    EXPECT_TRUE(result.succeeded());
    // Eight rounds of 51200 bytes make 409600 on each stream, and none may be lost or land in the
    // other.
    EXPECT_EQ(result.standardOutput, QByteArray(409600, 'a'));
    EXPECT_EQ(result.standardError, QByteArray(409600, 'b'));
}

TEST(ChildProcessTest, TimeOutEndsTheWholeGroupAndKillsWhatIgnoresTheRequest)
{
    // The shell's sleep holds the same output pipe. Ending the shell alone would leave that pipe
    // open until the sleep is over.
    ChildProcess::Request polite = childShell(QStringLiteral("echo started; sleep 60; echo never"));
    polite.timeout = 200ms;
    const ChildProcess::Result ended = ChildProcess::runBlocking(polite);
    EXPECT_TRUE(ended.timedOut);
    EXPECT_FALSE(ended.succeeded());
    EXPECT_EQ(ended.standardOutput, QByteArray("started\n"));

    // An ignored signal stays ignored in the programs a shell starts, so neither the shell nor its
    // sleep reacts to TERM. Once killGrace has passed, SIGKILL has to end them.
    ChildProcess::Request stubborn = childShell(QStringLiteral("trap '' TERM; echo started; sleep 60"));
    stubborn.timeout = 200ms;
    stubborn.killGrace = 200ms;
    const ChildProcess::Result killed = ChildProcess::runBlocking(stubborn);
    EXPECT_TRUE(killed.timedOut);
    EXPECT_EQ(killed.termination, ChildProcess::Termination::signal);
    EXPECT_EQ(killed.exitCode, SIGKILL);

    // A missing, zero or negative limit means no limit; read literally, 0 ms would end the program
    // at once.
    for (const std::optional<ChildProcess::Duration>& none : {std::optional<ChildProcess::Duration>(),
             std::optional<ChildProcess::Duration>(0ms), std::optional<ChildProcess::Duration>(-5ms)}) {
        ChildProcess::Request quick = childShell(QStringLiteral("exit 0"));
        quick.timeout = none;
        quick.silenceTimeout = none;
        EXPECT_TRUE(ChildProcess::runBlocking(quick).succeeded());
    }
}

TEST(ChildProcessTest, SilenceTimeOutEndsAProgramThatStopsWriting)
{
    ChildProcess::Request request = childShell(QStringLiteral("echo first; sleep 60"));
    // The program does write once, so what ends it is the silence afterwards. The two kinds of
    // time-out have separate flags, and output from before the end is kept.
    request.silenceTimeout = 300ms;
    const ChildProcess::Result result = ChildProcess::runBlocking(request);
    EXPECT_TRUE(result.silenceTimedOut);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.standardOutput, QByteArray("first\n"));
}

TEST(ChildProcessTest, CancellationEndsTheProgramAndTheAwaitingTaskThrows)
{
    CancellationToken token;
    ChildProcess::Request request = childShell(QStringLiteral("echo ready; sleep 60"));
    request.cancellation = token;
    // Cancelling on the first output makes sure the program is running by then. The lambda holds a
    // copy of the token, which acts on the same cancellation as the one in the request.
    request.onOutput = [token](ChildProcess::Stream, const QByteArray& chunk) {
        if (chunk.contains("ready"))
            token.cancel();
    };
    QCoro::Task<ChildProcess::Result> running = ChildProcess::run(request);
    EXPECT_THROW(test::awaitWithin(std::move(running), test::hangGuard), CancellationError);

    // The token is cancelled already. The blocking call reports this in its result, where the
    // awaited one throws.
    const ChildProcess::Result blocking = ChildProcess::runBlocking(request);
    EXPECT_TRUE(blocking.cancelled);
}

TEST(ChildProcessTest, RunResumesOnTheCallersThreadWithTheResult)
{
    // The lambda is gone as soon as it has been called, while its coroutine may still be waiting.
    // That works because it captures nothing; a capture would be left dangling.
    QCoro::Task<ChildProcess::Result> running = []() -> QCoro::Task<ChildProcess::Result> {
        ChildProcess::Request request = childShell(QStringLiteral("printf 'ok'; printf '\\377\\376' >&2"));
        QCoro::Task<ChildProcess::Result> inner = ChildProcess::run(request);
        ChildProcess::Result result = co_await std::move(inner);
        // The test's thread is the application's thread, and the code after co_await has to be
        // back on it.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        co_return result;
    }();
    const ChildProcess::Result result = test::awaitWithin(std::move(running), test::hangGuard);
    EXPECT_EQ(result.standardOutputText(), QStringLiteral("ok"));
    EXPECT_EQ(result.standardError.size(), 2);
    // The script writes bytes 0xFF and 0xFE, which are not valid UTF-8. Both are kept in the raw
    // output, but the text form is empty.
    EXPECT_TRUE(result.standardErrorText().isEmpty());
}
