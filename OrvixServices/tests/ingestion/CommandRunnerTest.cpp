/*
 * Runs small shell scripts through runCommand to check what a CommandResult reports: streams, exit
 * code, time limits, log file and environment. Timeouts come back as flags in the result, while a
 * program that cannot start and a cancelled run throw. The second half checks AudioNormalizer,
 * once with the system's ffmpeg and then with scripts in its place that fail in chosen ways.
 */
#include "ingestion/CommandRunner.h"
#include "ingestion/AudioNormalizer.h"
#include "ingestion/MediaIngestionError.h"

#include "AwaitWithin.h"
#include "IngestionTestSupport.h"
#include "TestSupport.h"
#include "audio/AudioFileReader.h"
#include "common/ChildProcess.h"

#include <sndfile.h>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Writes the script to tool.sh in the test's folder, replacing that of an earlier call, and waits
// for the run to end. One test can therefore call it repeatedly, but not for two runs at a time.
CommandResult runScript(const test::TempDir& temp, const QByteArray& script, QHash<QString, QString> environment = {},
    std::optional<double> timeout = std::nullopt, std::optional<QUrl> log = std::nullopt, CommandLimits limits = {})
{
    const QString path
        = test::writeIngestionFile(temp.filePath(QStringLiteral("tool.sh")), "#!/bin/sh\n" + script, true);
    return test::awaitWithin(runCommand(path, {}, std::move(environment), timeout, std::move(log), limits));
}

TEST(CommandRunnerTest, AnEmptyEnvironmentIsInheritedAndGivenVariablesReplaceOnlyThemselves)
{
    test::TempDir temp;
    qputenv("ORVIX_RUNNER_KEPT", "kept");
    qputenv("ORVIX_RUNNER_CHANGED", "before");
    const QByteArray script = "echo \"$ORVIX_RUNNER_KEPT $ORVIX_RUNNER_CHANGED $ORVIX_RUNNER_NEW\"\n";
    // The blank before the line end is the one echo prints ahead of the third variable, which is
    // still unset.
    EXPECT_EQ(runScript(temp, script).standardOutput, QStringLiteral("kept before \n"));
    const CommandResult changed = runScript(temp, script,
        {{QStringLiteral("ORVIX_RUNNER_CHANGED"), QStringLiteral("after")},
            {QStringLiteral("ORVIX_RUNNER_NEW"), QStringLiteral("new")}});
    EXPECT_EQ(changed.standardOutput, QStringLiteral("kept after new\n"));
}

TEST(CommandRunnerTest, ReportsStatusesAndBothStreamsWhole)
{
    test::TempDir temp;
    const CommandResult failed = runScript(temp, "echo out; echo err >&2; exit 3\n");
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.standardOutput, QStringLiteral("out\n"));
    EXPECT_EQ(failed.standardError, QStringLiteral("err\n"));
    EXPECT_FALSE(failed.timedOut);

    // Invalid UTF-8 empties its own stream only.
    const CommandResult invalid = runScript(temp, "printf 'fine'; printf '\\377\\376' >&2\n");
    // The bytes 0xFF and 0xFE on the other stream can never occur in UTF-8, so the whole of
    // standardError becomes empty while this stream keeps its text.
    EXPECT_EQ(invalid.standardOutput, QStringLiteral("fine"));
    EXPECT_EQ(invalid.standardError, QString());

    // A mebibyte and more, written just before the end, arrives whole.
    const CommandResult large = runScript(temp, "head -c 1048577 /dev/zero | tr '\\0' 'a'\n");
    // 1024 * 1024 + 1 bytes, one more than a mebibyte. Output still waiting in the pipe when the
    // program exits has to be read before the result is made.
    EXPECT_EQ(large.standardOutput.size(), 1048577);
}

TEST(CommandRunnerTest, ATimeOutTerminatesTheProgramAndAShortRunIsUntouchedByIt)
{
    test::TempDir temp;
    // exec puts sleep in the shell's place, so the signal reaches the sleeping program itself and
    // no child is left behind holding the output pipes open.
    const CommandResult ended = runScript(temp, "exec sleep 600\n", {}, 0.2);
    EXPECT_TRUE(ended.timedOut);
    // 15 is the number of SIGTERM: for a program ended by a signal, the exit code carries the
    // signal's number.
    EXPECT_EQ(ended.exitCode, 15);

    // No value, zero and a negative value must not end the run at once, and an hour must not delay
    // the result of a program that exits by itself.
    for (const std::optional<double> none : {std::optional<double>(), std::optional<double>(0.0),
             std::optional<double>(-1.0), std::optional<double>(3600.0)}) {
        const CommandResult quick = runScript(temp, "exit 0\n", {}, none);
        EXPECT_FALSE(quick.timedOut);
        EXPECT_EQ(quick.exitCode, 0);
    }
}

