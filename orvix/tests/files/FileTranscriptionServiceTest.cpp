/*
 * Runs the import of audio and video files with real sox, ffmpeg and ffprobe processes, while
 * lambdas stand in for transcription, the completion command and the writing of transcript files.
 * A shared fixture connects the service to a store and a recordings folder, fixes the clock so
 * that file names are predictable, and records what the service hands to each lambda. The fixture
 * tests generate a media file, drive the import coroutine to its end, and then compare the
 * records, the folders and the store file. Naming, bit rate, video detection and metadata reading
 * are static functions of the service, so their tests call them directly without a fixture.
 */
#include "files/FileTranscriptionService.h"

#include "AwaitWithin.h"
#include "TestSupport.h"
#include "common/ChildProcess.h"
#include "files/RecordingsStoreFixture.h"
#include "files/SnippetExpanderService.h"
#include "modes/TranscriptionMode.h"
#include "providers/LocalModelPaths.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "writing/TextReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
using Service = FileTranscriptionService;
using Kind = FileTranscriptionServiceError::Kind;

namespace {

// Runs a media tool to completion; the test fails when it does not succeed.
void makeMedia(const QString& program, const QStringList& arguments)
{
    ChildProcess::Request request;
    request.program = QStandardPaths::findExecutable(program);
    // findExecutable gives an empty string when PATH has no such program, so a machine without sox
    // or ffmpeg gets a failure that names the tool. ASSERT macros return from the function they
    // stand in, which is why this helper returns void; the calling test itself goes on.
    ASSERT_FALSE(request.program.isEmpty()) << program.toStdString();
    request.arguments = arguments;
    const ChildProcess::Result result = ChildProcess::runBlocking(request);
    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
}

// Writes a 440 Hz sine as mono 16-bit WAV at 16000 Hz, the values the metadata checks expect back.
// With -n sox takes no input file, and synth produces the samples for the given number of seconds.
void makeTone(const QString& path, const QString& seconds = QStringLiteral("1"))
{
    makeMedia(QStringLiteral("sox"),
        {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-t"),
            QStringLiteral("wav"), path, QStringLiteral("synth"), seconds, QStringLiteral("sine"),
            QStringLiteral("440")});
}

void makeVideo(const QString& path, bool withSound)
{
    // With -nostdin ffmpeg leaves the standard input of the test process alone. The lavfi input is
    // a generated black picture of 64 by 64 pixels lasting one second, so no media file has to be
    // kept beside the tests.
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("color=c=black:s=64x64:d=1")};
    // The sound is a second input. Without it the file holds a picture stream alone, which is the
    // case that makes an import fail for a missing audio track.
    if (withSound)
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:duration=1");
    // Output options have to follow the inputs and precede the path they apply to, so the path
    // goes last. With -shortest the file ends with the shorter of its streams.
    arguments << QStringLiteral("-shortest") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << path;
    makeMedia(QStringLiteral("ffmpeg"), arguments);
}

// Sets a variable of the process for one test and puts the earlier value back.
struct ImportEnvironmentOverride {
    // The old value is read in the initializer list, before the body overwrites it. An override
    // lasts until the end of its scope, so code that reads the variable has to run after this
    // object is made and before it is destroyed.
    ImportEnvironmentOverride(const char* name, const QByteArray& value) : name(name), previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ImportEnvironmentOverride() { qputenv(name, previous); }
    // The pointer is kept without a copy of the text, so the name must outlive the object; the
    // string literals passed here do.
    const char* name;
    QByteArray previous;
};

