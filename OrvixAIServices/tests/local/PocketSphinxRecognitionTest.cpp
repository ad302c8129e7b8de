/*
 * Runs the PocketSphinx engine itself, through the transcription service and directly, on
 * recorded, synthesized and generated audio. It depends on the machine: the LibriVox recordings
 * and the English model must be installed, and espeak-ng and sox must be on the path. Recognised
 * text is judged by its word error rate and not word for word, while durations, word times and
 * repeatability are checked closely. The last test follows how the toolkit chooses between a model
 * in its own folder and the package's.
 */
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

using namespace orvix;

// One recording with the text that was read. The name is the file's name without ".wav", and the
// samples are already 16 kHz mono.
struct LibriVoxUtterance {
    QString name;
    QString reference;
    QList<float> samples;
};

namespace {

const QString kLibriVoxFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");

// Reads lines of the form "<s> spoken text </s> (name)" and loads the audio that goes with each. A
// missing transcription gives an empty list, which the caller's check on the number of recordings
// turns into a failure.
QList<LibriVoxUtterance> libriVoxUtterances()
{
    QFile file(QDir(kLibriVoxFolder).filePath("transcription"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression line(QStringLiteral("^<s> (.*) </s> \\((.*)\\)$"));
    QList<LibriVoxUtterance> utterances;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Trimming removes a trailing carriage return that would keep the pattern from matching up
        // to the closing bracket. Lines that don't match, such as the empty one after the last
        // line break, are skipped.
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
        if (match.hasMatch())
            utterances.append({match.captured(2), match.captured(1),
                readAudioFileAs16kMono(QDir(kLibriVoxFolder).filePath(match.captured(2) + ".wav"))});
    }
    return utterances;
}

// True only if the program ended by itself with exit code 0. A program that can't be started,
// crashes or runs past the guard gives false, so the caller's assertion stops the test before it
// reads a file that was never written.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(int(test::hangGuard.count())) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

// One test, so that the recordings are recognised once: ctest runs every test in a process of its own. The
// five go in together and share the model's two decoders.
TEST(PocketSphinxLibriVoxTest, RecognisesTheRecordingsWithinTheBoundTimedAndRepeatably)
{
    // Recognition is a few seconds of work on a loaded machine: the guard only catches a hang.
    constexpr std::chrono::seconds libriVoxGuard(180);
    // Stays empty, so the English model has to come from the installed package.
    test::TempDir models;
    PocketSphinxToolkit toolkit;
    OnDeviceTranscriptionService service(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [dir = models.path()] { return dir; },
        OnDeviceTranscriptionService::Hardware{true, false});
    const QList<LibriVoxUtterance> utterances = libriVoxUtterances();
    // Has to stop the test here: the rest awaits a task for each recording and later indexes the
    // second one.
    ASSERT_EQ(utterances.size(), 5);
    test::awaitWithin(service.prewarm(LocalTranscriptionModelId::pocketSphinxEnglish), libriVoxGuard);
    // All the tasks are created before the first is awaited, so the recordings compete for the
    // decoders. Collecting them by index keeps each result with its own reference, whichever
    // finishes first.
    std::vector<QCoro::Task<DirectTranscriptionResult>> running;
    for (const LibriVoxUtterance& utterance : utterances)
        running.push_back(
            service.transcribe(utterance.samples, 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false));

    QStringList references;
    QStringList hypotheses;
    QList<DirectTranscriptionResult> results;
    for (qsizetype i = 0; i < utterances.size(); ++i) {
        const DirectTranscriptionResult result = test::awaitWithin(std::move(running[size_t(i)]), libriVoxGuard);
        references.append(utterances[i].reference);
        hypotheses.append(result.text);
        results.append(result);

        const double duration = double(utterances[i].samples.size()) / 16000;
        EXPECT_DOUBLE_EQ(*result.duration, duration);
        EXPECT_GT(*result.confidence, 0.0);
        EXPECT_LE(*result.confidence, 1.0);
        // Empty parts are skipped so that an empty text counts as no words rather than one.
        EXPECT_EQ(result.wordCount, qint64(result.text.split(u' ', Qt::SkipEmptyParts).size()));
        ASSERT_TRUE(result.words);
        QStringList texts;
        // Word starts may repeat but never go back, and no word may end after the audio does.
        double previousStart = 0;
        for (const DirectTranscriptionWord& word : *result.words) {
            texts.append(word.text);
            EXPECT_GE(word.startTime, previousStart);
            EXPECT_LE(word.startTime, word.endTime);
            EXPECT_LE(word.endTime, duration);
            // Decoder markers must not reach the user: alternative pronunciations such as
            // "word(2)", sentence and silence marks in angle brackets, and noises in square
            // brackets.
            EXPECT_FALSE(word.text.contains(u'(') || word.text.startsWith(u'<') || word.text.startsWith(u'['))
                << word.text.toStdString();
            previousStart = word.startTime;
        }
        // The word list and the text must agree exactly, so neither may hold something the other
        // lacks.
        EXPECT_EQ(texts.join(u' '), result.text);
    }
    // Measured over all the recordings joined together, so a short one with several errors doesn't
    // fail the test alone.
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(hypotheses.join(u' '), references.join(u' ')), 0.4)
        << hypotheses.join(u" | ").toStdString();

    // A decoder that served other audio before recognises as a fresh one does.
    const DirectTranscriptionResult again = test::awaitWithin(
        service.transcribe(utterances[1].samples, 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false),
        libriVoxGuard);
    EXPECT_EQ(again.text, results[1].text);
    // Compares the whole words, not just their text, so state left behind by earlier audio would
    // show here.
    EXPECT_EQ(again.words, results[1].words);
}

TEST(PocketSphinxToolkitTest, SynthesizedSpeechFileIsResampledAndRecognised)
{
    test::TempDir dir;
    const QString speech = dir.filePath("speech.wav");
    const QString noise = dir.filePath("noise.wav");
    const QString mixed = dir.filePath("mixed.wav");
    const QString sentence = QStringLiteral("the weather is nice today and we will go for a walk in the park");
    // espeak-ng speaks at 22,050 Hz; a faint fixed-seed noise floor keeps the recogniser's noise estimate sane.
    ASSERT_TRUE(runTool("espeak-ng", {"-v", "en-us", "-s", "140", "-w", speech, sentence}));
    ASSERT_TRUE(runTool(
        "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", noise, "synth", "6", "pinknoise", "vol", "0.01"}));
    // The noise lasts six seconds, so the mix is at least that long and the trim makes it exactly
    // six, however long the speech is.
    ASSERT_TRUE(runTool("sox", {"-R", "-m", speech, noise, mixed, "trim", "0", "6"}));

