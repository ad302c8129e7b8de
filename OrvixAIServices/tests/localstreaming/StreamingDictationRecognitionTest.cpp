/*
 * Tests the streaming service with the real recogniser on synthesized speech. The first test
 * streams a long dictation, inspects the live segments before stopping, and then checks the batch
 * result that stop() returns; it does so twice on one service. The second streams the same audio
 * in three different chunkings and demands identical segments and text. Both turn float samples
 * into 16-bit PCM chunks, wait for each append before the next, and read the live state before
 * stop() ends the session.
 */
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"
#include "localstreaming/StreamingEouEngine.h"

#include "AwaitWithin.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

using namespace orvix;

namespace {

// Ten spoken sentences, each followed by two seconds of pause, over a faint fixed-seed noise floor: 51 s.
QString writeDictation(const test::TempDir& dir)
{
    // Builds the recording in steps: speak and pad each sentence, join them, make the noise, mix.
    // The first tool that fails ends it with an empty path, which the test takes as a failure.
    const QStringList& sentences = test::spokenFixtureSentences();
    QStringList parts;
    for (int i = 0; i < sentences.size(); ++i) {
        const QString spoken = dir.filePath(QStringLiteral("s%1.wav").arg(i));
        const QString padded = dir.filePath(QStringLiteral("p%1.wav").arg(i));
        // The pad gives the first sentence one second of silence in front and every sentence two
        // seconds behind, so speech does not begin with the very first sample. The -R option keeps
        // sox's random numbers repeatable, so each run gets the same audio.
        if (!test::runSpeechTool("espeak-ng", {"-v", "en-us", "-s", "140", "-w", spoken, sentences[i]})
            || !test::runSpeechTool("sox", {"-R", spoken, padded, "pad", i == 0 ? "1" : "0", "2"}))
            return {};
        parts.append(padded);
    }
    const QString speech = dir.filePath("speech.wav");
    const QString noise = dir.filePath("noise.wav");
    const QString mixed = dir.filePath("dictation.wav");
    // sox takes the last file as output and joins the ones before it in order, so the sentences
    // must be added before the target.
    QStringList joining{QStringLiteral("-R")};
    joining += parts;
    joining.append(speech);
    // Mixing needs equal sample rates, hence the noise at espeak-ng's 22050 Hz, mono. The noise
    // lasts 51 s and the mix is trimmed to 51 s, so the length does not depend on how long the
    // speech turned out.
    if (!test::runSpeechTool("sox", joining)
        || !test::runSpeechTool(
            "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", noise, "synth", "51", "pinknoise", "vol", "0.01"})
        || !test::runSpeechTool("sox", {"-R", "-m", speech, noise, mixed, "trim", "0", "51"}))
        return {};
    return mixed;
}

QByteArray dictationPcm(const QList<float>& samples, qsizetype from, qsizetype count)
{
    // The caller must keep from + count within the samples; nothing is cut or filled here.
    QByteArray bytes;
    bytes.reserve(count * 2);
    for (qsizetype i = from; i < from + count; ++i) {
        // Clamping comes before the conversion because 1.2 would scale to about 39320, beyond the
        // 16-bit limit of 32767. A sample of 0.5 becomes 16384.
        const auto value = qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        // Low byte first: 16384 is 0x4000 and goes out as 00 40.
        bytes.append(char(value & 0xff));
        bytes.append(char((value >> 8) & 0xff));
    }
    return bytes;
}

} // namespace

