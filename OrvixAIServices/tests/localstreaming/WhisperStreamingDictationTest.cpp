#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "localstreaming/OnDeviceStreamingTranscriptionService.h"
#include "localstreaming/StreamingEouEngine.h"
#include "whisper/WhisperSpeechModels.h"

#include "AwaitWithin.h"
#include "HubTestModels.h"
#include "TestSupport.h"
#include "WhisperSpeechSamples.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace orvix;

namespace {

// The five LibriVox utterances, each followed by 1.5 s of pause, and what is said in them.
std::pair<QList<float>, QString> libriVoxDictation()
{
    QList<float> audio;
    QStringList said;
    for (const test::WhisperUtterance& utterance : test::whisperLibriVoxUtterances()) {
        audio += utterance.samples;
        audio += QList<float>(24000, 0.0f);
        said.append(utterance.reference);
    }
    return {audio, said.join(u' ')};
}

QByteArray pcm16(const QList<float>& samples, qsizetype from, qsizetype count)
{
    QByteArray bytes;
    bytes.reserve(count * 2);
    for (qsizetype i = from; i < from + count; ++i) {
        const qint16 value = onDeviceDecoderSample(samples[i]);
        bytes.append(char(value & 0xff));
        bytes.append(char((value >> 8) & 0xff));
    }
    return bytes;
}

} // namespace

// A live dictation whose model is a Whisper checkpoint: the built-in engine gives the first words as they are
// spoken, the committed stretches are re-recognised by Whisper, and so is the whole recording at the stop,
// which gives the text the user gets, with Whisper's capitals and punctuation.
TEST(WhisperStreamingDictationTest, RefinementsAndTheFinalTextComeFromTheWhisperModel)
{
    const auto [audio, said] = libriVoxDictation();
    ASSERT_FALSE(said.isEmpty()) << "pocketsphinx-testdata is missing";

    test::TempDir models;
    ASSERT_TRUE(test::installWhisperTiny(models.path()));

    PocketSphinxToolkit toolkit(PocketSphinxToolkit::defaultPackageModelDirectory(), whisperToolkitEngine());
    auto batch = std::make_shared<OnDeviceTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [path = models.path()] { return path; },
        OnDeviceTranscriptionService::Hardware{true, false});
    std::mutex observed;
    QList<LocalStreamingBatchRefinementObservation> refinements;
    OnDeviceStreamingTranscriptionService::Configuration configuration;
    configuration.batchTranscriber = batch;
    configuration.hardware = {true, false};
    configuration.refinementStrategy = LocalStreamingRefinementStrategy::confirmedSegmentBatch;
    configuration.batchRefinementObserver
        = [&](LocalStreamingBatchRefinementObservation observation) -> QCoro::Task<void> {
        const std::lock_guard lock(observed);
        refinements.append(std::move(observation));
        co_return;
    };
    configuration.modelDirectoryResolver = [path = models.path()](EouChunkSize) -> QCoro::Task<QString> {
        co_return resolveStreamingModelDirectory(path, PocketSphinxToolkit::defaultPackageModelDirectory());
    };
    OnDeviceStreamingTranscriptionService service(configuration);

    test::awaitWithin(service.start(LocalTranscriptionModelId::whisperTiny, QStringLiteral("en"), false, false,
        [](LocalStreamingTranscriptionEvent) -> QCoro::Task<void> { co_return; }));
    for (qsizetype at = 0; at < audio.size(); at += 1600) {
        test::awaitWithin(service.appendPCM16AudioChunk(pcm16(audio, at, std::min<qsizetype>(1600, audio.size() - at)),
            16000, LocalStreamingAudioSource::microphone));
    }
    const OnDeviceStreamingTranscriptionService::SessionInspection live = test::awaitWithin(service.inspect());
    const std::optional<LocalStreamingFinalizationResult> result
        = test::awaitWithin(service.stop(), test::recognitionHangGuard);

    EXPECT_GE(live.displaySegments.size(), 3) << "the pauses close stretches while the audio arrives";
    {
        const std::lock_guard lock(observed);
        EXPECT_FALSE(refinements.isEmpty()) << "committed stretches are re-recognised during the session";
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->authoritativeSource, LocalStreamingFinalizationAuthoritativeSource::fullBatch);
    const QString text = result->snapshot.fullText;
    EXPECT_TRUE(text.contains(QStringLiteral("He was not an ill-disposed young man."))) << text.toStdString();
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(text, said), 0.1) << text.toStdString();
}
