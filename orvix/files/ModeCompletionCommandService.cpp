/*
 * Runs a user's shell line on a worker thread with the transcript in two environment variables,
 * and turns the way it ended into a result value. Automatic runs, tests and direct calls all meet
 * in executeWith, which checks the size, starts the shell, classifies the ending and logs it.
 * Workers get copies of the configuration, logger and snapshot, so they do not depend on the
 * service or the records still existing. An automatic run then returns to the main thread to
 * report and signal, while a test hands its result to the awaiting caller.
 */
#include "files/ModeCompletionCommandService.h"

#include "UnicodeText.h"
#include "common/BackgroundWork.h"
#include "common/ChildProcess.h"
#include "modes/TranscriptionMode.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <pwd.h>
#include <unistd.h>

namespace orvix {

namespace {

// The copy is shallow: its string pointers still lead into storage the C library may reuse at the
// next lookup, so callers must turn them into QString at once, as both do here.
std::optional<passwd> completionCommandUserEntry()
{
    const passwd* entry = ::getpwuid(::getuid());
    if (!entry)
        return std::nullopt;
    return *entry;
}

// The password entry comes before QDir::homePath(), which follows the HOME variable; the latter
// serves only when the entry is missing or its folder is empty.
QString completionCommandHome()
{
    const auto entry = completionCommandUserEntry();
    const QString home = entry && entry->pw_dir ? QString::fromLocal8Bit(entry->pw_dir) : QString();
    return home.isEmpty() ? QDir::homePath() : home;
}

// Tests one UTF-16 unit at a time, so CR LF counts as two breaks; outputSummary drops the empty
// line between them.
bool isCompletionCommandLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QThreadPool& completionCommandRunners()
{
    // A command holds its thread for up to half a minute; the shared pool is not for that.
    static QThreadPool* pool = [] {
        // The pool is never deleted, because a QThreadPool's destructor waits for its running work
        // and could hold up the exit behind a slow command.
        auto* p = new QThreadPool;
        // Up to 64 commands run at once; further ones wait in the pool's queue, and that wait is
        // not part of a command's timeout.
        p->setMaxThreadCount(64);
        return p;
    }();
    return *pool;
}

} // namespace

QString ModeCompletionCommandService::CommandExecutionOutcome::userMessage() const
{
    switch (m_kind) {
    case Kind::exited:
        return QStringLiteral("The command exited with status %1.").arg(m_code);
    case Kind::terminatedBySignal:
        return QStringLiteral("The command was terminated by signal %1.").arg(m_code);
    case Kind::launchFailed:
        return m_message;
    case Kind::succeeded:
        return QStringLiteral("Completion command completed successfully.");
    case Kind::emptyCommandTemplate:
        return QStringLiteral("Add a completion command before running the test.");
    case Kind::payloadTooLarge:
        return QStringLiteral("The transcript output was too large to pass to the completion command.");
    case Kind::timedOut:
        // The sentence names the default timeout as fixed text, so the two have to change
        // together.
        return QStringLiteral("The command did not finish within 30 seconds.");
    }
    // The switch has no default, which lets the compiler warn when a kind is added to the enum but
    // not handled here.
    return {};
}

// The title leaves out the cause of a launch failure; userMessage carries it.
QString ModeCompletionCommandService::CommandExecutionOutcome::testTitle() const
{
    switch (m_kind) {
    case Kind::exited:
        return QStringLiteral("Completion command test failed with status %1").arg(m_code);
    case Kind::terminatedBySignal:
        return QStringLiteral("Completion command test was interrupted by signal %1").arg(m_code);
    case Kind::launchFailed:
        return QStringLiteral("Completion command test failed to launch");
    case Kind::succeeded:
        return QStringLiteral("Completion command test succeeded");
    case Kind::emptyCommandTemplate:
        return QStringLiteral("Add a completion command before testing");
    case Kind::payloadTooLarge:
        return QStringLiteral("Completion command test payload was too large");
    case Kind::timedOut:
        return QStringLiteral("Completion command test timed out");
    }
    return {};
}

QString ModeCompletionCommandService::CommandExecutionOutcome::description() const
{
    switch (m_kind) {
    case Kind::exited:
        return QStringLiteral("exited(%1)").arg(m_code);
    case Kind::terminatedBySignal:
        return QStringLiteral("terminatedBySignal(%1)").arg(m_code);
    case Kind::launchFailed:
        return QStringLiteral("launchFailed(%1)").arg(m_message);
    case Kind::succeeded:
        return QStringLiteral("succeeded");
    case Kind::emptyCommandTemplate:
        return QStringLiteral("emptyCommandTemplate");
    case Kind::payloadTooLarge:
        return QStringLiteral("payloadTooLarge");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    }
    return {};
}

// Error output with any visible text replaces the standard output entirely; the two are never
// mixed. With maxLines 2 and spaces as joiner, the error output "A\r\n\nB\nC" splits into A, B and
// C and gives "A B"; with maxLength 2 that is three characters, so it becomes "A" and an ellipsis.
std::optional<QString> ModeCompletionCommandService::CommandExecutionResult::outputSummary(
    int maxLines, int maxLength, bool joinWithNewlines) const
{
    const QString error = unicode::trimmed(stderr_);
    const QString text = error.isEmpty() ? unicode::trimmed(stdout_) : error;
    if (text.isEmpty())
        return std::nullopt;
    QStringList lines;
    QString line;
    for (const QChar c : text) {
        if (isCompletionCommandLineBreak(c)) {
            // Only truly empty lines are skipped: a line of spaces is kept and uses up one of
            // maxLines.
            if (!line.isEmpty())
                lines.append(line);
            line.clear();
        } else {
            line.append(c);
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    // The clamp matters because QList::mid takes a length of -1 as "all the rest"; a negative
    // maxLines therefore yields no excerpt.
    QString excerpt = unicode::trimmed(
        lines.mid(0, std::max(0, maxLines)).join(joinWithNewlines ? QStringLiteral("\n") : QStringLiteral(" ")));
    if (excerpt.isEmpty())
        return std::nullopt;
    // Counting graphemes rather than UTF-16 units keeps the cut from splitting an emoji or an
    // accented letter.
    const QStringList characters = unicode::graphemes(excerpt);
    if (characters.size() > maxLength) {
        // One place is kept for the ellipsis: a limit of 220 keeps at most 219 characters. With a
        // limit of 1 or less, the ellipsis stands alone.
        const QString kept = maxLength > 1 ? characters.mid(0, maxLength - 1).join(QString()) : QString();
        excerpt = unicode::trimmed(kept) + QChar(0x2026);
    }
    return excerpt;
}

ModeCompletionCommandService::ModeCompletionCommandService(
    FailureReporter reportFailure, Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_reportFailure(std::move(reportFailure))
    , m_configuration(std::move(configuration))
{
    if (m_configuration.shell.isEmpty())
        m_configuration.shell = loginShell();
    if (m_configuration.homeDirectory.isEmpty())
        m_configuration.homeDirectory = completionCommandHome();
    // Tests whether a limit was given, not its value, so an explicit 0 stays and turns the total
    // check off. sysconf may answer -1 when there is no fixed limit, which has the same effect.
    if (!m_configuration.argumentSizeLimit)
        m_configuration.argumentSizeLimit = qint64(::sysconf(_SC_ARG_MAX));
}

QString ModeCompletionCommandService::loginShell()
{
    // The user's own shell reads the profile their command may rely on; a plain POSIX shell otherwise.
    const auto entry = completionCommandUserEntry();
    const QString shell = entry && entry->pw_shell ? QString::fromLocal8Bit(entry->pw_shell) : QString();
    if (!shell.isEmpty() && QFileInfo(shell).isExecutable())
        return shell;
    return QStringLiteral("/bin/sh");
}

// Only the first enabled tool is asked for a command; a command on a later tool does not run.
std::optional<ModeCompletionCommandService::CommandSnapshot> ModeCompletionCommandService::makeSnapshot(
    const Transcript& transcript, const TranscriptionMode& mode)
{
    const auto tools = mode.enabledToolDefinitions();
    if (tools.isEmpty())
        return std::nullopt;
    const std::optional<QString> command = tools.front()->completionCommandShellTemplate();
    if (!command || unicode::trimmed(*command).isEmpty())
        return std::nullopt;
    // Starts from the case without usable processed text: the raw transcript is the output and the
    // original stays empty.
    CommandSnapshot snapshot{transcript.id(), mode.name(), *command, transcript.text(), QString()};
    const std::optional<QString> processed = transcript.processedText();
    // Raw "a b" with processed "A b." gives output "A b." and original "a b". If the processed
    // text is blank or exactly equal to the raw text, the original stays empty, which tells a
    // command that nothing was changed.
    if (processed && !unicode::trimmed(*processed).isEmpty() && *processed != transcript.text()) {
        snapshot.transcriptOutput = *processed;
        snapshot.originalTranscriptOutput = transcript.text();
    }
    return snapshot;
}

void ModeCompletionCommandService::runIfConfigured(
    const std::shared_ptr<Transcript>& transcript, const std::shared_ptr<TranscriptionMode>& mode)
{
    if (!transcript || !mode)
        return;
    // Read on the caller's thread before the worker starts, so the transcript and mode are never
    // touched from two threads.
    const std::optional<CommandSnapshot> snapshot = makeSnapshot(*transcript, *mode);
    if (!snapshot)
        return;
    // The run holds the snapshot and a guarded way back; the records may change or go meanwhile.
    QPointer<ModeCompletionCommandService> self(this);
    const CommandSnapshot values = *snapshot;
    // Nothing waits for the run: its future is dropped.
    [[maybe_unused]] const QFuture<void> running = QtConcurrent::run(
        &completionCommandRunners(), [self, values, configuration = m_configuration, logger = m_log] {
            // The worker only carries the guarded pointer along and does not look through it;
            // executeWith is static and works on the captured copies.
            const CommandExecutionResult result = executeWith(configuration, logger, values);
            // Back on the main thread, where the service lives (or lived: it is looked for there).
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, values, result] {
                    // If the service has gone, the command has still run and been logged; only the
                    // report and the signal are dropped.
                    if (!self)
                        return;
                    self->report(result);
                    emit self->commandFinished(values, result);
                },
                Qt::QueuedConnection);
        });
}

QCoro::Task<ModeCompletionCommandService::CommandExecutionResult> ModeCompletionCommandService::testCommand(
    QString command)
{
    // A blank command has to be caught here, since executeWith would hand it to the shell and
    // could call it a success. This ending is not logged.
    if (unicode::trimmed(command).isEmpty())
        co_return CommandExecutionResult{CommandExecutionOutcome::emptyCommandTemplate(), {}, {}};
    // The fresh id merely labels the test in the log; it belongs to no stored transcript.
    const CommandSnapshot snapshot{QUuid::createUuid(), QStringLiteral("Completion Command Test"), command,
        QStringLiteral("This is a test enhanced transcript output."),
        QStringLiteral("This is a test original transcript output.")};
    // The lambda captures copies instead of the service, and nothing after this statement reads a
    // member.
    QFuture<BackgroundOutcome<CommandExecutionResult>> started
        = QtConcurrent::run(&completionCommandRunners(), [snapshot, configuration = m_configuration, logger = m_log] {
              BackgroundOutcome<CommandExecutionResult> outcome;
              outcome.value.emplace(executeWith(configuration, logger, snapshot));
              return outcome;
          });
    QCoro::Task<CommandExecutionResult> running = awaitInBackground(std::move(started));
    CommandExecutionResult result = co_await std::move(running);
    co_return result;
}

// Estimates beforehand whether the system would accept the command and its environment, so that an
// oversized transcript gets its own outcome instead of a launch failure. Sizes are UTF-8 bytes,
// not characters: 100 letters of two bytes each count as 200.
bool ModeCompletionCommandService::fitsArgumentLimit(
    const Configuration& configuration, const CommandSnapshot& snapshot)
{
    const QString added[][2] = {{QStringLiteral("ORVIX_TRANSCRIPT_OUTPUT"), snapshot.transcriptOutput},
        {QStringLiteral("ORVIX_ORIGINAL_TRANSCRIPT_OUTPUT"), snapshot.originalTranscriptOutput}};
    // One string longer than this is refused by the system whatever the total.
    for (const auto& [name, value] : added) {
        // The 2 covers the equals sign and the closing null. The first name has 23 bytes, so its
        // value may have up to 131072 - 25 = 131047 bytes; the second has 32, which leaves 131038.
        if (name.toUtf8().size() + value.toUtf8().size() + 2 > maximumEnvironmentStringBytes)
            return false;
    }
    if (snapshot.commandTemplate.toUtf8().size() + 1 > maximumEnvironmentStringBytes)
        return false;
    // Without a positive limit only the checks on single strings above apply.
    const qint64 limit = configuration.argumentSizeLimit.value_or(0);
    if (limit <= 0)
        return true;
    // The fixed part comes to 16398 bytes, so a command of 100 bytes starts the total at 16498.
    qint64 total = 16384 + snapshot.commandTemplate.toUtf8().size() + 14;
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    // A variable already inherited under one of the two names is counted here and again below,
    // which can only make the estimate larger.
    for (const QString& name : inherited.keys())
        total += name.toUtf8().size() + inherited.value(name).toUtf8().size() + 2;
    for (const auto& [name, value] : added)
        total += name.toUtf8().size() + value.toUtf8().size() + 2;
    // The comparison is strict: a total equal to the limit is refused.
    return total < limit;
}

ModeCompletionCommandService::CommandExecutionResult ModeCompletionCommandService::execute(
    const CommandSnapshot& snapshot) const
{
    return executeWith(m_configuration, m_log, snapshot);
}

// Blocks the calling thread until the command ends. Both return paths log the result exactly once,
// so callers need not log it again.
ModeCompletionCommandService::CommandExecutionResult ModeCompletionCommandService::executeWith(
    const Configuration& configuration, const Logger& logger, const CommandSnapshot& snapshot)
{
    CommandExecutionResult result;
    if (!fitsArgumentLimit(configuration, snapshot)) {
        result.outcome = CommandExecutionOutcome::payloadTooLarge();
        log(logger, snapshot, result);
        return result;
    }
    ChildProcess::Request request;
    request.program = configuration.shell;
    // The -l makes the shell read its login profile and -c makes it run the next argument. The
    // transcript is not pasted into that argument, so quotes or dollar signs in it cannot change
    // how the command is parsed.
    request.arguments = {QStringLiteral("-lc"), snapshot.commandTemplate};
    request.workingDirectory = configuration.homeDirectory;
    request.environment = {{QStringLiteral("ORVIX_TRANSCRIPT_OUTPUT"), snapshot.transcriptOutput},
        {QStringLiteral("ORVIX_ORIGINAL_TRANSCRIPT_OUTPUT"), snapshot.originalTranscriptOutput}};
    request.timeout = configuration.timeout;
    request.killGrace = configuration.killGrace;
    try {
        const ChildProcess::Result run = ChildProcess::runBlocking(request);
        // Output is taken before the ending is classified, so a failed or timed-out run still
        // carries what it printed.
        result.stdout_ = run.standardOutputText();
        result.stderr_ = run.standardErrorText();
        // The timeout must be tested first: a command that overran is ended by force and could
        // otherwise pass for one terminated by a signal.
        if (run.timedOut)
            result.outcome = CommandExecutionOutcome::timedOut();
        else if (run.termination == ChildProcess::Termination::signal)
            result.outcome = CommandExecutionOutcome::terminatedBySignal(run.exitCode);
        else if (run.exitCode == 0)
            result.outcome = CommandExecutionOutcome::succeeded();
        else
            result.outcome = CommandExecutionOutcome::exited(run.exitCode);
    } catch (const ChildProcessLaunchError& error) {
        // No process ran, so both output texts stay empty and the error's description is the only
        // detail.
        result.outcome = CommandExecutionOutcome::launchFailed(error.errorDescription());
    }
    log(logger, snapshot, result);
    return result;
}

void ModeCompletionCommandService::log(
    const Logger& logger, const CommandSnapshot& snapshot, const CommandExecutionResult& result)
{
    const QString id = snapshot.transcriptId.toString(QUuid::WithoutBraces).toUpper();
    switch (result.outcome.kind()) {
    case CommandExecutionOutcome::Kind::launchFailed:
        logger.error(QStringLiteral("Failed to launch completion command for transcript %1: %2")
                         .arg(id, result.outcome.launchMessage()));
        return;
    case CommandExecutionOutcome::Kind::succeeded:
        // A successful command that prints nothing leaves no log entry.
        if (result.stdout_.isEmpty() && result.stderr_.isEmpty())
            return;
        // All values go into one arg call, which replaces the markers in a single pass; with
        // chained calls, a "%4" printed by the command would itself be filled in.
        logger.info(
            QStringLiteral("Completion command finished for transcript %1 in mode %2.\nstdout:\n%3\nstderr:\n%4")
                .arg(id, snapshot.modeName, result.stdout_, result.stderr_));
        return;
    case CommandExecutionOutcome::Kind::payloadTooLarge:
        logger.error(
            QStringLiteral("Skipping completion command for transcript %1: environment payload exceeded ARG_MAX")
                .arg(id));
        return;
    // Takes in non-zero exits, signals and timeouts, the remaining outcomes executeWith can
    // produce.
    default:
        logger.error(
            QStringLiteral("Completion command failed for transcript %1 in mode %2.\noutcome:\n%3\nstdout:\n%4\n"
                           "stderr:\n%5")
                .arg(id, snapshot.modeName, result.outcome.description(), result.stdout_, result.stderr_));
    }
}

// Serves automatic runs only; a test's failure goes back to its caller without a panel.
void ModeCompletionCommandService::report(const CommandExecutionResult& result) const
{
    const auto kind = result.outcome.kind();
    // The reporter may be left empty, and calling an empty std::function would throw.
    if (kind == CommandExecutionOutcome::Kind::succeeded || !m_reportFailure)
        return;
    const QString title = kind == CommandExecutionOutcome::Kind::timedOut
        ? QStringLiteral("Completion Command Timed Out")
        : kind == CommandExecutionOutcome::Kind::payloadTooLarge ? QStringLiteral("Completion Command Skipped")
                                                                 : QStringLiteral("Completion Command Failed");
    QString message = result.outcome.userMessage();
    // Exit status 2 with the error output "no such file" reads "The command exited with status 2.
    // no such file". The lines are joined by spaces to keep the message in one paragraph; a
    // skipped or unlaunched command has no output, so its sentence stands alone.
    if (const auto excerpt = result.outputSummary(3, 220, false))
        message += u' ' + *excerpt;
    m_reportFailure(title, message);
}

} // namespace orvix
