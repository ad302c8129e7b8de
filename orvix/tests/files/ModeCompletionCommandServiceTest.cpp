/*
 * Runs real shell commands through the completion command service inside a temporary home folder
 * and checks the outcome, the captured output and the messages that follow. A transcript and a
 * mode are first turned into a snapshot, which execute runs while the caller waits.
 * runIfConfigured takes the same pair, returns before the command ends and hands failures to the
 * callback given to the constructor. testCommand needs just a template and gives a result to
 * await. Excerpts and message texts are checked on results and outcomes built by hand, so those
 * checks start no process.
 */
#include "files/ModeCompletionCommandService.h"

#include "AwaitWithin.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

using namespace orvix;
using namespace std::chrono_literals;
using CompletionService = ModeCompletionCommandService;
using CompletionOutcome = CompletionService::CommandExecutionOutcome;

namespace {

// The command travels inside the mode's one tool. An empty optional still yields a mode with a
// tool, which is a different case from a mode that has no tools.
std::shared_ptr<TranscriptionMode> commandMode(const std::optional<QString>& command)
{
    auto tool = std::make_shared<ToolDefinition>();
    tool->setConfiguration(QByteArray(R"({"kind":"customPrompt"})"));
    tool->setCompletionCommandShellTemplate(command);
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName(QStringLiteral("Notes"));
    mode->setToolDefinitions({tool});
    return mode;
}

std::shared_ptr<Transcript> commandTranscript(const QString& text, std::optional<QString> processed)
{
    auto transcript = std::make_shared<Transcript>();
    transcript->setText(text);
    transcript->setProcessedText(std::move(processed));
    return transcript;
}

// Member order matters: the service's initialiser reads home.path(), and its callback appends to
// reported. Both are therefore built before the service and destroyed after it.
struct CommandFixture {
    test::TempDir home;
    QList<std::pair<QString, QString>> reported;
    CompletionService service{[this](const QString& title, const QString& message) {
                                  reported.append({title, message});
                              },
        {.timeout = 30s, .killGrace = 5s, .shell = QStringLiteral("/bin/sh"), .homeDirectory = home.path()}};

    // The command must not be blank, because makeSnapshot gives nothing for a blank one and the
    // snapshot is dereferenced here.
    CompletionService::CommandExecutionResult run(const QString& command, const QString& text = QStringLiteral("words"),
        std::optional<QString> processed = std::nullopt)
    {
        // The transcript and the mode are temporaries that end with this statement, so execute has
        // to work from the snapshot alone.
        const auto snapshot
            = CompletionService::makeSnapshot(*commandTranscript(text, processed), *commandMode(command));
        EXPECT_TRUE(snapshot);
        return service.execute(*snapshot);
    }
};

} // namespace

TEST(ModeCompletionCommandServiceTest, TheTranscriptArrivesOnlyThroughTheTwoVariables)
{
    CommandFixture f;
    // Prints three fields parted by bars: the text to use, the original text and the working
    // directory. An unset and an empty variable look the same here.
    const QString print = QStringLiteral(
        R"cmd(printf '%s|%s|%s' "$ORVIX_TRANSCRIPT_OUTPUT" "$ORVIX_ORIGINAL_TRANSCRIPT_OUTPUT" "$(pwd)")cmd");
    // If this text were ever pasted into the command line, the substitutions or the closing quote
    // and semicolon would run touch and leave a file named injected.
    const QString hostile = QStringLiteral("it's $(touch injected) `touch injected` \"; touch injected");
    struct Case {
        const char* name;
        std::optional<QString> processed;
        QString output;
        QString original;
    };
    // The second variable is filled when the processed text has content and differs from the
    // original. In the other three cases the first variable carries the original and the second
    // stays empty, so a command can tell from it whether there are two texts.
    for (const Case& c : {Case{"distinct processed text", QStringLiteral("Clean."), QStringLiteral("Clean."), hostile},
             Case{"processed text equal", hostile, hostile, QString()},
             Case{"processed text blank", QStringLiteral(" \n "), hostile, QString()},
             Case{"no processed text", std::nullopt, hostile, QString()}}) {
        SCOPED_TRACE(c.name);
        const auto result = f.run(print, hostile, c.processed);
        EXPECT_EQ(result.outcome, CompletionOutcome::succeeded());
        // The canonical path is expected because the temporary folder may itself be reached
        // through a link.
        EXPECT_EQ(result.stdout_, c.output + u'|' + c.original + u'|' + QDir(f.home.path()).canonicalPath());
    }
    // The commands ran in the home folder, so a relative touch would have left its file there.
    EXPECT_FALSE(QFile::exists(f.home.filePath(QStringLiteral("injected"))));

    // A template of nothing but white space counts as no command at all, so there is no snapshot
    // to run.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional(QStringLiteral(" \n\t "))})
        EXPECT_FALSE(CompletionService::makeSnapshot(*commandTranscript(QStringLiteral("w"), {}), *commandMode(none)));
    EXPECT_FALSE(CompletionService::makeSnapshot(*commandTranscript(QStringLiteral("w"), {}), TranscriptionMode()));
}

