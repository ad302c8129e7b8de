/*
 * Runs one synthesized conversation of three voices through the real recogniser twice and checks
 * who is said to speak, not the words. The turns are split into a microphone stem with one voice
 * and a system stem with two. The stems first go as WAV files through the batch service's meeting
 * transcription, then chunk by chunk through the source-separated streaming service, which is
 * built on the same batch service. Both ways must find the user and exactly two others.
 */
#include "localstreaming/SourceSeparatedLocalStreamingTranscriptionService.h"

#include "AwaitWithin.h"
#include "SpokenTurns.h"
#include "TestSupport.h"
#include "local/HeuristicSpeakerDiarizer.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"
#include "localstreaming/StreamingEouEngine.h"

#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

// The real engines end to end: PocketSphinx, WebRTC's voice detection and the heuristic speaker separation, on
// a synthesized conversation of three voices that differ mostly in pitch. The user speaks into the
// microphone; the two others come through the system audio.

using namespace orvix;

namespace {

// Each turn is a voice number and its words. Voice 0 is the user; the system stem holds voices 1,
// 2, 1, 2 in that order, so each of them comes back after the other has spoken, and a returning
// voice must not be counted as a new speaker. The list is built once and returned by reference.
const QList<std::pair<int, QString>>& separatedConversation()
{
    static const QList<std::pair<int, QString>> turns{
        {1, "good morning and welcome to the weekly call"},
        {0, "thanks for having me this morning"},
        {2, "let us start with the sales numbers"},
        {1, "they went up a little in march"},
        {0, "that is good news for the whole team"},
        {2, "we should plan the next quarter soon"},
    };
    return turns;
}

QStringList separatedSpeakerNames(const QList<LocalStreamingSpeakerSegment>& segments)
{
    // An unnamed segment gives an empty entry, so the list stays as long as the segments and shows
    // the gap in a failure message.
    QStringList names;
    for (const LocalStreamingSpeakerSegment& segment : segments)
        names.append(segment.speakerName.value_or(QString()));
    return names;
}

} // namespace

TEST(SourceSeparatedRecognitionTest, TheUserIsMeAndTheSystemAudioHasTwoNumberedSpeakers)
{
    test::TempDir dir;
    const std::optional<test::SpokenTurns> spoken
        = test::speakTurns(dir, test::threeTestVoices(), separatedConversation());
    ASSERT_TRUE(spoken) << "espeak-ng or sox failed";
    // Both stems are cut from the same spoken turns. The streaming loop below uses one offset for
    // both, so they have to share the conversation's timeline.
    const QList<float> microphone = test::spokenSourceAudio(*spoken, {0});
    const QList<float> system = test::spokenSourceAudio(*spoken, {1, 2});

    PocketSphinxToolkit toolkit;
    // A fresh folder, so the outcome does not depend on models already stored on the machine. The
    // streaming resolver also passes PocketSphinx's package directory.
    test::TempDir models;
    auto batch = std::make_shared<OnDeviceTranscriptionService>(
        toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [path = models.path()] { return path; },
        OnDeviceTranscriptionService::Hardware{true, true});

    // A diarized meeting from its two stems: the user is "Me", the others are numbered.
    const QString microphonePath = dir.filePath("microphone.wav");
    const QString systemPath = dir.filePath("system.wav");
    ASSERT_TRUE(test::writeSpokenWav(microphonePath, microphone) && test::writeSpokenWav(systemPath, system));
    const DirectTranscriptionResult meeting
        = test::awaitWithin(batch->transcribeMeetingRecording(
                                microphonePath, systemPath, LocalTranscriptionModelId::pocketSphinxEnglish, true),
            test::recognitionHangGuard);
    ASSERT_TRUE(meeting.speakerSegments);
    // A set, since a speaker has several segments. Where a name is missing the id stands in, so an
    // unnamed speaker still counts.
    QSet<QString> meetingSpeakers;
    for (const DirectSpeakerSegment& segment : *meeting.speakerSegments)
        meetingSpeakers.insert(segment.speakerName.value_or(segment.speakerId));
    EXPECT_TRUE(meetingSpeakers.contains("Me"));
    // "Me" and the two system voices. A voice split in two would give 4, two voices taken for one
    // would give 2.
    EXPECT_EQ(meetingSpeakers.size(), 3)
        << QStringList(meetingSpeakers.begin(), meetingSpeakers.end()).join(", ").toStdString();

    // The same conversation streamed, each source to its own service.
    OnDeviceStreamingTranscriptionService::Configuration base;
    base.batchTranscriber = batch;
    base.hardware = {true, true};
    base.refinementStrategy = LocalStreamingRefinementStrategy::streamingOnly; // refinements are the fakes' to test
    // The path is captured by value, so the resolver does not depend on the temporary folder
    // object. The chunk size makes no difference to the folder.
    base.modelDirectoryResolver = [path = models.path()](EouChunkSize) -> QCoro::Task<QString> {
        co_return resolveStreamingModelDirectory(path, PocketSphinxToolkit::defaultPackageModelDirectory());
    };
    // Both services start from the same configuration, but only the system's gets a diarization
    // engine: the microphone carries a single speaker, the system stem has to be told apart.
    SourceSeparatedLocalStreamingTranscriptionService service(
        SourceSeparatedLocalStreamingTranscriptionService::makeMicrophoneService(base),
        SourceSeparatedLocalStreamingTranscriptionService::makeSystemService(
            base, std::make_shared<HeuristicDiarizationEngine>(), [path = models.path()] { return path; }));
    // The events are dropped because only the result of stop() is checked.
    test::awaitWithin(service.start(LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt, true, true,
                          [](LocalStreamingTranscriptionEvent) -> QCoro::Task<void> { co_return; }),
        std::chrono::seconds(60));
    // 1600 samples are 100 ms at 16000 Hz, and the last chunk takes what is left: 4000 samples go
    // as 1600, 1600 and 800. Sending both stems in each step keeps the two sources level, as in a
    // real call.
    for (qsizetype at = 0; at < spoken->samples.size(); at += 1600) {
        const qsizetype count = std::min<qsizetype>(1600, spoken->samples.size() - at);
        test::awaitWithin(service.appendPCM16AudioChunk(
            test::spokenPcm16(microphone, at, count), 16000, LocalStreamingAudioSource::microphone));
        test::awaitWithin(service.appendPCM16AudioChunk(
            test::spokenPcm16(system, at, count), 16000, LocalStreamingAudioSource::system));
    }
    const std::optional<LocalStreamingFinalizationResult> result
        = test::awaitWithin(service.stop(), test::recognitionHangGuard);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->snapshot.speakerSegments);
    const QStringList names = separatedSpeakerNames(*result->snapshot.speakerSegments);
    QSet<QString> others;
    // Counts by id instead of name, leaving out the microphone's. A segment without an id enters
    // the set as an empty string.
    for (const LocalStreamingSpeakerSegment& segment : *result->snapshot.speakerSegments) {
        if (segment.speakerId.value_or(QString()) != localStreamingMicrophoneSpeakerId)
            others.insert(segment.speakerId.value_or(QString()));
    }
    EXPECT_TRUE(names.contains("Me")) << names.join(", ").toStdString();
    EXPECT_EQ(others.size(), 2) << names.join(", ").toStdString();
    // Without this check, one recognized speaker plus segments lacking an id would also make two.
    EXPECT_FALSE(others.contains(QString())) << names.join(", ").toStdString();
}