QStringList listFolder(const QString& path)
{
    // Sorting by name gives a fixed order, so a test can compare the result with a literal list.
    return QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// Names used but not declared here, such as container, context, settings, root and recordings,
// come from the base. The base is built before the members below, so their initializers can use
// them.
struct ImportFixture : test::RecordingsStoreFixture {
    SnippetExpanderService snippets{container};
    std::shared_ptr<TranscriptionMode> mode = TranscriptionMode::make({.name = QStringLiteral("Files")});
    // Imports read this fixed time through the clock lambda. Their file names therefore carry the
    // same stamp, and two sources of one name collide within a test.
    QDateTime now{QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC};

    // While this is empty the transcript has raw text alone, and the replacements are expected on
    // that text. Once it is set, they are expected here instead.
    std::optional<QString> processedText;
    // A null pointer lets the transcription succeed; a test sets it to make the following
    // transcriptions fail.
    std::exception_ptr transcriptionError;
    QList<std::shared_ptr<AudioRecording>> transcribed;
    // The recordings whose post-processing was off while they were transcribed.
    QSet<QUuid> skipped;
    // Holds one entry per transcription, taken at the moment it starts. The set above cannot show
    // this afterwards, because the service is expected to have emptied it again when the import
    // ends.
    QList<bool> skippedWhileTranscribing;
    QList<QUuid> commandsRun;
    bool storageEnabled = false;
    QList<QUuid> filesWritten;
    int savesAfterTranscript = 0;
    // Whether the import generates and saves the waveform in the background.
    const bool waveforms;

    // Members are initialized in declaration order, so waveforms already has its value when
    // waveformContext is chosen below. The lambdas capture this fixture's address, so it must stay
    // in place and outlive any import that is still running. Designated initializers must also
    // follow the order in which the fields are declared.
    Service service{{.recordingDirectory = recordings,
        .transcribe = [this](Service::Recording recording, Service::Mode m, std::optional<TranscriptionContext>,
                          Service::ProgressHandler) -> QCoro::Task<std::shared_ptr<Transcript>> {
            // Recorded ahead of the possible failure, so an attempt that throws is counted in both
            // lists too.
            transcribed.append(recording);
            skippedWhileTranscribing.append(skipped.contains(recording->id()));
            // An exception thrown inside the coroutine is kept in its task and rethrown where the
            // service awaits it, as a failing engine's would be.
            if (transcriptionError)
                std::rethrow_exception(transcriptionError);
            // The misspelling is deliberate: the fixture stores a replacement from "teh" to "the",
            // so the text shows whether replacements ran.
            co_return Transcript::make({.audioRecording = recording,
                                           .transcriptionMode = m,
                                           .text = QStringLiteral("teh raw words"),
                                           .processedText = processedText},
                settings);
        },
        .applyReplacements
        = [this](const QString& text, store::ModelContext& c) { return snippets.applyReplacements(text, c); },
        .runCompletionCommand
        = [this](const std::shared_ptr<Transcript>& t, const Service::Mode&) { commandsRun.append(t->id()); },
        .transcriptionStorageEnabled = [this] { return storageEnabled; },
        .saveTranscriptionFiles = [this](std::shared_ptr<Transcript> t) -> QCoro::Task<std::optional<QString>> {
            // Only the id is noted. The path returned names a file that this lambda does not
            // create.
            filesWritten.append(t->id());
            co_return root.filePath(QStringLiteral("written.md"));
        },
        .waveformContext = waveforms ? &context : nullptr,
        .clock = [this] { return now; },
        .temporaryDirectory = root.filePath(QStringLiteral("tmp")),
        .skipPostProcessing =
            [this](const QUuid& id, bool skip) {
                // Keeps the set equal to the recordings whose switch is on right now. It becomes
                // empty again only if the service makes a second call with false for each id it
                // added.
                if (skip)
                    skipped.insert(id);
                else
                    skipped.remove(id);
            }}};

    QStringList privateExportFolders()
    {
        // A folder that does not exist also lists as empty, so an empty result covers both an
        // import that never exported sound and one that cleaned up after itself.
        return QDir(root.filePath(QStringLiteral("tmp"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    explicit ImportFixture(bool withWaveforms = false) : waveforms(withWaveforms)
    {
        // Saved at once so that the context starts without pending changes; a later check of
        // hasChanges then speaks of the import alone.
        context.insert(TextReplacement::make(QStringLiteral("teh"), QStringLiteral("the"), true, 1));
        context.save();
    }

    std::shared_ptr<Transcript> transcribe(const QString& path)
    {
        // Leaves the optional arguments at their defaults, under which post-processing stays on.
        // Exceptions from the import reach the caller, which the failure helper and the
        // EXPECT_THROW checks rely on.
        return test::awaitWithin(service.transcribeFile(path, mode, context));
    }

    FileTranscriptionServiceError failure(const QString& path)
    {
        // Only the service's own error type is caught. Anything else passes through to the test,
        // so an import that fails in an unexpected way is not mistaken for the expected one.
        try {
            transcribe(path);
        } catch (const FileTranscriptionServiceError& error) {
            return error;
        }
        ADD_FAILURE() << "no import error for " << path.toStdString();
        // Returned only because the function needs a value. It is the same kind the silent video
        // case expects, so it is the ADD_FAILURE above that makes a wrongly successful import fail
        // the test.
        return FileTranscriptionServiceError::missingAudioTrack();
    }

    int storedRecordings() { return context.fetchCount(store::FetchDescriptor<AudioRecording>{}); }
};

} // namespace

TEST(FileTranscriptionServiceTest, AnImportWithoutPostProcessingSwitchesItOffForItsRecordingAlone)
{
    ImportFixture f;
    const QString source = f.root.filePath(QStringLiteral("talk.wav"));
    makeTone(source);
    // The last argument turns post-processing off for this one import. The next call takes the
    // default for the same source, which shows that the setting does not carry over.
    test::awaitWithin(f.service.transcribeFile(source, f.mode, f.context, std::nullopt, {}, false));
    test::awaitWithin(f.service.transcribeFile(source, f.mode, f.context));
    EXPECT_EQ(f.skippedWhileTranscribing, (QList<bool>{true, false}));
    EXPECT_TRUE(f.skipped.isEmpty());
    // A failed transcription switches it back on too.
    f.transcriptionError = std::make_exception_ptr(FileTranscriptionServiceError::missingAudioTrack());
    // The set is checked again after the throw, because the switch has to be put back on the error
    // path as well as on the normal one.
    EXPECT_ANY_THROW(test::awaitWithin(f.service.transcribeFile(source, f.mode, f.context, std::nullopt, {}, false)));
    EXPECT_TRUE(f.skipped.isEmpty());
}

TEST(FileTranscriptionServiceTest, CopiedNamesKeepTheSourceNameWithATimeStampAndACounterWhenTaken)
{
    const QDateTime at(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC);
    // Spaces become underscores and the colons of the time become hyphens. The extension keeps its
    // case, and a name without one still ends in a dot. A leading dot belongs to the name, so
    // ".hidden" has no extension. Counter 0 adds nothing; any other value goes between the stamp
    // and the extension, as in "Z_2.mp3".
    const struct {
        const char* source;
        int counter;
        const char* expected;
    } cases[] = {
        {"/in/my talk.mp3", 0, "Imported_my_talk_2026-03-05T14-07-09Z.mp3"},
        {"/in/LOUD.WAV", 0, "Imported_LOUD_2026-03-05T14-07-09Z.WAV"},
        {"/in/noextension", 0, "Imported_noextension_2026-03-05T14-07-09Z."},
        {"/in/my talk.mp3", 2, "Imported_my_talk_2026-03-05T14-07-09Z_2.mp3"},
        {"/in/.hidden", 0, "Imported_.hidden_2026-03-05T14-07-09Z."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Service::importedFileName(QString::fromUtf8(c.source), at, c.counter), QString::fromUtf8(c.expected))
            << c.source;
}

TEST(FileTranscriptionServiceTest, BitRateIsTheStoredRateElsePlainSixteenBitSamples)
{
    // The arguments are bytes, seconds, channels and sample rate. 160000 bytes are 1280000 bits,
    // and over 10 seconds that is 128000 bits per second. The plain sample rate would give 1 *
    // 16000 * 16 = 256000, so the stored size clearly decides.
    EXPECT_EQ(Service::bitRate(160000, 10.0, 1, 16000), 128000);
    // A duration of zero cannot be divided by, so the rate comes from the sample format: 2 * 44100
    // * 16 = 1411200.
    EXPECT_EQ(Service::bitRate(160000, 0.0, 2, 44100), 2 * 44100 * 16);
    EXPECT_EQ(Service::bitRate(1001, 1.0, 1, 8000), 8008) << "truncated toward zero";
}

TEST(FileTranscriptionServiceTest, VideoIsToldByTheExtension)
{
    // The test creates none of these files, so the answer rests on the path text alone. MOV shows
    // that case does not matter, and a missing extension counts as no video.
    EXPECT_TRUE(Service::isVideoFile(QStringLiteral("/x/clip.mp4")));
    EXPECT_TRUE(Service::isVideoFile(QStringLiteral("/x/clip.MOV")));
    EXPECT_FALSE(Service::isVideoFile(QStringLiteral("/x/song.mp3")));
    EXPECT_FALSE(Service::isVideoFile(QStringLiteral("/x/noextension")));
    EXPECT_FALSE(Service::isVideoFile(QStringLiteral("/x/notes.txt")));
}

TEST(FileTranscriptionServiceTest, FfprobeIsTheApplicationsOwnCopyBeforeTheSystemsAndNeverFromPath)
{
    test::TempDir dir;
    // Moves the application's data directory into the temporary folder. It has to be in force
    // before dataDirectory is asked for the path, and still in force when the service looks for
    // its ffprobe.
    const ImportEnvironmentOverride data("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    const QString bin = QDir(LocalModelPaths::dataDirectory()).filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    // A stand-in that answers with rates no real file of the test has.
    const QString fake = QDir(bin).filePath(QStringLiteral("ffprobe"));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script ignores its arguments and prints the same JSON for any file. Its rate, channel
    // count and length differ from those of the tone made below, so the result tells which program
    // answered.
    script.write("#!/bin/sh\n"
                 "echo '{\"streams\":[{\"codec_type\":\"audio\",\"sample_rate\":\"12345\",\"channels\":3,"
                 "\"duration\":\"2.5\"}]}'\n");
    // Closing writes out the buffered text, and the execute permission set next is what lets the
    // service start the file as a program.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString audio = dir.filePath(QStringLiteral("a.wav"));
    // Made while PATH still has its value, because makeMedia looks for sox there.
    makeTone(audio);
    // An empty PATH: the system's ffprobe is still found where the packages put it.
    const ImportEnvironmentOverride path("PATH", "");

    const ImportedAudioMetadata own = test::awaitWithin(Service::readAudioMetadata(audio));
    // Asserted, since a copy left in place would answer the second read as well. With it gone, the
    // same call on the same file has to reach the system's program, so the choice is made anew on
    // each read.
    ASSERT_TRUE(QFile::remove(fake));
    const ImportedAudioMetadata system = test::awaitWithin(Service::readAudioMetadata(audio));

    EXPECT_EQ(own.sampleRate, 12345);
    EXPECT_EQ(own.channelCount, 3u);
    EXPECT_EQ(own.duration, 2.5);
    EXPECT_EQ(system.sampleRate, 16000);
    EXPECT_EQ(system.channelCount, 1u);
}

TEST(FileTranscriptionServiceTest, TheEventLoopKeepsRunningWhileFfprobeReadsAVideo)
{
    ImportFixture f;
    const QString video = f.root.filePath(QStringLiteral("clip.mp4"));
    makeVideo(video, true);
    // An absolute path, so the script below can hand over to the real program without a search
    // that might find the script itself.
    const QString realProbe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    ASSERT_FALSE(realProbe.isEmpty());
    const ImportEnvironmentOverride data("XDG_DATA_HOME", f.root.filePath(QStringLiteral("data")).toUtf8());
    const QString bin = QDir(LocalModelPaths::dataDirectory()).filePath(QStringLiteral("bin"));
    // Files in this folder carry the handshake: a probe creates "waiting-" plus its process id,
    // and the test replies with "answered-" plus the same id.
    const QString exchange = f.root.filePath(QStringLiteral("probes"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(exchange));
    // The application's own ffprobe: it says it is waiting and hands over to the real one only once the test
    // has answered from a timer of the event loop. A probe that held the loop would never be answered, and
    // gives up after the hang guard.
    QFile script(QDir(bin).filePath(QStringLiteral("ffprobe")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The $$ is the shell's process id, which keeps several probes apart. The loop gives up after
    // 600 pauses of 0.05 seconds, about 30 seconds, and exits with an error. The final exec passes
    // the service's arguments on unchanged, so the real output comes back. Both paths are filled
    // in by one arg call, so a percent sign in the first is not taken for a placeholder.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "touch '%1/waiting-'$$\n"
                                "tries=0\n"
                                "while [ ! -e '%1/answered-'$$ ]; do\n"
                                "  tries=$((tries + 1))\n"
                                "  if [ $tries -gt 600 ]; then echo 'never answered' >&2; exit 1; fi\n"
                                "  sleep 0.05\n"
                                "done\n"
                                "exec '%2' \"$@\"\n")
                     .arg(exchange, realProbe)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QStringList answered;
    QTimer answering;
    answering.setInterval(std::chrono::milliseconds(10));
    // Runs only when the event loop gets its turn, so every answer proves that the loop was free
    // while a probe was waiting. The list it fills is declared before the timer and so outlives
    // it.
    QObject::connect(&answering, &QTimer::timeout, [&] {
        for (const QString& waiting : QDir(exchange).entryList({QStringLiteral("waiting-*")}, QDir::Files)) {
            const QString process = waiting.mid(QStringLiteral("waiting-").size());
            // The waiting files are never removed and turn up in each listing, so ids already
            // answered are skipped. Without this, one probe would be counted again every 10
            // milliseconds.
            if (answered.contains(process))
                continue;
            // For "waiting-4711" the id is "4711" and the reply is "answered-4711". The script
            // tests only that the file exists, so it stays empty.
            QFile answer(QDir(exchange).filePath(QStringLiteral("answered-") + process));
            ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
            answered.append(process);
        }
    });
    // Started before the import, as the first probe waits for an answer as soon as it runs.
    answering.start();

    f.transcribe(video);
    EXPECT_EQ(answered.size(), 2) << "the video's stream listing, then the extracted sound's metadata";
    ASSERT_EQ(f.transcribed.size(), 1);
    EXPECT_GT(f.transcribed.first()->duration(), 0.5);
    // ffmpeg's sine source produces 44100 samples per second unless told otherwise, and makeVideo
    // does not set a rate.
    EXPECT_EQ(f.transcribed.first()->sampleRate(), 44100) << "read by the real ffprobe";
}

TEST(FileTranscriptionServiceTest, AnAudioFileBecomesASavedRecordingAndAFileTranscriptWithReplacements)
{
    ImportFixture f;
    const QString source = f.root.filePath(QStringLiteral("my talk.wav"));
    makeTone(source, QStringLiteral("2"));

    const auto transcript = f.transcribe(source);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->transcriptionSource(), TranscriptionSourceType::file);
    // This transcript has no processed text, so the replacement is applied to the raw words.
    EXPECT_EQ(transcript->text(), QStringLiteral("the raw words"));
    EXPECT_EQ(f.commandsRun, QList<QUuid>{transcript->id()});
    EXPECT_TRUE(f.filesWritten.isEmpty()) << "storage is off";
    // Nothing is left pending, so the import has saved the recording and the transcript itself.
    EXPECT_FALSE(f.context.hasChanges());

    ASSERT_EQ(f.transcribed.size(), 1);
    const auto recording = f.transcribed.first();
    EXPECT_EQ(recording->filename(), QStringLiteral("Imported_my_talk_2026-03-05T14-07-09Z.wav"));
    EXPECT_EQ(recording->originalFilename(), QStringLiteral("my talk.wav"));
    EXPECT_EQ(recording->audioFormat(), QStringLiteral("wav"));
    EXPECT_EQ(recording->filePath(), QDir(f.recordings).filePath(recording->filename()));
    EXPECT_NEAR(recording->duration(), 2.0, 0.01);
    EXPECT_EQ(recording->sampleRate(), 16000);
    EXPECT_EQ(recording->numberOfChannels(), 1);
    EXPECT_EQ(recording->fileSize(), QFileInfo(source).size());
    // The size includes the WAV header, so the rate lies a little above that of the samples: 2
    // seconds are 64000 bytes, or 256000 bits per second before the header is counted.
    EXPECT_EQ(recording->bitRate(), Service::bitRate(recording->fileSize(), recording->duration(), 1, 16000));
    EXPECT_TRUE(QFile::exists(source)) << "the caller's file stays";

    // Both records are in the store file, as a new connection sees them.
    store::ModelContainer reopened{
        AppSchema6::versioned(), store::ModelConfiguration::file(f.root.filePath(QStringLiteral("store.sqlite")))};
    EXPECT_EQ(reopened.mainContext().fetchCount(store::FetchDescriptor<AudioRecording>{}), 1);
    EXPECT_EQ(reopened.mainContext().fetchCount(store::FetchDescriptor<Transcript>{}), 1);
}

TEST(FileTranscriptionServiceTest, TheWaveformIsSavedOnTheImportedRecordingAlone)
{
    // Passing true gives the service the context as its waveformContext; with the default it gets
    // a null pointer.
    ImportFixture f(true);
    // Saved before the import, without a waveform of its own.
    const auto earlier = AudioRecording::make({.filename = QStringLiteral("earlier.wav"),
        .filePath = f.root.filePath(QStringLiteral("earlier.wav")),
        .audioFormat = QStringLiteral("wav")});
    f.context.insert(earlier);
    f.context.save();
    const QString source = f.root.filePath(QStringLiteral("memo.wav"));
    makeTone(source, QStringLiteral("2"));

    f.transcribe(source);
    ASSERT_EQ(f.transcribed.size(), 1);
    const auto imported = f.transcribed.first();
    // The waveform may arrive after the import has returned, so the test waits for it. The
    // recording handed to the transcription is the same object that is filled in later.
    ASSERT_TRUE(test::waitUntil([&] { return !imported->waveformSamples().isEmpty(); }));
    EXPECT_FALSE(f.context.hasChanges()) << "the waveform is saved";
    EXPECT_TRUE(earlier->waveformSamples().isEmpty());

    store::ModelContainer reopened{
        AppSchema6::versioned(), store::ModelConfiguration::file(f.root.filePath(QStringLiteral("store.sqlite")))};
    // Selected by id because the store holds two recordings here, the earlier one and the import.
    const auto stored
        = reopened.mainContext().fetch(store::FetchDescriptor<AudioRecording>{AudioRecording::idKey == imported->id()});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->waveformSamples(), imported->waveformSamples());
}

TEST(FileTranscriptionServiceTest, ProcessedTextTakesTheReplacementsAndStorageWritesTheFiles)
{
    ImportFixture f;
    f.processedText = QStringLiteral("teh polished words");
    f.storageEnabled = true;
    // Upper case on purpose: the audio format is expected in lower case, while the copied file
    // keeps the extension as it was written.
    const QString source = f.root.filePath(QStringLiteral("SONG.MP3"));
    makeMedia(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"), source});

    const auto transcript = f.transcribe(source);
    EXPECT_EQ(transcript->processedText(), QStringLiteral("the polished words"));
    EXPECT_EQ(transcript->text(), QStringLiteral("teh raw words")) << "only the final text changes";
    EXPECT_EQ(f.filesWritten, QList<QUuid>{transcript->id()});
    EXPECT_EQ(f.transcribed.first()->audioFormat(), QStringLiteral("mp3"));
    EXPECT_TRUE(f.transcribed.first()->filename().endsWith(QLatin1String(".MP3")));
}

TEST(FileTranscriptionServiceTest, TwoFilesOfOneNameInOneSecondAreBothImported)
{
    ImportFixture f;
    QDir(f.root.path()).mkpath(QStringLiteral("a"));
    QDir(f.root.path()).mkpath(QStringLiteral("b"));
    // The sources lie in separate folders but share a file name, so they collide only once copied
    // into the recordings folder.
    makeTone(f.root.filePath(QStringLiteral("a/memo.wav")));
    makeTone(f.root.filePath(QStringLiteral("b/memo.wav")));
    f.transcribe(f.root.filePath(QStringLiteral("a/memo.wav")));
    f.transcribe(f.root.filePath(QStringLiteral("b/memo.wav")));
    // The first import takes the plain name and the second gets counter 1. A dot sorts before an
    // underscore, so the plain name comes first in the list.
    EXPECT_EQ(listFolder(f.recordings),
        (QStringList{QStringLiteral("Imported_memo_2026-03-05T14-07-09Z.wav"),
            QStringLiteral("Imported_memo_2026-03-05T14-07-09Z_1.wav")}));
    EXPECT_EQ(f.storedRecordings(), 2);
}

TEST(FileTranscriptionServiceTest, AVideosSoundIsImportedFromAPrivateTemporaryFileThatIsRemoved)
{
    ImportFixture f;
    const QString video = f.root.filePath(QStringLiteral("Team call.mp4"));
    makeVideo(video, true);
    f.transcribe(video);
    ASSERT_EQ(f.transcribed.size(), 1);
    const auto recording = f.transcribed.first();
    EXPECT_EQ(recording->originalFilename(), QStringLiteral("Team call.mp4"));
    EXPECT_EQ(recording->audioFormat(), QStringLiteral("m4a"));
    // The extracted sound has a generated name of 36 hexadecimal digits and hyphens, and the copy
    // is named after that. The video's own name survives only as the original file name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Imported_[0-9a-f-]{36}_2026-03-05T14-07-09Z\\.m4a$"))
                    .match(recording->filename())
                    .hasMatch())
        << recording->filename().toStdString();
    EXPECT_GT(recording->duration(), 0.5);
    EXPECT_TRUE(f.privateExportFolders().isEmpty()) << "the extracted sound is gone";
}

TEST(FileTranscriptionServiceTest, EachFailureLeavesWhatTheStepsBeforeItMade)
{
    // One fixture serves all the cases, so their effects add up and the order matters. The folder
    // stays empty through the first two, gains a copy in the third, and the first stored recording
    // appears in the fourth.
    ImportFixture f;

    // A silent video: nothing is created.
    const QString silent = f.root.filePath(QStringLiteral("silent.mp4"));
    makeVideo(silent, false);
    const auto noTrack = f.failure(silent);
    EXPECT_EQ(noTrack.kind(), Kind::missingAudioTrack);
    EXPECT_EQ(noTrack.errorDescription(), QStringLiteral("Video file has no audio track."));

    // A missing file: nothing is copied.
    const QString missing = f.root.filePath(QStringLiteral("gone.wav"));
    const auto notFound = f.failure(missing);
    EXPECT_EQ(notFound.kind(), Kind::fileNotFound);
    EXPECT_EQ(notFound.errorDescription(), QStringLiteral("Audio file not found at ") + missing);
    EXPECT_TRUE(listFolder(f.recordings).isEmpty());
    EXPECT_EQ(f.storedRecordings(), 0);

    // Not audio: the copy stays, with no record.
    const QString text = f.root.filePath(QStringLiteral("notes.wav"));
    // The name says WAV, so the file is accepted and copied; it fails only when its metadata is
    // read, which comes after the copy and before the record is stored.
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are words, not sound");
    file.close();
    const auto unreadable = f.failure(text);
    EXPECT_EQ(unreadable.kind(), Kind::metadataExtractionFailed);
    EXPECT_TRUE(unreadable.errorDescription().startsWith(QLatin1String("Failed to extract audio metadata: ")));
    EXPECT_EQ(listFolder(f.recordings).size(), 1);
    EXPECT_EQ(f.storedRecordings(), 0);
    EXPECT_TRUE(f.transcribed.isEmpty());

    // The transcription fails: the recording stays saved, nothing else runs.
    f.transcriptionError = std::make_exception_ptr(std::runtime_error("engine down"));
    const QString tone = f.root.filePath(QStringLiteral("tone.wav"));
    makeTone(tone);
    // The engine's error arrives with its own type, not turned into one of the service's, so this
    // calls transcribe rather than the failure helper.
    EXPECT_THROW(f.transcribe(tone), std::runtime_error);
    EXPECT_EQ(f.storedRecordings(), 1);
    EXPECT_EQ(f.context.fetchCount(store::FetchDescriptor<Transcript>{}), 0);
    EXPECT_TRUE(f.commandsRun.isEmpty());

    // A video whose transcription fails leaves no extracted sound behind.
    const QString video = f.root.filePath(QStringLiteral("clip.mp4"));
    makeVideo(video, true);
    // The error set for the tone is still in place, so this transcription fails too, after the
    // sound was extracted. The temporary folder has to be removed on that path as well.
    EXPECT_THROW(f.transcribe(video), std::runtime_error);
    EXPECT_TRUE(f.privateExportFolders().isEmpty());
}
