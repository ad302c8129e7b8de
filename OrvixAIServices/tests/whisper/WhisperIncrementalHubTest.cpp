// Recognition while the audio arrives, on the publisher's whisper-tiny from the test model cache: fed in 20 ms
// pieces as the recorder sends them, it makes words as good as recognising the whole recording, leaves nothing
// to decode at the release after a pause, keeps silence and noise empty, gives a long dictation's words once
// each, and a cancelled recognition leaves nothing behind. The Vocabulary, given as the prompt, makes a made-up
// name come out as the user spells it.

#include "HubTestModels.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "WhisperSpeechSamples.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "whisper/WhisperSpeechModels.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <iterator>
#include <limits>

using namespace orvix;

namespace {

std::shared_ptr<WhisperSpeechModels> incrementalTiny()
{
    static const std::shared_ptr<WhisperSpeechModels> models
        = WhisperSpeechModels::load(test::hubTestModelFolder(QStringLiteral("openai/whisper-tiny"),
            {"config.json", "generation_config.json", "tokenizer.json", "vocab.json", "merges.txt", "added_tokens.json",
                "model.safetensors"}));
    return models;
}

const QList<test::WhisperUtterance>& incrementalUtterances()
{
    static const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    return utterances;
}

const OnDeviceRecognitionOptions incrementalEnglish{{}, QStringLiteral("en"), {}};

// Fed as the recorder's 20 ms frames.
OnDeviceRecognition feedInPieces(WhisperIncrementalRecognition& recognition, const QList<float>& samples)
{
    constexpr qsizetype piece = 320;
    for (qsizetype at = 0; at < samples.size(); at += piece)
        recognition.append(samples.constData() + at, std::min(piece, samples.size() - at));
    return recognition.finish();
}

// One timed word per word of the text, in order, within the recording.
void expectTimedWords(const OnDeviceRecognition& recognition)
{
    ASSERT_TRUE(recognition.tokenTimings) << qPrintable(recognition.text);
    EXPECT_EQ(recognition.tokenTimings->size(), recognition.text.split(u' ', Qt::SkipEmptyParts).size());
    double previous = 0;
    for (const LocalStreamingTokenTiming& word : *recognition.tokenTimings) {
        EXPECT_GE(word.startTime, previous - 1e-9) << qPrintable(word.token);
        EXPECT_GE(word.endTime, word.startTime) << qPrintable(word.token);
        EXPECT_LE(word.endTime, recognition.duration + 1e-9) << qPrintable(word.token);
        previous = word.startTime;
    }
}

QList<float> withQuietAfter(QList<float> samples, double seconds)
{
    samples.append(QList<float>(qsizetype(seconds * 16000), 0.0f));
    return samples;
}

} // namespace

TEST(WhisperIncrementalHubTest, FedInPiecesItRecognisesAsWellAsTheWholeRecordingAndTheReleaseDecodesNothing)
{
    ASSERT_EQ(incrementalUtterances().size(), 5);
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    QStringList whole, fed, references;
    for (const test::WhisperUtterance& utterance : incrementalUtterances()) {
        // The dictation's end: a second of quiet before the key is let go.
        const QList<float> dictation = withQuietAfter(utterance.samples, 1.0);
        whole.append(models->recognize(dictation, incrementalEnglish).text);
        const std::unique_ptr<WhisperIncrementalRecognition> recognition
            = models->beginWhisperRecognition(incrementalEnglish);
        const OnDeviceRecognition heard = feedInPieces(*recognition, dictation);
        EXPECT_NEAR(heard.duration, dictation.size() / 16000.0, 1e-9);
        EXPECT_GT(heard.confidence, 0.5f) << qPrintable(utterance.file);
        EXPECT_GE(recognition->work().decodes, 1) << qPrintable(utterance.file);
        EXPECT_EQ(recognition->work().finishDecodes, 0) << qPrintable(utterance.file);
        expectTimedWords(heard);
        fed.append(heard.text);
        references.append(utterance.reference);
    }
    const double wholeRate = TranscriptAccuracy::wordErrorRate(whole.join(u' '), references.join(u' '));
    const double fedRate = TranscriptAccuracy::wordErrorRate(fed.join(u' '), references.join(u' '));
    EXPECT_LE(fedRate, wholeRate + 1e-9) << qPrintable(fed.join(u'\n')) << "\n---\n" << qPrintable(whole.join(u'\n'));
    EXPECT_LE(fedRate, 0.10);
}

