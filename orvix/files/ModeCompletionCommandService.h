#pragma once

#include "logging/AppLogger.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class Transcript;
class TranscriptionMode;

// How completion commands run (fixed by the application, changed by tests).
struct ModeCompletionCommandConfiguration {
    std::chrono::milliseconds timeout{30000};
    // After the terminate request, how long a command may take before it is killed.
    std::chrono::milliseconds killGrace{5000};
    // The user's login shell; from the password database when left out.
    QString shell{};
    // The home folder; from the password database when left out.
    QString homeDirectory{};
    // The system's limit on arguments and environment together; asked of the system when left out.
    std::optional<qint64> argumentSizeLimit{};
};

// Runs a mode's completion command each time a transcript of that mode has been saved: the user's own shell
// line, through their login shell in their home folder, for at most 30 seconds. The transcript reaches it
// only through ORVIX_TRANSCRIPT_OUTPUT and ORVIX_ORIGINAL_TRANSCRIPT_OUTPUT, never through the command
// line. A run that does not succeed is logged and shown as an error panel; the modes editor's test returns
// its result instead.
class ModeCompletionCommandService : public QObject {
    Q_OBJECT
public:
    struct CommandSnapshot {
        QUuid transcriptId;
        QString modeName;
        QString commandTemplate;
        QString transcriptOutput;
        QString originalTranscriptOutput;
        bool operator==(const CommandSnapshot&) const = default;
    };

    class CommandExecutionOutcome {
    public:
        enum class Kind {
            exited,
            terminatedBySignal,
            launchFailed,
            succeeded,
            emptyCommandTemplate,
            payloadTooLarge,
            timedOut
        };
        static CommandExecutionOutcome exited(int status) { return {Kind::exited, status, {}}; }
        static CommandExecutionOutcome terminatedBySignal(int signal) { return {Kind::terminatedBySignal, signal, {}}; }
        static CommandExecutionOutcome launchFailed(QString message) { return {Kind::launchFailed, 0, message}; }
        static CommandExecutionOutcome succeeded() { return {Kind::succeeded, 0, {}}; }
        static CommandExecutionOutcome emptyCommandTemplate() { return {Kind::emptyCommandTemplate, 0, {}}; }
        static CommandExecutionOutcome payloadTooLarge() { return {Kind::payloadTooLarge, 0, {}}; }
        static CommandExecutionOutcome timedOut() { return {Kind::timedOut, 0, {}}; }

        Kind kind() const { return m_kind; }
        // The exit status or the signal number.
        int code() const { return m_code; }
        QString launchMessage() const { return m_message; }
        // The sentence that tells the user how a run ended.
        QString userMessage() const;
        // The modes editor's short title for a test's result.
        QString testTitle() const;
        QString testMessage() const { return testTitle(); }
        // The case's name, with its payload in parentheses: "exited(3)".
        QString description() const;
        bool operator==(const CommandExecutionOutcome&) const = default;

    private:
        CommandExecutionOutcome(Kind kind, int code, QString message)
            : m_kind(kind)
            , m_code(code)
            , m_message(std::move(message))
        {
        }
        Kind m_kind;
        int m_code;
        QString m_message;
    };

    struct CommandExecutionResult {
        CommandExecutionOutcome outcome = CommandExecutionOutcome::succeeded();
        QString stdout_;
        QString stderr_;
        // The first lines of the error output (else of the standard output), cut to `maxLength` characters;
        // none when there is no output.
        std::optional<QString> outputSummary(int maxLines, int maxLength, bool joinWithNewlines) const;
        bool operator==(const CommandExecutionResult&) const = default;
    };

    using Configuration = ModeCompletionCommandConfiguration;

    // How a failed automatic run reaches the user: an error panel with this title and message.
    using FailureReporter = std::function<void(const QString& title, const QString& message)>;

    static constexpr qint64 maximumEnvironmentStringBytes = 131072;

    explicit ModeCompletionCommandService(
        FailureReporter reportFailure, Configuration configuration = {}, QObject* parent = nullptr);

    // The values of one run of this transcript in this mode; none when the mode has no command.
    static std::optional<CommandSnapshot> makeSnapshot(const Transcript& transcript, const TranscriptionMode& mode);
    // Takes the snapshot now and runs the command in the background; nothing can await or cancel it.
    void runIfConfigured(const std::shared_ptr<Transcript>& transcript, const std::shared_ptr<TranscriptionMode>& mode);
    // Runs the command with sample texts for the modes editor.
    QCoro::Task<CommandExecutionResult> testCommand(QString command);
    // Runs one snapshot to its end on the calling thread, and logs it.
    CommandExecutionResult execute(const CommandSnapshot& snapshot) const;

    static QString loginShell();

signals:
    // After each automatic run, on the main thread, once any failure has been reported.
    void commandFinished(const orvix::ModeCompletionCommandService::CommandSnapshot& snapshot,
        const orvix::ModeCompletionCommandService::CommandExecutionResult& result);

private:
    static CommandExecutionResult executeWith(
        const Configuration& configuration, const Logger& logger, const CommandSnapshot& snapshot);
    static bool fitsArgumentLimit(const Configuration& configuration, const CommandSnapshot& snapshot);
    static void log(const Logger& logger, const CommandSnapshot& snapshot, const CommandExecutionResult& result);
    void report(const CommandExecutionResult& result) const;

    FailureReporter m_reportFailure;
    Configuration m_configuration;
    Logger m_log{QStringLiteral("ModeCompletionCommandService")};
};

} // namespace orvix