// The real recogniser, its voice detection and the batch re-recognition at stop, on synthesized speech. Texts
// depend on the engine: the test bounds the word error rate and checks the commits' shape, never exact words.
TEST(StreamingDictationRecognitionTest, ASpokenDictationIsCommittedSentenceBySentenceAndFinalizedInBatch)
{
    test::TempDir dir;
    const QString file = writeDictation(dir);
    ASSERT_FALSE(file.isEmpty()) << "espeak-ng or sox failed";
    const QList<float> audio = readAudioFileAs16kMono(file);
    // 51 s at 16000 Hz are 816000 samples; the tolerance of 0.1 s allows 1600 either way. The
    // bounds below rest on this length.
    ASSERT_NEAR(double(audio.size()) / 16000.0, 51.0, 0.1);

    PocketSphinxToolkit toolkit;
    test::TempDir models;
    auto batch = std::make_shared<OnDeviceTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [path = models.path()] { return path; },
        OnDeviceTranscriptionService::Hardware{true, false});
    OnDeviceStreamingTranscriptionService::Configuration configuration;
    configuration.batchTranscriber = batch;
    configuration.hardware = {true, false};
    // The refinements during the session are the fakes' to test; left out here, they would add a batch run per
    // sentence to the test's time.
    configuration.refinementStrategy = LocalStreamingRefinementStrategy::streamingOnly;
    configuration.modelDirectoryResolver = [path = models.path()](EouChunkSize) -> QCoro::Task<QString> {
        co_return resolveStreamingModelDirectory(path, PocketSphinxToolkit::defaultPackageModelDirectory());
    };
    // One service for both dictations, so the second run also shows that nothing of the first
    // session is carried over.
    OnDeviceStreamingTranscriptionService service(configuration);

    // One whole session: start, feed, inspect, stop. The inspection has to come before stop(), as
    // it is the live segments that are wanted, not the finalized ones.
    const auto dictate = [&]() -> std::pair<OnDeviceStreamingTranscriptionService::SessionInspection,
                                   std::optional<LocalStreamingFinalizationResult>> {
        test::awaitWithin(service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false,
            [](LocalStreamingTranscriptionEvent) -> QCoro::Task<void> { co_return; }));
        for (qsizetype at = 0; at < audio.size(); at += 1600) {
            test::awaitWithin(
                service.appendPCM16AudioChunk(dictationPcm(audio, at, std::min<qsizetype>(1600, audio.size() - at)),
                    16000, LocalStreamingAudioSource::microphone));
        }
        OnDeviceStreamingTranscriptionService::SessionInspection live = test::awaitWithin(service.inspect());
        return {live, test::awaitWithin(service.stop(), test::recognitionHangGuard)};
    };

    const auto [live, result] = dictate();
    // Ten sentences were spoken. The range leaves room for the voice detection to merge or split a
    // couple of them.
    EXPECT_GE(live.displaySegments.size(), 8);
    EXPECT_LE(live.displaySegments.size(), 12);
    // Segments must come in order and not overlap, while gaps are allowed. One starting at 16000
    // with 32000 samples ends at 48000, so the next may start at 48000 or later.
    qint64 previousEnd = 0;
    for (const CommittedTranscriptSegment& segment : live.displaySegments) {
        EXPECT_GE(segment.startSampleOffset, previousEnd);
        EXPECT_GT(segment.sampleCount, 0);
        previousEnd = segment.startSampleOffset + segment.sampleCount;
    }
    // previousEnd is now the end of the last segment, which cannot lie beyond the audio that was
    // fed.
    EXPECT_LE(previousEnd, audio.size());

    ASSERT_TRUE(result);
    // Shows that the text compared next is the batch recognition's and not the live transcript.
    EXPECT_EQ(result->authoritativeSource, LocalStreamingFinalizationAuthoritativeSource::fullBatch);
    EXPECT_LT(
        TranscriptAccuracy::wordErrorRate(result->snapshot.fullText, test::spokenFixtureSentences().join(u' ')), 0.4)
        << result->snapshot.fullText.toStdString();

    // The same audio again must give the same text and the same number of segments, which holds
    // only if the session state starts afresh and the engines are repeatable.
    const auto [again, second] = dictate();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->snapshot.fullText, result->snapshot.fullText);
    EXPECT_EQ(again.displaySegments.size(), live.displaySegments.size());
}