TEST(WhisperIncrementalHubTest, SpeechStillGoingAtTheReleaseIsDecodedThenAndSilenceOrNoiseGiveNoText)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    // Let go in the middle of the last word: nothing was decoded in advance that could stand for it.
    const test::WhisperUtterance& utterance = incrementalUtterances().first();
    {
        const std::unique_ptr<WhisperIncrementalRecognition> recognition
            = models->beginWhisperRecognition(incrementalEnglish);
        const OnDeviceRecognition heard = feedInPieces(*recognition, utterance.samples);
        EXPECT_EQ(recognition->work().finishDecodes, 1);
        EXPECT_EQ(heard.text, models->recognize(utterance.samples, incrementalEnglish).text);
    }
    const auto noise
        = [](float level, qsizetype count, bool brown) { return test::whisperTestNoise(level, count, brown, 23); };
    const struct {
        const char* name;
        QList<float> samples;
    } cases[] = {{"digital silence", QList<float>(16000 * 5, 0.0f)}, {"a faint hiss", noise(0.003f, 16000 * 5, false)},
        {"white noise", noise(0.1f, 16000 * 5, false)}, {"rumble", noise(0.05f, 16000 * 8, true)},
        {"a silence past the commit bound", QList<float>(16000 * 45, 0.0f)},
        {"noise past the commit bound", noise(0.05f, 16000 * 45, true)}};
    for (const auto& c : cases) {
        const std::unique_ptr<WhisperIncrementalRecognition> recognition
            = models->beginWhisperRecognition(incrementalEnglish);
        const OnDeviceRecognition heard = feedInPieces(*recognition, c.samples);
        EXPECT_EQ(heard.text, QString()) << c.name;
        EXPECT_EQ(heard.confidence, 0.0f) << c.name;
    }
}

namespace {

// 16 kHz mono samples as a WAV file of 32-bit floats, whatever their values.
bool writeFloatWav(const QString& path, const QList<float>& samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t written = sf_writef_float(file, samples.constData(), samples.size());
    return sf_close(file) == 0 && written == samples.size();
}

} // namespace

