/*
 * Exercises the batch transcription service against a scripted toolkit in place of a speech
 * engine. Each test builds a fixture, sets what the toolkit is to return for a file name, for raw
 * samples or for the diarizer, and then awaits the service's coroutine. Results are compared
 * together with the toolkit's own records, such as its load count and the samples it was handed,
 * so the tests also pin down how often and with what the engine is called. The script must be in
 * place before the call that uses it.
 */
#include "local/OnDeviceTranscriptionService.h"
#include "FakeSpeechToolkit.h"

#include "AwaitWithin.h"
#include "Cancellation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>

using namespace orvix;

namespace {

// Text that begins with "▁" starts a new word and other text continues the one before, so "▁Hel"
// and "lo" become "Hello". The timing's second field is 0 in every token, as these tests don't use
// it.
LocalStreamingTokenTiming batchToken(QString text, double start, double end, float confidence)
{
    return {std::move(text), 0, start, end, confidence};
}

// Members are destroyed in reverse order, so the service goes before the toolkit it works with and
// before the model folder. It is held by pointer so that a test can destroy it while a recognition
// is still running.
struct BatchServiceFixture {
    test::TempDir models;
    test::FakeSpeechToolkit toolkit;
    // The first flag allows recognition and the second diarization: {false, false} makes every
    // call fail, while {true, false} transcribes without asking for speakers.
    OnDeviceTranscriptionService::Hardware hardware{true, true};
    std::unique_ptr<OnDeviceTranscriptionService> service;

