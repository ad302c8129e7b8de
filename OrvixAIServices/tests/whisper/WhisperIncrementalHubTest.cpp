// Recognition while the audio arrives, on the publisher's whisper-tiny from the test model cache: fed in 20 ms
// pieces as the recorder sends them, it makes words as good as recognising the whole recording, leaves nothing
// to decode at the release after a pause, keeps silence and noise empty, gives a long dictation's words (and
// sentences, up to 3 minutes of them) once each, and a cancelled recognition leaves nothing behind. The
// Vocabulary, given as the prompt, makes a made-up name come out as the user spells it.

#include "HubTestModels.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "WhisperSpeechSamples.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "whisper/WhisperSpeechModels.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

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
    // Let go in the middle of the last word (half a second before the recording's end, its quiet after the words
    // left out): nothing was decoded in advance that could stand for it.
    const test::WhisperUtterance& utterance = incrementalUtterances().first();
    {
        const QList<float> samples = utterance.samples.mid(0, utterance.samples.size() - 8000);
        const std::unique_ptr<WhisperIncrementalRecognition> recognition
            = models->beginWhisperRecognition(incrementalEnglish);
        const OnDeviceRecognition heard = feedInPieces(*recognition, samples);
        EXPECT_EQ(recognition->work().finishDecodes, 1);
        EXPECT_FALSE(recognition->work().finishTookDraft);
        EXPECT_EQ(heard.text, models->recognize(samples, incrementalEnglish).text);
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

namespace {

// Sentences of a long dictation besides the LibriVox readings, spoken by espeak-ng: no two alike and none like
// the readings, so that a sentence said twice, or one left out, shows.
const QStringList& longDictationSpokenSentences()
{
    static const QStringList sentences{
        "I wanted to let you know that the shipment arrived this morning in good condition.",
        "Please review the attached draft and send me your comments before the end of the week.",
        "The new office has a large kitchen and plenty of light.",
        "We should book the flights early because prices rise quickly in the summer.",
        "My sister is visiting next month and she would love to see the old market.",
        "The library closes early on holidays, so plan your visit accordingly.",
        "Thank you for the kind words after the presentation yesterday.",
        "Our garden needs more water during the dry season.",
        "The children played outside until the sun went down.",
        "Could you remind me to buy bread and milk on the way home?",
        "The committee agreed to postpone the vote until everyone had read the proposal.",
        "A gentle breeze came in from the sea and cooled the whole town.",
        "He repaired the old bicycle and rode it to work every day.",
        "The museum has a wonderful collection of paintings from the last century.",
        "I think we need a clearer plan before we talk to the customers.",
        "She opened the window and listened to the rain on the roof.",
        "The software update fixed the problem with the printer.",
        "Let us meet at the coffee shop near the station.",
        "The doctor said that a short walk every evening would help.",
        "We finally found the keys under a pile of newspapers.",
        "The concert was cancelled because the singer had a cold.",
        "Please make sure the door is locked when you leave.",
        "The river was frozen and the fields were covered in snow.",
        "I will send the invoice as soon as the order is confirmed.",
        "The teacher asked the students to read the first chapter again.",
        "They planted apple trees along the edge of the farm.",
        "The hotel room was small but very clean and quiet.",
        "We spent the afternoon walking along the beach and collecting shells.",
        "The bus was crowded, so we decided to walk instead.",
        "He forgot his umbrella and came home soaking wet.",
        "The report shows that sales improved in every region.",
        "Please call the plumber about the leak under the sink.",
        "The mountain road is closed until the snow melts.",
        "I enjoyed the book, but the ending surprised me.",
        "My grandmother tells wonderful stories about her childhood.",
        "The dog barked at every car that drove past the house.",
        "We need to replace the batteries in the smoke alarm.",
        "The garden party was moved indoors because of the storm.",
        "The pilot announced that we would land a little early.",
        "Remember to water the plants while I am away.",
    };
    return sentences;
}

struct LongDictationSentence {
    QList<float> samples;
    QString reference;
};

// The LibriVox readings among the spoken sentences, one after every three of those, written once per process.
const QList<LongDictationSentence>& longDictationSentences()
{
    static const QList<LongDictationSentence> sentences = [] {
        QList<LongDictationSentence> spoken;
        test::TempDir dir;
        const qsizetype margin = qsizetype((test::spokenFixtureLeadingQuietSeconds - 0.1) * 16000);
        for (const QString& text : longDictationSpokenSentences()) {
            const QString path = dir.filePath(QStringLiteral("sentence-%1.wav").arg(spoken.size()));
            if (!test::writeSpokenRecording(path, text))
                return QList<LongDictationSentence>();
            // A tenth of a second of the recording's quiet stays on either side; the pauses come between.
            QList<float> samples = readAudioFileAs16kMono(path);
            spoken.append({samples.mid(margin, samples.size() - 2 * margin), text});
        }
        QList<LongDictationSentence> all;
        qsizetype reading = 0;
        for (qsizetype i = 0; i < spoken.size(); ++i) {
            if (i % 3 == 0 && reading < incrementalUtterances().size()) {
                const test::WhisperUtterance& utterance = incrementalUtterances().at(reading++);
                all.append({utterance.samples, utterance.reference});
            }
            all.append(spoken[i]);
        }
        return all;
    }();
    return sentences;
}

struct LongDictation {
    QList<float> samples;
    QStringList references; // sentence by sentence
};

// Sentences in turn until `seconds` of audio, with the pauses (in seconds, taken in turn) between them filled
// with a faint hiss, and a second of it after the last.
LongDictation longDictation(double seconds, const QList<double>& pauses)
{
    LongDictation dictation;
    const QList<LongDictationSentence>& sentences = longDictationSentences();
    for (qsizetype i = 0; i < sentences.size() && dictation.samples.size() < qsizetype(seconds * 16000); ++i) {
        if (i > 0) {
            const double pause = pauses[(i - 1) % pauses.size()];
            dictation.samples.append(test::whisperTestNoise(0.003f, qsizetype(pause * 16000), false, quint32(i)));
        }
        dictation.samples.append(sentences[i].samples);
        dictation.references.append(sentences[i].reference);
    }
    dictation.samples.append(test::whisperTestNoise(0.003f, 16000, false, 7));
    return dictation;
}

// No run of `length` words comes twice in the text more often than the dictation says it.
void expectNoRunTwice(const QString& text, const QStringList& references, qsizetype length)
{
    const auto runs = [length](const QStringList& words) {
        QHash<QString, int> counts;
        for (qsizetype i = 0; i + length <= words.size(); ++i)
            ++counts[words.mid(i, length).join(u' ')];
        return counts;
    };
    const QHash<QString, int> heardRuns = runs(TranscriptAccuracy::normalizedWords(text));
    const QHash<QString, int> saidRuns = runs(TranscriptAccuracy::normalizedWords(references.join(u' ')));
    for (auto run = heardRuns.cbegin(); run != heardRuns.cend(); ++run) {
        if (run.value() >= 2) {
            EXPECT_LE(run.value(), saidRuns.value(run.key())) << "said twice: " << qPrintable(run.key()) << " in\n"
                                                              << qPrintable(text);
        }
    }
}

// A long dictation's text has every sentence (most of its words, where an alignment with the whole reference
// places them), no sentence twice (no run of five words more often than the dictation says it), and its words
// within the bound.
void expectEverySentenceOnce(const QString& text, const QStringList& references, double bound)
{
    const QStringList heard = TranscriptAccuracy::normalizedWords(text);
    QStringList said;
    QList<qsizetype> sentenceOf;
    for (qsizetype s = 0; s < references.size(); ++s) {
        for (const QString& word : TranscriptAccuracy::normalizedWords(references[s])) {
            said.append(word);
            sentenceOf.append(s);
        }
    }
    // The longest common subsequence, traced back to the reference words it keeps.
    const qsizetype rows = said.size() + 1, columns = heard.size() + 1;
    std::vector<int> table(size_t(rows * columns), 0);
    const auto at = [&](qsizetype i, qsizetype j) -> int& { return table[size_t(i * columns + j)]; };
    for (qsizetype i = 1; i < rows; ++i) {
        for (qsizetype j = 1; j < columns; ++j)
            at(i, j) = said[i - 1] == heard[j - 1] ? at(i - 1, j - 1) + 1 : std::max(at(i - 1, j), at(i, j - 1));
    }
    QList<int> kept(references.size(), 0);
    for (qsizetype i = rows - 1, j = columns - 1; i > 0 && j > 0;) {
        if (said[i - 1] == heard[j - 1]) {
            ++kept[sentenceOf[i - 1]];
            --i;
            --j;
        } else if (at(i - 1, j) >= at(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    for (qsizetype s = 0; s < references.size(); ++s) {
        const qsizetype words = TranscriptAccuracy::normalizedWords(references[s]).size();
        EXPECT_GE(2 * kept[s], words) << "lost: " << qPrintable(references[s]);
    }
    expectNoRunTwice(text, references, 5);
    const double rate = TranscriptAccuracy::wordErrorRate(text, references.join(u' '));
    EXPECT_LE(rate, bound) << qPrintable(text);
}

} // namespace

// Dictations of 40 s, a minute and three minutes with the pauses people make between sentences: each sentence
// once, none lost, at the end and at every pause on the way.
TEST(WhisperIncrementalHubTest, LongDictationsWithPausesGiveEverySentenceOnce)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    ASSERT_FALSE(longDictationSentences().isEmpty());
    const struct {
        double seconds;
        QList<double> pauses;
    } cases[] = {
        {40, {0.6}},
        {60, {0.2, 1.5, 0.6, 0.35, 1.1, 0.8, 0.45, 1.3}},
        {180, {0.6, 0.25, 1.2, 0.5, 0.9, 0.3, 1.5, 0.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const LongDictation dictation = longDictation(c.seconds, c.pauses);
        // Without drafts: what they do to the words is DraftsMadeWhileTheSpeechGoesOnChangeNoWordOfTheRelease's, and
        // these 280 s of speech would be decoded again every second for them, many times the commits' own work.
        WhisperIncrementalRecognition::Pacing withoutDrafts;
        withoutDrafts.hypothesisSeconds = 0;
        const std::unique_ptr<WhisperIncrementalRecognition> recognition
            = models->beginWhisperRecognition(incrementalEnglish, withoutDrafts);
        // Let go at any pause, the text decoded there would be pasted: it says nothing twice either, not even
        // the end of a sentence.
        qint64 advance = 0;
        constexpr qsizetype piece = 320;
        for (qsizetype at = 0; at < dictation.samples.size(); at += piece) {
            recognition->append(dictation.samples.constData() + at, std::min(piece, dictation.samples.size() - at));
            if (recognition->work().lastAdvanceEnd != advance) {
                advance = recognition->work().lastAdvanceEnd;
                expectNoRunTwice(recognition->work().lastAdvanceText, dictation.references, 3);
            }
        }
        const OnDeviceRecognition heard = recognition->finish();
        EXPECT_EQ(recognition->work().finishDecodes, 0);
        expectEverySentenceOnce(heard.text, dictation.references, 0.15);
    }
}

// While speech goes on, the recognition decodes it again every second for the release's draft, and the release
// checks the draft in one decoder pass, or, let go in the quiet after a draft that read all the voice, takes that
// reading. The words are exactly those of the release decoding without drafts (of the audio up to the reading's end
// when one was taken), on the LibriVox utterances, the spoken test sentences and dictations of 2 to 20 s with and
// without pauses, let go as the speech ends and, after the pauses, a second later (the pause decoded it already).
TEST(WhisperIncrementalHubTest, DraftsMadeWhileTheSpeechGoesOnChangeNoWordOfTheRelease)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    struct Dictation {
        QString name;
        QList<float> samples;
        bool pauses = false;
    };
    // Let go before the recording's end: half a second, in the last word of a LibriVox utterance; 0.8 s, as
    // espeak-ng's speech ends (the fixture's half second of quiet and the voice's own), before the pause closes.
    const auto letGoEarly = [](QList<float> samples, double seconds = 0.5) {
        samples.resize(samples.size() - qsizetype(seconds * 16000));
        return samples;
    };
    QList<Dictation> dictations;
    for (const test::WhisperUtterance& utterance : incrementalUtterances())
        dictations.append({utterance.file, letGoEarly(utterance.samples)});
    test::TempDir spoken;
    const QStringList& sentences = test::spokenFixtureSentences();
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QString path = spoken.filePath(QStringLiteral("spoken-%1.wav").arg(i));
        ASSERT_TRUE(test::writeSpokenRecording(path, sentences[i])) << qPrintable(sentences[i]);
        dictations.append({sentences[i], letGoEarly(readAudioFileAs16kMono(path), 0.8)});
    }
    // Utterances run together with gaps under the closing pause (speech without a pause, to 20 s), and with
    // pauses that close a stretch, so that the release decodes only what came after the last of them.
    const auto joined = [&](std::initializer_list<int> parts, double gapSeconds) {
        QList<float> samples;
        for (int part : parts) {
            if (!samples.isEmpty())
                samples.append(QList<float>(qsizetype(gapSeconds * 16000), 0.0f));
            samples.append(incrementalUtterances()[part].samples);
        }
        return letGoEarly(samples);
    };
    dictations.append({"two utterances 0.2 s apart", joined({0, 1}, 0.2)});
    dictations.append({"three utterances 0.2 s apart", joined({2, 3, 4}, 0.2)});
    dictations.append({"two utterances 0.8 s apart", joined({1, 3}, 0.8), true});
    dictations.append({"three utterances 0.6 s apart", joined({4, 0, 2}, 0.6), true});
    WhisperIncrementalRecognition::Pacing drafting;
    drafting.hypothesisCostFactor = 0; // every second of speech, however long each decoding took
    WhisperIncrementalRecognition::Pacing without;
    without.hypothesisSeconds = 0;
    int releases = 0, taken = 0, sampled = 0, passes = 0;
    for (const Dictation& dictation : std::as_const(dictations)) {
        const double seconds = dictation.samples.size() / 16000.0;
        ASSERT_GE(seconds, 1.5) << qPrintable(dictation.name);
        ASSERT_LE(seconds, 20.5) << qPrintable(dictation.name);
        for (const double quietAfter : dictation.pauses ? QList<double>{0.0, 1.5} : QList<double>{0.0}) {
            const QList<float> samples = withQuietAfter(dictation.samples, quietAfter);
            const std::unique_ptr<WhisperIncrementalRecognition> drafted
                = models->beginWhisperRecognition(incrementalEnglish, drafting);
            const std::unique_ptr<WhisperIncrementalRecognition> plain
                = models->beginWhisperRecognition(incrementalEnglish, without);
            const OnDeviceRecognition heard = feedInPieces(*drafted, samples);
            SCOPED_TRACE(qPrintable(QStringLiteral("%1, %2 s of quiet after").arg(dictation.name).arg(quietAfter)));
            // A release in the quiet after the voice's end takes the reading that a draft made of it: the text is
            // the one decoded at the release of the audio up to that reading's end.
            const bool took = drafted->work().finishTookDraft;
            const OnDeviceRecognition reference
                = feedInPieces(*plain, took ? samples.mid(0, drafted->work().finishTakenEnd) : samples);
            EXPECT_FALSE(reference.text.isEmpty());
            EXPECT_EQ(heard.text, reference.text);
            ASSERT_TRUE(heard.tokenTimings && reference.tokenTimings);
            EXPECT_EQ(heard.tokenTimings->size(), reference.tokenTimings->size());
            EXPECT_EQ(plain->work().hypotheses, 0);
            EXPECT_EQ(plain->work().finishDraftTokens, 0);
            EXPECT_EQ(drafted->work().finishDecodes, quietAfter > 0 || took ? 0 : 1);
            EXPECT_EQ(plain->work().finishDecodes, quietAfter > 0 ? 0 : 1);
            if (took) {
                ++taken;
                continue;
            }
            if (drafted->work().finishDecodes == 0)
                continue;
            // A draft was made during the speech, and its start sequence at least went through the release's pass.
            EXPECT_GT(drafted->work().hypotheses, 0);
            EXPECT_GT(drafted->work().finishDraftTokens, 0);
            ++releases;
            sampled += drafted->work().finishDecodedTokens;
            passes += drafted->work().finishDecoderPasses;
        }
    }
    // Most of what the release decodes was said a second before it: its draft holds most of the tokens, so the
    // decoder runs far fewer times than it samples tokens (token by token it runs once per token and per token of
    // the start sequence).
    std::printf("releases that decoded: %d, that took a draft's reading: %d; tokens sampled there: %d, decoder runs: "
                "%d\n",
        releases, taken, sampled, passes);
    EXPECT_EQ(releases + taken, int(dictations.size()));
    EXPECT_GT(releases, 0);
    EXPECT_LT(passes, sampled / 2);
}

namespace {

// The recorder's frames as a busy desktop delivers them: pieces of any length, a sample to a few hundred
// milliseconds, never cut where the voice detection's frames are.
QList<qsizetype> scheduledPieces(qsizetype total, std::mt19937& random)
{
    std::uniform_int_distribution<qsizetype> length(1, 6400);
    QList<qsizetype> pieces;
    for (qsizetype at = 0; at < total;) {
        const qsizetype piece = std::min(length(random), total - at);
        pieces.append(piece);
        at += piece;
    }
    return pieces;
}

} // namespace

// What the release gives depends on the audio alone: not on how the recorder's frames were cut, how often the
// recognition drafted while the speech went on (the application spaces its drafts by how long the last one took),
// nor on when the key's release told it to stop drafting (a draft cut off halfway among them). Each dictation is
// fed on seeded schedules of all three and must come out word for word, with its word times and commits, as the
// same audio fed in one piece with no drafts: the decoding of everything since the committed point, and after a
// commit the committed stretch's decoding and then the rest's.
TEST(WhisperIncrementalHubTest, TheReleaseGivesTheSameTextHoweverTheAudioArrivesAndTheDraftsFall)
{
    const QString folder = test::hubTestModelFolder(QStringLiteral("openai/whisper-tiny"),
        {"config.json", "generation_config.json", "tokenizer.json", "vocab.json", "merges.txt", "added_tokens.json",
            "model.safetensors"});
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    const std::shared_ptr<const WhisperModel> model = WhisperModel::load(folder);
    const WhisperDecodingOptions decoding = models->decodingOptions(incrementalEnglish);
    const auto joined = [](std::initializer_list<int> parts, double gapSeconds, double cutSeconds) {
        QList<float> samples;
        for (int part : parts) {
            if (!samples.isEmpty())
                samples.append(QList<float>(qsizetype(gapSeconds * 16000), 0.0f));
            samples.append(incrementalUtterances()[part].samples);
        }
        samples.resize(samples.size() - qsizetype(cutSeconds * 16000));
        return samples;
    };
    test::TempDir spoken;
    const QString sentencePath = spoken.filePath(QStringLiteral("spoken.wav"));
    ASSERT_TRUE(test::writeSpokenRecording(sentencePath, test::spokenFixtureSentences().last()));
    const QList<float> sentence = readAudioFileAs16kMono(sentencePath);
    // As the release benchmark's capture hears two utterances played back to back: the end of a faint primer
    // (the capture began `late` samples into it), the speech, and a little hiss before the key is let go.
    const auto captured = [&](std::initializer_list<int> parts, qsizetype late) {
        QList<float> samples = test::whisperTestNoise(0.02f, 4800 - late, true, 7);
        samples.append(joined(parts, 0, 0));
        samples.append(test::whisperTestNoise(0.001f, 1600, false, 9));
        return samples;
    };
    // Whether a stretch closed at a pause is committed before the release: then the text is that stretch's
    // decoding and the rest's.
    const struct {
        const char* name;
        QList<float> samples;
        bool commits;
    } dictations[] = {
        {"an utterance let go in its last word", joined({0}, 0, 0.5), false},
        {"an utterance let go as it ends", joined({3}, 0, 0), false},
        {"a spoken sentence", sentence, false},
        {"two utterances captured 15 ms late", captured({2, 4}, 240), false},
        {"two utterances captured 100 ms late", captured({3, 4}, 1600), false},
        {"two utterances captured 69 ms late", captured({1, 3}, 1111), false},
        {"two utterances captured 150 ms late", captured({2, 3}, 2400), false},
        {"two utterances 0.8 s apart, let go in the second", joined({2, 4}, 0.8, 0.4), true},
        {"two utterances 0.8 s apart, let go after a pause", withQuietAfter(joined({4, 1}, 0.8, 0), 1.2), false},
    };
    std::mt19937 random(20270101);
    for (const auto& dictation : dictations) {
        SCOPED_TRACE(dictation.name);
        WhisperIncrementalRecognition::Pacing noDrafts;
        noDrafts.hypothesisSeconds = 0;
        WhisperIncrementalRecognition once(WhisperTranscriber(model), decoding, {}, noDrafts);
        once.append(dictation.samples.constData(), dictation.samples.size());
        const OnDeviceRecognition reference = once.finish();
        ASSERT_FALSE(reference.text.isEmpty());
        EXPECT_EQ(once.work().commits > 0, dictation.commits);
        for (int schedule = 0; schedule < 3; ++schedule) {
            WhisperIncrementalRecognition::Pacing pacing;
            pacing.hypothesisSeconds = std::uniform_real_distribution<double>(0.2, 1.2)(random);
            pacing.hypothesisCostFactor = 0;
            // The key's release reaches the recognition with up to a second of audio still queued, and may cut
            // a draft off at any step.
            const qsizetype releasedAt = dictation.samples.size()
                - std::uniform_int_distribution<qsizetype>(0, std::min<qsizetype>(16000, dictation.samples.size()))(
                    random);
            const int asksBeforeRelease = std::uniform_int_distribution<int>(0, 60)(random);
            bool released = false;
            int asks = 0;
            WhisperIncrementalRecognition* fed = nullptr;
            WhisperDecodingOptions options = decoding;
            options.stopRequested = [&] {
                if (released && fed && asks++ == asksBeforeRelease)
                    fed->finishing();
                return false;
            };
            WhisperIncrementalRecognition recognition(WhisperTranscriber(model), options, {}, pacing);
            fed = &recognition;
            qsizetype at = 0;
            for (const qsizetype piece : scheduledPieces(dictation.samples.size(), random)) {
                recognition.append(dictation.samples.constData() + at, piece);
                at += piece;
                released = released || at >= releasedAt;
            }
            const OnDeviceRecognition heard = recognition.finish();
            SCOPED_TRACE(qPrintable(QStringLiteral("schedule %1: drafts every %2 s, released %3 s before the end, "
                                                   "%4 drafts")
                                        .arg(schedule)
                                        .arg(pacing.hypothesisSeconds, 0, 'f', 2)
                                        .arg(double(dictation.samples.size() - releasedAt) / 16000, 0, 'f', 2)
                                        .arg(recognition.work().hypotheses)));
            EXPECT_EQ(heard.text, reference.text);
            ASSERT_TRUE(heard.tokenTimings && reference.tokenTimings);
            ASSERT_EQ(heard.tokenTimings->size(), reference.tokenTimings->size());
            for (qsizetype i = 0; i < heard.tokenTimings->size(); ++i) {
                EXPECT_EQ((*heard.tokenTimings)[i].token, (*reference.tokenTimings)[i].token);
                EXPECT_EQ((*heard.tokenTimings)[i].startTime, (*reference.tokenTimings)[i].startTime);
            }
            EXPECT_EQ(recognition.work().commits, once.work().commits);
        }
    }
}

// A core the whole desktop shares gives the recognition its audio late and in bursts: seconds of speech queue up
// while the model and its first windows are not ready, the queue is then read at once, and the decodings at the
// pauses fall behind again. What the release gives is the audio's alone: a long dictation fed so gives word for word
// the text (and the commits) it gives fed in time, and its first words are there.
TEST(WhisperIncrementalHubTest, ADictationFedLateAndInBurstsGivesTheWordsItGivesFedInTime)
{
    const std::shared_ptr<WhisperSpeechModels> models = incrementalTiny();
    const QList<test::WhisperUtterance>& utterances = incrementalUtterances();
    ASSERT_EQ(utterances.size(), 5);
    const auto joined = [&](std::initializer_list<int> parts) {
        QList<float> samples;
        for (int part : parts)
            samples.append(utterances[part].samples);
        return samples;
    };
    const struct {
        const char* name;
        QList<float> samples;
    } dictations[] = {
        // Past a window (31.8 s), committed once on the way.
        {"five utterances back to back and the first again", joined({0, 1, 2, 3, 4, 0})},
    };
    // How the audio reaches the recognition: its first seconds at once (the model not ready), then in the recorder's
    // 20 ms frames or in the lumps of a queue read behind the microphone.
    const struct {
        const char* name;
        double firstSeconds;
        double pieceSeconds;
    } schedules[] = {
        {"the first 9 s at once, then 2.5 s at a time", 9.0, 2.5},
        {"all but the last half second at once", -0.5, 0.02},
    };
    WhisperIncrementalRecognition::Pacing pacing;
    // Drafts spaced by the audio alone, a few per dictation, so that each feeding drafts the same way every run.
    pacing.hypothesisSeconds = 4.0;
    pacing.hypothesisCostFactor = 0;
    // "John Dashwood had then": the reference spells "Mr." out.
    const auto opening = [](const QString& text) {
        static const QRegularExpression separators(QStringLiteral("[^\\w']+"));
        return text.toLower().split(separators, Qt::SkipEmptyParts).mid(2, 4);
    };
    const QStringList firstWords = opening(utterances[0].reference);
    for (const auto& dictation : dictations) {
        SCOPED_TRACE(dictation.name);
        const std::unique_ptr<WhisperIncrementalRecognition> inTime
            = models->beginWhisperRecognition(incrementalEnglish, pacing);
        const OnDeviceRecognition reference = feedInPieces(*inTime, dictation.samples);
        ASSERT_EQ(opening(reference.text), firstWords) << qPrintable(reference.text);
        EXPECT_GE(inTime->work().commits, 1);
        for (const auto& schedule : schedules) {
            SCOPED_TRACE(schedule.name);
            const std::unique_ptr<WhisperIncrementalRecognition> late
                = models->beginWhisperRecognition(incrementalEnglish, pacing);
            const qsizetype total = dictation.samples.size();
            qsizetype at
                = std::clamp<qsizetype>(schedule.firstSeconds >= 0 ? qsizetype(schedule.firstSeconds * 16000)
                                                                   : total + qsizetype(schedule.firstSeconds * 16000),
                    0, total);
            late->append(dictation.samples.constData(), at);
            const qsizetype piece = qsizetype(schedule.pieceSeconds * 16000);
            for (; at < total; at += piece)
                late->append(dictation.samples.constData() + at, std::min(piece, total - at));
            const OnDeviceRecognition heard = late->finish();
            EXPECT_EQ(heard.text, reference.text);
            EXPECT_EQ(late->work().commits, inTime->work().commits);
        }
    }
}