// Samples that are not numbers (a broken decoder or filter upstream) are silence to every part of the engine
// alike, the window's loudness check, the front end, the voice detection and the word times: alone they give
// no text, and in a recording they change nothing that zeros in their place would not. Samples far beyond
// full scale are heard clipped.
TEST(WhisperIncrementalHubTest, SamplesThatAreNotNumbersAreSilenceWholeOrFedAsRecorded)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const auto filled = [](float value, double seconds) { return QList<float>(qsizetype(seconds * 16000), value); };
    QList<float> mixed = filled(inf, 3.0);
    for (qsizetype i = 0; i < mixed.size(); ++i)
        mixed[i] = i % 3 == 0 ? inf : i % 3 == 1 ? -inf : nan;
    test::TempDir dir;
    const QString floatFile = dir.filePath(QStringLiteral("infinite.wav"));
    ASSERT_TRUE(writeFloatWav(floatFile, filled(inf, 3.0)));
    const struct {
        const char* name;
        QList<float> samples;
    } silent[]
        = {{"3 s of +Inf", filled(inf, 3.0)}, {"3 s of -Inf", filled(-inf, 3.0)}, {"3 s of NaN", filled(nan, 3.0)},
            {"+Inf, -Inf and NaN in turn", mixed}, {"a float WAV file of +Inf", readAudioFileAs16kMono(floatFile)}};
    ASSERT_TRUE(std::isinf(silent[std::size(silent) - 1].samples.value(0))) << "the file holds +Inf";
    for (const auto& c : silent) {
        ASSERT_FALSE(c.samples.isEmpty()) << c.name;
        const OnDeviceRecognition whole = models->recognize(c.samples, incrementalEnglish);
        EXPECT_EQ(whole.text, QString()) << c.name;
        EXPECT_FALSE(whole.tokenTimings) << c.name;
        const std::unique_ptr<WhisperIncrementalRecognition> recognition
            = models->beginWhisperRecognition(incrementalEnglish);
        EXPECT_EQ(feedInPieces(*recognition, c.samples).text, QString()) << c.name;
    }

    // Speech with broken samples before, in and after it, against the same speech as the engine should hear it.
    const QList<float>& speech = incrementalUtterances().first().samples;
    QList<float> broken = filled(inf, 1.0) + speech + filled(nan, 1.5);
    QList<float> heard = filled(0.0f, 1.0) + speech + filled(0.0f, 1.5);
    for (qsizetype i = 16000; i < 16000 + speech.size(); i += 97) {
        broken[i] = i % 2 == 0 ? -inf : nan;
        heard[i] = 0.0f;
    }
    const OnDeviceRecognition heardSpeech = models->recognize(heard, incrementalEnglish);
    ASSERT_LE(TranscriptAccuracy::wordErrorRate(heardSpeech.text, incrementalUtterances().first().reference), 0.1)
        << qPrintable(heardSpeech.text);
    QList<float> hiss = test::whisperTestNoise(0.003f, 16000 * 3, false, 31);
    QList<float> brokenHiss = hiss;
    for (qsizetype i = 0; i < hiss.size(); i += 2) {
        brokenHiss[i] = inf;
        hiss[i] = 0.0f;
    }
    // Far past full scale the front end's power spectrum overflowed; the samples are heard clipped, as the
    // voice detection hears them.
    QList<float> loud = speech + filled(0.0f, 1.0);
    QList<float> clipped = loud;
    for (qsizetype i = 0; i < loud.size(); ++i) {
        loud[i] *= 1e30f;
        clipped[i] = std::clamp(loud[i], -1.0f, 1.0f);
    }
    const struct {
        const char* name;
        QList<float> samples;
        QList<float> asHeard;
    } recordings[] = {{"speech among +Inf, -Inf and NaN", broken, heard},
        {"+Inf every other sample of a faint hiss", brokenHiss, hiss}, {"speech 1e30 times too loud", loud, clipped}};
    for (const auto& c : recordings) {
        const OnDeviceRecognition expected = models->recognize(c.asHeard, incrementalEnglish);
        const OnDeviceRecognition whole = models->recognize(c.samples, incrementalEnglish);
        EXPECT_EQ(whole.text, expected.text) << c.name;
        // The words' times too: the quiet around the speech is found as the zeros would give it. (The
        // confidence, from the decoder's sums split among threads, may differ in its last digits.)
        ASSERT_EQ(whole.tokenTimings.has_value(), expected.tokenTimings.has_value()) << c.name;
        if (whole.tokenTimings) {
            ASSERT_EQ(whole.tokenTimings->size(), expected.tokenTimings->size()) << c.name;
            for (qsizetype i = 0; i < whole.tokenTimings->size(); ++i) {
                LocalStreamingTokenTiming word = whole.tokenTimings->at(i);
                const LocalStreamingTokenTiming& other = expected.tokenTimings->at(i);
                EXPECT_NEAR(word.confidence, other.confidence, 1e-4) << c.name;
                word.confidence = other.confidence;
                EXPECT_TRUE(word == other)
                    << c.name << ": " << qPrintable(word.token) << " at " << word.startTime << "-" << word.endTime
                    << ", not " << other.startTime << "-" << other.endTime;
            }
        }
        const std::unique_ptr<WhisperIncrementalRecognition> fedBroken
            = models->beginWhisperRecognition(incrementalEnglish);
        const std::unique_ptr<WhisperIncrementalRecognition> fedHeard
            = models->beginWhisperRecognition(incrementalEnglish);
        EXPECT_EQ(feedInPieces(*fedBroken, c.samples).text, feedInPieces(*fedHeard, c.asHeard).text) << c.name;
        EXPECT_EQ(fedBroken->work().decodes, fedHeard->work().decodes) << c.name;
    }
}