    PocketSphinxToolkit toolkit;
    test::TempDir models;
    OnDeviceTranscriptionService service(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [dir = models.path()] { return dir; },
        OnDeviceTranscriptionService::Hardware{true, false});
    const DirectTranscriptionResult result = test::awaitWithin(
        service.transcribe(mixed, LocalTranscriptionModelId::pocketSphinxEnglish, false), test::recognitionHangGuard);
    EXPECT_NEAR(*result.duration, 6.0, 0.01);
    // The sentence has 15 words, so at most five errors pass: 5 / 15 is about 0.33, while 6 / 15
    // is already 0.4.
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(result.text, sentence), 0.4) << result.text.toStdString();
    EXPECT_EQ(result.metadata->value("audioSource").toString(), "system");
}

TEST(PocketSphinxToolkitTest, StereoAudioOfAnotherRateBecomesSixteenKilohertzMono)
{
    test::TempDir dir;
    const QString tone = dir.filePath("tone.wav");
    ASSERT_TRUE(runTool(
        "sox", {"-R", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth", "2", "sine", "440", "vol", "0.5"}));
    const QList<float> samples = readAudioFileAs16kMono(tone);
    // Two seconds at 16 kHz are 32000 samples; the resampler may be off by 16, one millisecond.
    EXPECT_NEAR(double(samples.size()), 32000.0, 16.0);
    float peak = 0;
    for (float sample : samples)
        peak = std::max(peak, std::abs(sample));
    // Both channels carry the same tone, so averaging them keeps the peak at 0.5, while adding
    // them up would double it.
    EXPECT_NEAR(peak, 0.5f, 0.02f);
}

TEST(PocketSphinxToolkitTest, TheEnglishModelComesFromItsFolderOrThePackage)
{
    test::TempDir empty;
    test::TempDir own;
    PocketSphinxToolkit withPackage;
    // Points at a folder that doesn't exist, which leaves this toolkit with no package to fall
    // back on.
    PocketSphinxToolkit withoutPackage(empty.filePath("no-package"));

    EXPECT_TRUE(withPackage.hasModelFiles(LocalTranscriptionModelId::pocketSphinxEnglish, own.path()));
    // A Whisper model is offered, and runs once its checkpoint is in its folder.
    EXPECT_TRUE(withPackage.canRun(LocalTranscriptionModelId::whisperBase));
    EXPECT_FALSE(withPackage.hasModelFiles(LocalTranscriptionModelId::whisperBase, own.path()));
    EXPECT_FALSE(withoutPackage.hasModelFiles(LocalTranscriptionModelId::pocketSphinxEnglish, own.path()));

    // A complete copy in the model's own folder is used before the package's.
    const QDir package(PocketSphinxToolkit::defaultPackageModelDirectory());
    for (const QString& file : PocketSphinxToolkit::requiredModelFiles()) {
        // A required file may lie in a subfolder, and a link can't be created before its parent
        // folder exists.
        QDir(own.path()).mkpath(QFileInfo(own.filePath(file)).path());
        ASSERT_TRUE(QFile::link(package.filePath(file), own.filePath(file)));
    }
    // The same question was answered with false above, so the toolkit looks at the folder anew
    // instead of remembering its answer.
    EXPECT_TRUE(withoutPackage.hasModelFiles(LocalTranscriptionModelId::pocketSphinxEnglish, own.path()));
    EXPECT_EQ(withPackage.resolvedModelDirectory(own.path()), own.path());

    QList<OnDeviceDownloadProgress> reports;
    withPackage.downloadModels(LocalTranscriptionModelId::pocketSphinxEnglish, empty.path(),
        [&](const OnDeviceDownloadProgress& progress) { reports.append(progress); });
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().fraction, 1.0);
    try {
        // With no package there is nothing to supply the model, so the call must throw, and the
        // message must name the package the user needs.
        withoutPackage.downloadModels(LocalTranscriptionModelId::pocketSphinxEnglish, empty.path(), [](const auto&) {});
        ADD_FAILURE() << "a download without the package succeeded";
    } catch (const OnDeviceEngineError& error) {
        EXPECT_TRUE(error.errorDescription().contains("pocketsphinx-en-us"));
    }
}