TEST(ModeCompletionCommandServiceTest, OutcomesOfRealCommands)
{
    CommandFixture f;
    // The time-out must leave the shell room to start and print before it fires, however busy the machine is:
    // the check is that output written before the time-out is kept, and a loaded machine once took longer
    // than 200 ms to get the shell to its first command.
    CompletionService quick([](const QString&, const QString&) {},
        {.timeout = 3s, .killGrace = 200ms, .shell = QStringLiteral("/bin/sh"), .homeDirectory = f.home.path()});
    // This path names a file that is not created, so starting the shell fails before any command
    // can be read.
    CompletionService missingShell([](const QString&, const QString&) {},
        {.shell = f.home.filePath(QStringLiteral("no-such-shell")), .homeDirectory = f.home.path()});
    const auto snapshotOf = [](const QString& command, const QString& text = QStringLiteral("words")) {
        return *CompletionService::makeSnapshot(*commandTranscript(text, {}), *commandMode(command));
    };

    // The blank line is skipped and does not use up one of the three allowed lines, so the excerpt
    // is "one two three" and "four" falls away.
    const auto failed = f.run(QStringLiteral("echo one; echo; echo two; echo three; echo four; exit 3"));
    EXPECT_EQ(failed.outcome, CompletionOutcome::exited(3));
    EXPECT_EQ(failed.outputSummary(3, 220, false), QStringLiteral("one two three"));

    // $$ is the shell's own process id, so the shell itself dies by the signal. Killing a child
    // instead would come back as an ordinary exit status, 128 + 9 = 137.
    EXPECT_EQ(f.run(QStringLiteral("kill -9 $$")).outcome, CompletionOutcome::terminatedBySignal(SIGKILL));
    // The sleep outlasts the 3 s limit. The outcome must name the time-out, not a signal that
    // ended the shell.
    const auto slow = quick.execute(snapshotOf(QStringLiteral("echo started; sleep 60")));
    EXPECT_EQ(slow.outcome, CompletionOutcome::timedOut());
    EXPECT_EQ(slow.stdout_, QStringLiteral("started\n"));

    // 204800 bytes are more than a Linux pipe holds by default (65536), so the command can finish
    // only if its output is drained while it runs.
    const auto large = f.run(QStringLiteral("head -c 204800 /dev/zero | tr '\\0' a; echo done >&2"));
    EXPECT_EQ(large.outcome, CompletionOutcome::succeeded());
    EXPECT_EQ(large.stdout_.size(), 204800);

    // One environment string of this length is beyond what Linux accepts (131072 bytes with 4 KiB
    // pages). The missing file "ran" shows that the command was not started with a shortened text
    // or with none.
    const auto tooLarge = f.run(QStringLiteral("touch ran"), QString(204800, u'x'));
    EXPECT_EQ(tooLarge.outcome, CompletionOutcome::payloadTooLarge());
    EXPECT_FALSE(QFile::exists(f.home.filePath(QStringLiteral("ran"))));

    const auto unlaunched = missingShell.execute(snapshotOf(QStringLiteral("true")));
    // Only the kind is compared, since a failed launch also carries the system's own error text,
    // which is checked on the next line.
    EXPECT_EQ(unlaunched.outcome.kind(), CompletionOutcome::Kind::launchFailed);
    EXPECT_EQ(unlaunched.outcome.userMessage(), QStringLiteral("No such file or directory"));

    // The total against the system's limit, on a limit just too small.
    CompletionService tight([](const QString&, const QString&) {},
        {.shell = QStringLiteral("/bin/sh"), .homeDirectory = f.home.path(), .argumentSizeLimit = 16384});
    EXPECT_EQ(tight.execute(snapshotOf(QStringLiteral("true"))).outcome, CompletionOutcome::payloadTooLarge());
}

TEST(ModeCompletionCommandServiceTest, AutomaticRunsReturnAtOnceAndReportFailures)
{
    CommandFixture f;
    // The spy must be connected before the first run. Its count keeps growing over the three runs
    // below, hence the waits for 1, 2 and 3.
    QSignalSpy finished(&f.service, &CompletionService::commandFinished);
    // Waits for a file that only appears after runIfConfigured has returned.
    f.service.runIfConfigured(commandTranscript(QStringLiteral("w"), {}),
        commandMode(
            QStringLiteral("while [ ! -e go ]; do sleep 0.02; done; echo 'first line'; echo second >&2; exit 3")));
    // The command cannot have ended, as the file it waits for does not exist yet. A
    // runIfConfigured that waited for the command would hang here instead.
    EXPECT_TRUE(finished.isEmpty());
    // The command looks for "go" relative to its working directory, which is the home folder. An
    // empty file is enough, as the loop tests only for existence.
    QFile go(f.home.filePath(QStringLiteral("go")));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }));
    // There is no further wait here, so the report has to be in the list by the time the signal
    // has been seen.
    ASSERT_EQ(f.reported.size(), 1);
    // The status sentence is followed by the excerpt. Error output wins over standard output, so
    // "second" appears and "first line" does not.
    EXPECT_EQ(f.reported.front(),
        (std::pair{
            QStringLiteral("Completion Command Failed"), QStringLiteral("The command exited with status 3. second")}));

    // A successful run still emits commandFinished, which is what makes the unchanged count of
    // reports below meaningful.
    f.service.runIfConfigured(commandTranscript(QStringLiteral("w"), {}), commandMode(QStringLiteral("echo fine")));
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(f.reported.size(), 1) << "success is never announced";

    // A run that is refused for its size also emits commandFinished, and it is announced under the
    // title for skipped commands rather than failed ones.
    f.service.runIfConfigured(commandTranscript(QString(204800, u'x'), {}), commandMode(QStringLiteral("true")));
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(f.reported.back(),
        (std::pair{QStringLiteral("Completion Command Skipped"),
            QStringLiteral("The transcript output was too large to pass to the completion "
                           "command.")}));
}