// A dictation longer than the commit bound is committed at its pauses: no window decoded reaches past the
// longest pending audio, and the words come once each, as good as the whole recording's timed windows.
TEST(WhisperIncrementalHubTest, ALongDictationIsCommittedAtItsPausesWithoutLosingOrDoublingWords)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    QList<float> dictation;
    QStringList references;
    for (int round = 0; round < 2; ++round) {
        for (const test::WhisperUtterance& utterance : incrementalUtterances()) {
            dictation.append(utterance.samples);
            dictation.append(QList<float>(8000, 0.0f));
            references.append(utterance.reference);
        }
    }
    dictation = withQuietAfter(dictation, 1.0);
    ASSERT_GT(dictation.size(), 16000 * 50);
    const std::unique_ptr<WhisperIncrementalRecognition> recognition
        = models->beginWhisperRecognition(incrementalEnglish);
    const OnDeviceRecognition heard = feedInPieces(*recognition, dictation);
    EXPECT_GE(recognition->work().commits, 2);
    EXPECT_LE(recognition->work().longestDecodedSamples, qint64(28.5 * 16000));
    EXPECT_EQ(recognition->work().finishDecodes, 0);
    // The words of every committed part keep their place in the whole dictation.
    expectTimedWords(heard);
    ASSERT_TRUE(heard.tokenTimings && !heard.tokenTimings->isEmpty());
    EXPECT_GT(heard.tokenTimings->last().startTime, heard.duration - 6);
    const QString reference = references.join(u' ');
    const double fedRate = TranscriptAccuracy::wordErrorRate(heard.text, reference);
    const QString whole = models->recognize(dictation, incrementalEnglish).text;
    const double wholeRate = TranscriptAccuracy::wordErrorRate(whole, reference);
    EXPECT_LE(fedRate, std::max(wholeRate, 0.06)) << qPrintable(heard.text) << "\n---\n" << qPrintable(whole);
    // A word lost or said twice at a commit shows in the count ("ill-disposed" is two of the reference's).
    const auto wordCount = [](QString text) { return text.replace(u'-', u' ').split(u' ', Qt::SkipEmptyParts).size(); };
    const qsizetype words = wordCount(heard.text);
    const qsizetype expected = wordCount(reference);
    EXPECT_LE(std::abs(words - expected), 3) << qPrintable(heard.text);
}

// Cancelled halfway, it is over: nothing more is taken, and the next recognition on the same models starts
// from nothing.
TEST(WhisperIncrementalHubTest, ACancelledRecognitionIsOverAndLeavesNothingToTheNext)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    const QList<float>& first = incrementalUtterances().at(0).samples;
    const QList<float> second = withQuietAfter(incrementalUtterances().at(1).samples, 1.0);
    std::unique_ptr<OnDeviceIncrementalRecognition> cancelled = models->beginRecognition(incrementalEnglish);
    cancelled->append(first.constData(), first.size() / 2);
    cancelled->cancel();
    EXPECT_THROW(cancelled->append(first.constData(), 320), OnDeviceEngineError);
    EXPECT_THROW(cancelled->finish(), OnDeviceEngineError);
    cancelled->cancel();

    std::unique_ptr<OnDeviceIncrementalRecognition> next = models->beginRecognition(incrementalEnglish);
    next->append(second.constData(), second.size());
    EXPECT_EQ(next->finish().text, models->recognize(second, incrementalEnglish).text);
    // Dropped unfinished, as a dictation that went another way drops it.
    std::unique_ptr<OnDeviceIncrementalRecognition> dropped = models->beginRecognition(incrementalEnglish);
    dropped->append(first.constData(), first.size());
    dropped.reset();
}

// A made-up surname that the model spells otherwise on its own comes out as the Vocabulary spells it, in the
// whole recording's recognition and in the one fed as it is recorded alike; the rest of the sentence stays.
TEST(WhisperIncrementalHubTest, TheVocabularyMakesAMadeUpNameComeOutAsTheUserSpellsIt)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    test::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("invoice.wav"));
    ASSERT_TRUE(test::writeSpokenRecording(
        path, QStringLiteral("Please forward the invoice to Quenby Thorlakson before Friday.")));
    const QList<float> samples = readAudioFileAs16kMono(path);
    const QString name = QStringLiteral("Thorlakson");
    const QString without = models->recognize(samples, incrementalEnglish).text;
    EXPECT_FALSE(without.contains(name)) << qPrintable(without);
    for (const QStringList& vocabulary : {QStringList{name}, QStringList{"Orvix", name, "Kubernetes"}}) {
        OnDeviceRecognitionOptions options = incrementalEnglish;
        options.vocabulary = vocabulary;
        const std::unique_ptr<WhisperIncrementalRecognition> recognition = models->beginWhisperRecognition(options);
        for (const QString& text :
            {models->recognize(samples, options).text, feedInPieces(*recognition, samples).text}) {
            EXPECT_TRUE(text.contains(name)) << qPrintable(text) << " with " << qPrintable(vocabulary.join(", "));
            EXPECT_TRUE(text.startsWith(QStringLiteral("Please forward the invoice to"))) << qPrintable(text);
            EXPECT_TRUE(text.endsWith(QStringLiteral("before Friday."))) << qPrintable(text);
        }
    }
}