// The capture hands the same audio over in chunks whose sizes follow the load. The real recogniser's stretches,
// their audio and the live text depend on the audio alone: three spoken sentences (a second of quiet noise
// between them) fed in 10 ms, 37 ms and uneven chunks. About 10 s of audio, three times.
TEST(StreamingDictationRecognitionTest, TheSameSpeechGivesTheSameStretchesAndTextHoweverItIsChunked)
{
    test::TempDir dir;
    // The three recordings are joined in memory, and every chunking reads from this one list, so
    // the chunk sizes are all that differs between runs.
    QList<float> audio;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("s%1.wav").arg(i));
        ASSERT_TRUE(test::writeSpokenRecording(path, test::spokenFixtureSentences()[i])) << "espeak-ng or sox failed";
        audio += readAudioFileAs16kMono(path);
    }

    test::TempDir models;
    OnDeviceStreamingTranscriptionService::Configuration configuration;
    configuration.hardware = {true, false};
    configuration.refinementStrategy = LocalStreamingRefinementStrategy::streamingOnly;
    // The live transcript is what is compared: no batch recognition replaces it at stop.
    configuration.finalizeWithFullBatch = false;
    configuration.modelDirectoryResolver = [path = models.path()](EouChunkSize) -> QCoro::Task<QString> {
        co_return resolveStreamingModelDirectory(path, PocketSphinxToolkit::defaultPackageModelDirectory());
    };
    OnDeviceStreamingTranscriptionService service(configuration);

    using Stretch = std::tuple<QString, qint64, qint64>; // draft, start, samples
    // Sizes are in samples at 16000 Hz: 160 are 10 ms, 592 are 37 ms. The uneven list adds up to
    // 8941 samples, about 0.56 s, before it repeats, and includes a chunk of a single sample.
    const QList<std::pair<QString, QList<qsizetype>>> chunkings{
        {"10 ms", {160}}, {"37 ms", {592}}, {"uneven", {97, 4000, 1, 331, 2500, 13, 1999}}};
    // Empty until the first chunking has run; its stretches and text are then the reference for
    // the others.
    std::optional<std::pair<QList<Stretch>, QString>> first;
    for (const auto& [name, sizes] : chunkings) {
        SCOPED_TRACE(name.toStdString());
        test::awaitWithin(service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, false, false,
            [](LocalStreamingTranscriptionEvent) -> QCoro::Task<void> { co_return; }));
        qsizetype at = 0;
        for (qsizetype piece = 0; at < audio.size(); ++piece) {
            // The sizes repeat in a cycle, and the last piece is cut to what remains. With 100
            // samples left, a size of 160 becomes 100, so every chunking delivers exactly the same
            // samples.
            const qsizetype size = std::min(sizes[piece % sizes.size()], audio.size() - at);
            test::awaitWithin(service.appendPCM16AudioChunk(
                dictationPcm(audio, at, size), 16000, LocalStreamingAudioSource::microphone));
            at += size;
        }
        const OnDeviceStreamingTranscriptionService::SessionInspection live = test::awaitWithin(service.inspect());
        const std::optional<LocalStreamingFinalizationResult> result
            = test::awaitWithin(service.stop(), test::recognitionHangGuard);
        ASSERT_TRUE(result);
        // Draft text, start and length are compared together, so a boundary that moves by one
        // sample fails even when the words agree.
        QList<Stretch> stretches;
        for (const CommittedTranscriptSegment& segment : live.displaySegments)
            stretches.append({segment.draftText, segment.startSampleOffset, segment.sampleCount});
        // The lower bound matters here: if no stretch were found at all, the later comparisons
        // would pass with empty lists.
        if (!first) {
            // Each sentence's pause ends its stretch.
            EXPECT_GE(stretches.size(), 2) << result->snapshot.fullText.toStdString();
            first.emplace(stretches, result->snapshot.fullText);
            continue;
        }
        // Exact equality is right although the words depend on the engine: the reference comes
        // from the same engine and the same samples.
        EXPECT_EQ(stretches, first->first);
        EXPECT_EQ(result->snapshot.fullText, first->second);
    }
}