TEST(ModeCompletionCommandServiceTest, TheExcerptIsCutByCharacters)
{
    // One visible character made of two UTF-16 units. 220 of them are 440 units long, so counting
    // by QString::size() would wrongly cut a text that fits.
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        const char* name;
        QString stdout_;
        QString stderr_;
        int lines;
        int length;
        bool newlines;
        std::optional<QString> expected;
    };
    // The ellipsis counts towards the limit: 221 characters become 219 and the ellipsis, and a
    // limit of one leaves the ellipsis alone. In the trimming case the first 219 characters are
    // 218 letters and a space; the space is dropped, so the result is one shorter than the limit.
    // CRLF, U+2028 and U+0085 each end a line, so "d" is a fourth line and is left out.
    const Case cases[] = {
        {"error output first", QStringLiteral("out"), QStringLiteral(" err \n"), 3, 220, false, QStringLiteral("err")},
        {"standard output when no error", QStringLiteral("a\r\nb\u2028c\u0085d"), QString(), 3, 220, false,
            QStringLiteral("a b c")},
        {"joined by line breaks", QStringLiteral("a\n\nb"), QString(), 6, 600, true, QStringLiteral("a\nb")},
        {"nothing", QStringLiteral(" \n"), QString(), 3, 220, false, std::nullopt},
        {"220 characters stay", accented.repeated(220), QString(), 3, 220, false, accented.repeated(220)},
        {"221 are cut to 219 and an ellipsis", accented.repeated(221), QString(), 3, 220, false,
            accented.repeated(219) + QStringLiteral("…")},
        {"white space before the cut is trimmed", QString(218, u'a') + QStringLiteral(" bbbb"), QString(), 3, 220,
            false, QString(218, u'a') + QStringLiteral("…")},
        {"a limit of one", QStringLiteral("abc"), QString(), 3, 1, false, QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletionService::CommandExecutionResult result{CompletionOutcome::exited(1), c.stdout_, c.stderr_};
        EXPECT_EQ(result.outputSummary(c.lines, c.length, c.newlines), c.expected);
    }
}

TEST(ModeCompletionCommandServiceTest, MessagesAndTestTitles)
{
    struct Case {
        CompletionOutcome outcome;
        const char* message;
        const char* title;
    };
    const Case cases[] = {
        {CompletionOutcome::exited(1), "The command exited with status 1.",
            "Completion command test failed with status 1"},
        {CompletionOutcome::exited(-2), "The command exited with status -2.",
            "Completion command test failed with status -2"},
        {CompletionOutcome::terminatedBySignal(9), "The command was terminated by signal 9.",
            "Completion command test was interrupted by signal 9"},
        {CompletionOutcome::launchFailed(QStringLiteral("Permission denied")), "Permission denied",
            "Completion command test failed to launch"},
        {CompletionOutcome::succeeded(), "Completion command completed successfully.",
            "Completion command test succeeded"},
        {CompletionOutcome::emptyCommandTemplate(), "Add a completion command before running the test.",
            "Add a completion command before testing"},
        {CompletionOutcome::payloadTooLarge(), "The transcript output was too large to pass to the completion command.",
            "Completion command test payload was too large"},
        {CompletionOutcome::timedOut(), "The command did not finish within 30 seconds.",
            "Completion command test timed out"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome.userMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(c.outcome.testTitle(), QString::fromUtf8(c.title));
        // The message of a test run repeats its title and not the longer userMessage.
        EXPECT_EQ(c.outcome.testMessage(), QString::fromUtf8(c.title));
    }

    CommandFixture f;
    // A blank template still gives a result here, with its own outcome, where makeSnapshot gives
    // nothing.
    EXPECT_EQ(test::awaitWithin(f.service.testCommand(QStringLiteral(" \n"))).outcome,
        CompletionOutcome::emptyCommandTemplate());
    // No transcript is involved, so the service supplies a fixed sample text in the variable.
    const auto tested
        = test::awaitWithin(f.service.testCommand(QStringLiteral(R"(printf '%s' "$ORVIX_TRANSCRIPT_OUTPUT")")));
    EXPECT_EQ(tested.outcome, CompletionOutcome::succeeded());
    EXPECT_EQ(tested.stdout_, QStringLiteral("This is a test enhanced transcript output."));
    EXPECT_TRUE(f.reported.isEmpty()) << "a test is never announced";
}