TEST(CommandRunnerTest, AppendsBothStreamsToTheLogFileCreatingItsFolder)
{
    test::TempDir temp;
    const QString logPath = temp.filePath(QStringLiteral("logs/deeper/tool.log"));
    const QUrl log = QUrl::fromLocalFile(logPath);
    const CommandResult first = runScript(temp, "echo one\n", {}, std::nullopt, log);
    EXPECT_EQ(first.logFileURL, log);
    runScript(temp, "echo two >&2\n", {}, std::nullopt, log);
    // The second run adds to the file instead of replacing it, and its line came from standard
    // error, so both streams share one log.
    EXPECT_EQ(test::readIngestionFile(logPath), QByteArray("one\ntwo\n"));

    // A log that cannot be opened is no failure of the run.
    const QUrl unwritable = QUrl::fromLocalFile(QStringLiteral("/proc/orvix-no-such/tool.log"));
    const CommandResult without = runScript(temp, "echo still\n", {}, std::nullopt, unwritable);
    EXPECT_EQ(without.standardOutput, QStringLiteral("still\n"));
    // The result repeats the URL it was given even when nothing could be written there, so its
    // presence does not prove that a log exists.
    EXPECT_EQ(without.logFileURL, unwritable);
}

TEST(CommandRunnerTest, AProgramThatCannotStartFailsAndLeavesAnEmptyLog)
{
    test::TempDir temp;
    const QString logPath = temp.filePath(QStringLiteral("missing.log"));
    EXPECT_THROW(test::awaitWithin(runCommand(temp.filePath(QStringLiteral("no-such-tool")), {}, {}, std::nullopt,
                     QUrl::fromLocalFile(logPath))),
        ChildProcessLaunchError);
    // The log file exists although nothing ran, so it is created before the launch is tried.
    EXPECT_TRUE(QFileInfo::exists(logPath));
    EXPECT_EQ(QFileInfo(logPath).size(), 0);
}

TEST(CommandRunnerTest, SilenceAndCancellationEndTheProgram)
{
    test::TempDir temp;
    // The limit concerns time without output, not total time: the script prints one line, then
    // stays quiet for longer than 0.2 seconds. What it printed before that is kept.
    const CommandResult silent
        = runScript(temp, "echo started; exec sleep 600\n", {}, std::nullopt, std::nullopt, {.silenceTimeout = 0.2});
    EXPECT_TRUE(silent.silenceTimedOut);
    EXPECT_EQ(silent.standardOutput, QStringLiteral("started\n"));

    CancellationToken cancellation;
    const QString path
        = test::writeIngestionFile(temp.filePath(QStringLiteral("hang.sh")), "#!/bin/sh\nexec sleep 600\n", true);
    // A QCoro task starts when it is called, so the run is already under way when the token is
    // cancelled. The error surfaces only when the task is awaited.
    QCoro::Task<CommandResult> running
        = runCommand(path, {}, {}, std::nullopt, std::nullopt, {.cancellation = cancellation});
    cancellation.cancel();
    EXPECT_THROW(test::awaitWithin(std::move(running)), CancellationError);
}

TEST(AudioNormalizerTest, DebianFfmpegTurnsStereoAudioIntoSixteenKilohertzMonoPcm)
{
    test::TempDir temp;
    const QString input
        = test::writeIngestionFile(temp.filePath(QStringLiteral("in.wav")), test::generatedToneWav(44100, 2, 1.5));
    const QString output = temp.filePath(QStringLiteral("normalized.wav"));
    const QString log = temp.filePath(QStringLiteral("ffmpeg.log"));
    const AudioNormalizer normalizer;
    test::awaitWithin(normalizer.normalize(QStringLiteral("/usr/bin/ffmpeg"), input, output, QUrl::fromLocalFile(log)));

    // libsndfile expects the format field to be zero when a file is opened for reading; sf_open
    // then fills the struct, which stays valid after sf_close.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(output).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Resampling may shift the length slightly; 0.01 seconds is 160 samples at 16000 Hz.
    EXPECT_NEAR(AudioNormalizer::audioDuration(output), 1.5, 0.01);
    EXPECT_GT(QFileInfo(log).size(), 0);
}

// An exit code of 0 is not enough for success: the output file must exist too. Both failures carry
// the log's URL.
TEST(AudioNormalizerTest, AFailedOrSilentConversionNamesTheCauseAndTheLog)
{
    test::TempDir temp;
    const QUrl log = QUrl::fromLocalFile(temp.filePath(QStringLiteral("ffmpeg.log")));
    const struct {
        QByteArray script;
        const char* message;
    } cases[] = {
        {"exit 1\n", "ffmpeg exited with code 1"},
        {"exit 0\n", "ffmpeg produced no output file"},
    };
    for (const auto& row : cases) {
        const QString ffmpeg
            = test::writeIngestionFile(temp.filePath(QStringLiteral("ffmpeg")), "#!/bin/sh\n" + row.script, true);
        try {
            // in.mp3 is never created, which does not matter because the scripts ignore their
            // arguments.
            test::awaitWithin(AudioNormalizer().normalize(
                ffmpeg, temp.filePath(QStringLiteral("in.mp3")), temp.filePath(QStringLiteral("out.wav")), log));
            // Reached only when normalize returns without throwing. The catch is written out
            // because the error's value is compared, not just its type.
            ADD_FAILURE() << row.message;
        } catch (const MediaIngestionError& error) {
            EXPECT_EQ(error, MediaIngestionError::audioConversionFailed(QString::fromUtf8(row.message), log));
        }
    }
    // A missing file throws; it does not count as a duration of zero.
    EXPECT_THROW(AudioNormalizer::audioDuration(temp.filePath(QStringLiteral("none.wav"))), AudioFileError);
}

} // namespace