    explicit BatchServiceFixture(OnDeviceTranscriptionService::Hardware hw = {true, true}) : hardware(hw)
    {
        // The folder is passed as a callable that owns a copy of the path, so it doesn't refer
        // back into the fixture.
        service = std::make_unique<OnDeviceTranscriptionService>(
            toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [dir = models.path()] { return dir; }, hardware);
    }
    QString path(const QString& name) const { return models.filePath(name); }
};

// Awaits a task that must fail and returns a copy of the error, so that its text and kind can be
// compared. An exception of another type passes through and fails the test. If nothing is thrown
// there is no E to return, so the failure is recorded and a throw ends the test.
template <class E, class T>
E batchFailure(QCoro::Task<T>&& task)
{
    try {
        test::awaitWithin(std::move(task));
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "no failure of the expected type";
    throw std::runtime_error("no failure");
}

} // namespace

TEST(OnDeviceTranscriptionServiceTest, HardwareWithoutSupportFailsBeforeTouchingModels)
{
    BatchServiceFixture f({false, false});
    const QString text = "Local transcription is not supported on this computer's processor.";
    EXPECT_EQ(batchFailure<LocalRecognitionError>(
                  f.service->transcribe(f.path("a.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, false))
                  .errorDescription(),
        text);
    EXPECT_EQ(batchFailure<LocalRecognitionError>(
                  f.service->transcribe(QList<float>(10), 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false))
                  .errorDescription(),
        text);
    EXPECT_EQ(batchFailure<LocalRecognitionError>(f.service->prewarm(LocalTranscriptionModelId::pocketSphinxEnglish))
                  .errorDescription(),
        text);
    // Still zero after a file, raw samples and a prewarm: none of the three entry points reached a
    // load.
    EXPECT_EQ(f.toolkit.loads, 0);
}

TEST(OnDeviceTranscriptionServiceTest, MissingOrUnrunnableModelsFailWithTheirLoadErrors)
{
    BatchServiceFixture f;
    // The fake starts with the English model installed, which the other tests rely on; here it has
    // to be taken away first.
    f.toolkit.installed.clear();
    const LocalModelLoadError missing = batchFailure<LocalModelLoadError>(
        f.service->transcribe(QList<float>(10), 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false));
    EXPECT_EQ(missing.kind, LocalModelLoadError::Kind::modelNotDownloaded);
    EXPECT_EQ(missing.errorDescription(), "Local model 'PocketSphinx (English, built in)' is not downloaded.");

    // Whisper isn't installed either at this point, yet the error is loadFailed and not
    // modelNotDownloaded: whether a model can run here is decided before whether its files are
    // present.
    const LocalModelLoadError v3
        = batchFailure<LocalModelLoadError>(f.service->prewarm(LocalTranscriptionModelId::whisperBase));
    EXPECT_EQ(v3.kind, LocalModelLoadError::Kind::loadFailed);
    EXPECT_EQ(v3.errorDescription(),
        "Failed to load local model 'Whisper Base (Multilingual) — OpenAI': No multilingual on-device "
        "recogniser is available on this computer.");

    // With the model installed again the request gets as far as the toolkit, whose own message
    // ends up after the model's name.
    f.toolkit.installed.insert(LocalTranscriptionModelId::pocketSphinxEnglish);
    f.toolkit.loadFailure = "bad files";
    EXPECT_EQ(batchFailure<LocalModelLoadError>(f.service->prewarm(LocalTranscriptionModelId::pocketSphinxEnglish))
                  .errorDescription(),
        "Failed to load local model 'PocketSphinx (English, built in)': bad files");
    // Counts the failed load just above. The missing and the unrunnable model were refused without
    // a load.
    EXPECT_EQ(f.toolkit.loads, 1);
}

TEST(OnDeviceTranscriptionServiceTest, ModelsLoadOnceAndShortSixteenKilohertzAudioIsPadded)
{
    BatchServiceFixture f;
    // The fields are text, confidence, audio duration, processing time and token timings. The
    // spaces and line break around the text are there to be trimmed, and the processing time of
    // zero leaves no speed to compute.
    f.toolkit.defaultRecognition = {" Hello there \n", 0.5f, 1.0, 0.0, std::nullopt};
    test::awaitWithin(f.service->prewarm(LocalTranscriptionModelId::pocketSphinxEnglish));
    // 4000 samples at 16 kHz are a quarter of a second, which the service fills up to 16000
    // samples before recognition.
    const DirectTranscriptionResult padded = test::awaitWithin(
        f.service->transcribe(QList<float>(4000, 0.25f), 16000, LocalTranscriptionModelId::pocketSphinxEnglish, false));
    // The same 4000 samples at another rate go to the recogniser at their own length.
    const DirectTranscriptionResult unpadded = test::awaitWithin(
        f.service->transcribe(QList<float>(4000, 0.25f), 44100, LocalTranscriptionModelId::pocketSphinxEnglish, false));
    EXPECT_EQ(f.toolkit.loads, 1);

    // The fake keeps its inputs in call order: warm-up, padded, unpadded. The size is asserted
    // because the lines below index into the list.
    ASSERT_EQ(f.toolkit.recognized.size(), 3);
    EXPECT_EQ(f.toolkit.recognized[0], QList<float>(16000, 0.0f)); // the warm-up's second of silence
    ASSERT_EQ(f.toolkit.recognized[1].size(), 16000);
    // The silence is added at the end, so the audio keeps its place and its times: index 3999 is
    // the last real sample and 4000 the first zero.
    EXPECT_EQ(f.toolkit.recognized[1][3999], 0.25f);
    EXPECT_EQ(f.toolkit.recognized[1][4000], 0.0f);
    EXPECT_EQ(f.toolkit.recognized[2].size(), 4000);

    EXPECT_EQ(padded.text, "Hello there");
    EXPECT_EQ(padded.wordCount, 2);
    // Without token timings there is nothing to build words from, so the list is absent rather
    // than empty. The word count comes from the text instead.
    EXPECT_EQ(padded.words, std::nullopt);
    // Reports what the caller passed in, not the 16000 samples after padding.
    EXPECT_EQ(padded.metadata->value("inputSampleCount").toInt(), 4000);
    EXPECT_EQ(unpadded.metadata->value("inputSampleRate").toInt(), 44100);
    // No speed is claimed for a recognition that took no measurable time.
    EXPECT_FALSE(padded.metadata->contains("rtfx"));
    EXPECT_EQ(padded.metadata->value("processingTime").toDouble(), 0.0);

    // A sample rate of zero gets the invalid-audio error even though the model is already loaded.
    EXPECT_EQ(batchFailure<LocalRecognitionError>(
                  f.service->transcribe(QList<float>(10), 0, LocalTranscriptionModelId::pocketSphinxEnglish, false))
                  .errorDescription(),
        "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
}

TEST(OnDeviceTranscriptionServiceTest, UnloadingDropsTheModelsAndAServiceGoneDuringARecognitionEndsIt)
{
    BatchServiceFixture f;
    const LocalTranscriptionModelId english = LocalTranscriptionModelId::pocketSphinxEnglish;
    int uses = 0;
    f.service->setUseObserver([&uses] { ++uses; });
    test::awaitWithin(f.service->prewarm(english));
    EXPECT_EQ(f.service->loadedModels(), QList<LocalTranscriptionModelId>{english});
    EXPECT_EQ(uses, 2) << "the load, then the warm-up's end";
    EXPECT_FALSE(f.service->isInUse());
    f.service->unloadModels();
    EXPECT_TRUE(f.service->loadedModels().isEmpty());
    // No prewarm is needed after an unload, since a transcription loads the model it lacks.
    test::awaitWithin(f.service->transcribe(QList<float>(16000, 0.0f), 16000, english, false));
    EXPECT_EQ(f.toolkit.loads, 2) << "loaded again";

    // The application quits while a recognition runs on the thread pool: its end touches nothing of the service.
    std::binary_semaphore release(0);
    // Atomic because the hook sets it on a pool thread while the test thread polls it.
    std::atomic<bool> entered = false;
    // Signals first and blocks afterwards, so once the flag is seen the recognition is known to be
    // under way and stays there until the semaphore is released.
    f.toolkit.recognizeHook = [&] {
        entered = true;
        release.acquire();
    };
    // The task is kept without being awaited, so the test can go on while the recognition is held.
    QCoro::Task<DirectTranscriptionResult> running
        = f.service->transcribe(QList<float>(16000, 0.0f), 16000, english, false);
    ASSERT_TRUE(test::waitUntil([&] { return entered.load(); }));
    EXPECT_TRUE(f.service->isInUse());
    // Taken after the recognition has begun, as its start may itself have told the observer.
    const int usesBefore = uses;
    // The order matters: the service goes while the recognition is blocked, and only then may it
    // finish. Released first, it could complete normally and the await would return a result
    // instead of throwing.
    f.service.reset();
    release.release();
    EXPECT_THROW(test::awaitWithin(std::move(running)), CancellationError);
    EXPECT_EQ(uses, usesBefore) << "nothing told once the service was gone";
    // The hook refers to locals that are destroyed before the fixture, so it must not outlive them
    // in the toolkit.
    f.toolkit.recognizeHook = {};
}

TEST(OnDeviceTranscriptionServiceTest, FileRecognitionBuildsWordsAndDiarizedSpeakers)
{
    BatchServiceFixture f;
    // Four tokens make three words: Hello from 0.0 to 0.4, world from 1.0 to 1.4 and again from
    // 3.0 to 3.4.
    f.toolkit.setRecognition("talk.wav",
        {"Hello world again", 0.75f, 4.0, 0.5,
            QList<LocalStreamingTokenTiming>{batchToken("▁Hel", 0.0, 0.2, 0.8f), batchToken("lo", 0.2, 0.4, 0.6f),
                batchToken("▁world", 1.0, 1.4, 1.0f), batchToken("▁again", 3.0, 3.4, 0.9f)}});
    // Each segment has a label, a start, an end and a score. The first covers Hello and world, the
    // second covers again. Of the last pair, the 2.0 comes back as the total processing time.
    f.toolkit.diarization
        = OnDeviceDiarization{{{"SPEAKER_01", 0.0f, 1.5f, 0.7f}, {"speaker 2", 2.9f, 3.6f, 0.6f}}, {{2.0, 0.5}}};

    const DirectTranscriptionResult result = test::awaitWithin(
        f.service->transcribe(f.path("talk.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, true));
    EXPECT_EQ(result.text, "Hello world again");
    EXPECT_EQ(result.confidence, 0.75);
    EXPECT_EQ(result.duration, 4.0);
    EXPECT_EQ(result.metadata->value("audioSource").toString(), "system");
    // Audio duration over processing time: 4.0 / 0.5.
    EXPECT_EQ(result.metadata->value("rtfx").toDouble(), 8.0);
    EXPECT_EQ(result.metadata->value("diarizationSegmentCount").toInt(), 2);
    EXPECT_EQ(result.metadata->value("diarizationTotalProcessingTime").toDouble(), 2.0);
    ASSERT_TRUE(result.words);
    ASSERT_EQ(result.words->size(), 3);
    // The diarizer's labels are replaced by numbers from 0, while the displayed names count from
    // 1, so "SPEAKER_01" becomes id "0" and "Speaker 1".
    EXPECT_EQ(result.words->at(0).speakerId, "0");
    EXPECT_EQ(result.words->at(2).speakerId, "1");
    ASSERT_TRUE(result.speakerSegments);
    ASSERT_EQ(result.speakerSegments->size(), 2);
    EXPECT_EQ(result.speakerSegments->at(0).speakerName, "Speaker 1");
    // A segment's text is put together from the words that fall to its speaker.
    EXPECT_EQ(result.speakerSegments->at(0).text, "Hello world");
    EXPECT_EQ(result.speakerSegments->at(1).speakerName, "Speaker 2");
}

// A language the recogniser heard outside the user's without being sure travels in the result's metadata, for the
// dictation to say so; a sure recognition carries no such key.
TEST(OnDeviceTranscriptionServiceTest, ALanguageHeardUnsurelyTravelsWithTheResult)
{
    BatchServiceFixture f;
    OnDeviceRecognition unsure{"Hola a todos", 0.5f, 2.0, 0.5};
    unsure.language = QStringLiteral("es");
    unsure.languageDetected = true;
    unsure.unsureOutsideLanguage = QStringLiteral("es");
    f.toolkit.setRecognition("unsure.wav", unsure);
    f.toolkit.setRecognition("sure.wav", {"Hello all", 0.5f, 2.0, 0.5});
    const DirectTranscriptionResult heard = test::awaitWithin(
        f.service->transcribe(f.path("unsure.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, false));
    EXPECT_EQ(heard.language, QStringLiteral("es"));
    ASSERT_TRUE(heard.metadata);
    EXPECT_EQ(heard.metadata->value(onDeviceUnsureOutsideLanguageKey).toString(), "es");
    const DirectTranscriptionResult sure = test::awaitWithin(
        f.service->transcribe(f.path("sure.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, false));
    ASSERT_TRUE(sure.metadata);
    EXPECT_FALSE(sure.metadata->contains(onDeviceUnsureOutsideLanguageKey));
}

TEST(OnDeviceTranscriptionServiceTest, DiarizerFailureOrMissingTimingsStillGiveAResult)
{
    BatchServiceFixture f;
    // No diarization has been scripted yet, so the fake diarizer fails. The transcription must
    // survive that: the words stay, without speakers, and the error goes into the metadata.
    f.toolkit.setRecognition(
        "timed.wav", {"hi", 1.0f, 1.0, 0.5, QList<LocalStreamingTokenTiming>{batchToken("▁hi", 0, 0.3, 1)}});
    f.toolkit.setRecognition("untimed.wav", {"hi", 1.0f, 1.0, 0.5, std::nullopt});

    const DirectTranscriptionResult failed = test::awaitWithin(
        f.service->transcribe(f.path("timed.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, true));
    EXPECT_EQ(failed.metadata->value("diarizationError").toString(), "The diarizer failed.");
    ASSERT_TRUE(failed.words);
    EXPECT_EQ(failed.words->at(0).speakerId, std::nullopt);
    EXPECT_EQ(failed.speakerSegments, std::nullopt);

    // Now the diarizer succeeds, but the recognition has no timings to match against its segments.
    // Their number is still reported, and the absent processing times leave their key out.
    f.toolkit.diarization = OnDeviceDiarization{{{"A", 0.0f, 1.0f, 0.5f}}, std::nullopt};
    const DirectTranscriptionResult untimed = test::awaitWithin(
        f.service->transcribe(f.path("untimed.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, true));
    EXPECT_EQ(untimed.words, std::nullopt);
    EXPECT_EQ(untimed.speakerSegments, std::nullopt);
    EXPECT_EQ(untimed.metadata->value("diarizationSegmentCount").toInt(), 1);
    EXPECT_FALSE(untimed.metadata->contains("diarizationTotalProcessingTime"));

    // Without diarization on this computer the diarizer is never asked.
    BatchServiceFixture plain({true, false});
    plain.toolkit.setRecognition("timed.wav", {"hi", 1.0f, 1.0, 0.5, std::nullopt});
    // Speakers are still requested here; the hardware flag overrides the request, and that counts
    // as no error.
    const DirectTranscriptionResult skipped = test::awaitWithin(
        plain.service->transcribe(plain.path("timed.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, true));
    EXPECT_EQ(plain.toolkit.diarizations, 0);
    EXPECT_FALSE(skipped.metadata->contains("diarizationError"));
}

TEST(OnDeviceTranscriptionServiceTest, MeetingsCombineStemsWithTheMicrophoneAsMe)
{
    BatchServiceFixture f;
    // The stems' words are merged by start time: hello at 0.0, yes from the microphone at 3.0,
    // there at 6.0. This splits the system speaker's text into two segments around "Me".
    f.toolkit.setRecognition("system.wav",
        {"hello there", 0.5f, 10.0, 1.0,
            QList<LocalStreamingTokenTiming>{batchToken("▁hello", 0.0, 0.5, 1), batchToken("▁there", 6.0, 6.5, 1)}});
    f.toolkit.setRecognition(
        "mic.wav", {"yes", 1.0f, 8.0, 1.0, QList<LocalStreamingTokenTiming>{batchToken("▁yes", 3.0, 3.5, 1)}});
    // The only segment ends at 1.0, so "there" at 6.0 lies outside it and is still expected under
    // Speaker 1.
    f.toolkit.diarization = OnDeviceDiarization{{{"S1", 0.0f, 1.0f, 0.5f}}, std::nullopt};

    const DirectTranscriptionResult meeting = test::awaitWithin(f.service->transcribeMeetingRecording(
        f.path("mic.wav"), f.path("system.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, true));
    EXPECT_EQ(meeting.text, "hello yes there");
    // The longer stem decides: 10.0 against 8.0.
    EXPECT_EQ(meeting.duration, 10.0);
    // Each stem's confidence is weighted by its number of words, two from the system and one from
    // the microphone, which gives about 0.667.
    EXPECT_NEAR(*meeting.confidence, (0.5 * 2 + 1.0 * 1) / 3, 1e-9);
    EXPECT_EQ(meeting.metadata->value("microphoneWordCount").toInt(), 1);
    EXPECT_EQ(meeting.metadata->value("systemSpeakerSegmentCount").toInt(), 1);
    EXPECT_TRUE(meeting.metadata->value("meetingTranscriptionUsesSplitStems").toBool());
    EXPECT_EQ(meeting.metadata->value("audioSource").toString(), "system");
    ASSERT_TRUE(meeting.speakerSegments);
    QStringList names;
    // A segment without a name shows up as an empty string and so fails the comparison below.
    for (const DirectSpeakerSegment& segment : *meeting.speakerSegments)
        names.append(segment.speakerName.value_or(""));
    EXPECT_EQ(names, (QStringList{"Speaker 1", "Me", "Speaker 1"}));

    // With no words in either stem a weighted mean would divide by zero, so the confidence is
    // taken from one stem instead. The duration is still the longer one, 3.0 against 2.0.
    f.toolkit.setRecognition("quiet-system.wav", {"", 0.0f, 2.0, 1.0, std::nullopt});
    f.toolkit.setRecognition("quiet-mic.wav", {"", 0.25f, 3.0, 1.0, std::nullopt});
    const DirectTranscriptionResult silent = test::awaitWithin(f.service->transcribeMeetingRecording(
        f.path("quiet-mic.wav"), f.path("quiet-system.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, true));
    EXPECT_EQ(silent.text, "");
    EXPECT_EQ(silent.wordCount, 0);
    EXPECT_EQ(silent.words, std::nullopt);
    EXPECT_EQ(silent.speakerSegments, std::nullopt);
    EXPECT_EQ(silent.confidence, 0.0); // the system stem's
    EXPECT_EQ(silent.duration, 3.0);
}

// A recording's text comes back as a dictation pastes it: the Vocabulary's compound in one word and a key said by
// its digit in digits, while the words' times keep what was heard.
TEST(OnDeviceTranscriptionServiceTest, ARecordingsTextJoinsTheVocabularysCompoundsAndWritesKeysInDigits)
{
    BatchServiceFixture f;
    OnDeviceRecognition english{" Press one to save the file name. ", 0.5f, 2.0, 0.5,
        QList<LocalStreamingTokenTiming>{batchToken("▁Press", 0.0, 0.3, 0.9f), batchToken("▁one", 0.3, 0.5, 0.9f),
            batchToken("▁file", 1.0, 1.2, 0.9f), batchToken("▁name", 1.2, 1.5, 0.9f)}};
    // Digits are written only when the language is known to be English; without this line "one"
    // would stay a word.
    english.language = QStringLiteral("en");
    f.toolkit.setRecognition("press.wav", english);
    OnDeviceRecognitionOptions options;
    options.vocabulary = {"Orvix", "filename"};
    const DirectTranscriptionResult result = test::awaitWithin(
        f.service->transcribe(f.path("press.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, false, options));
    EXPECT_EQ(result.text, "Press 1 to save the filename.");
    ASSERT_TRUE(result.words);
    // One word for each token: "file" and "name" stay apart with their own times although the text
    // joins them.
    EXPECT_EQ(result.words->size(), 4);

    // Without the vocabulary the compound stays in two words, while the key is still written as a
    // digit.
    const DirectTranscriptionResult unnamed = test::awaitWithin(
        f.service->transcribe(f.path("press.wav"), LocalTranscriptionModelId::pocketSphinxEnglish, false));
    EXPECT_EQ(unnamed.text, "Press 1 to save the file name.");
}
