// The request's options and the incremental recognition's windows on generated checkpoints: what each window
// is fed (the Vocabulary's prompt, the language, never the translation task) and how much audio it covers,
// watched through a window opener that records them around the real model.

#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "WhisperSpeechSamples.h"
#include "WhisperTestCheckpoint.h"
#include "whisper/WhisperSpeechModels.h"

#include <gtest/gtest.h>

#include <deque>
#include <semaphore>
#include <thread>
#include <tuple>

using namespace orvix;

namespace {

using IncrementalCheckpoint = test::WhisperTestCheckpoint;

// The real decoder over a window, every token it is fed recorded.
class RecordingWhisperSession : public WhisperDecoderSession {
public:
    RecordingWhisperSession(const WhisperModel& model, const std::vector<float>& encoded, QList<int>* fed)
        : m_model(model)
        , m_state(model.startDecoding(encoded))
        , m_fed(fed)
    {
    }
    void step(int token) override
    {
        m_fed->append(token);
        m_model.step(*m_state, token);
    }
    const std::vector<float>& logits() const override { return m_state->logits(); }
    int length() const override { return m_state->length(); }
    void rewind(int length) override
    {
        m_fed->resize(length);
        m_model.rewind(*m_state, length);
    }

private:
    const WhisperModel& m_model;
    std::unique_ptr<WhisperModel::DecoderState> m_state;
    QList<int>* m_fed;
};

struct IncrementalWindows {
    test::TempDir dir;
    std::shared_ptr<const WhisperModel> model;
    std::deque<QList<int>> fed; // per window
    QList<qsizetype> samples; // per window

    explicit IncrementalWindows(IncrementalCheckpoint checkpoint = {})
    {
        // The model's whole window as the real ones have it.
        checkpoint.sourcePositions = 1500;
        checkpoint.writeTo(dir.path());
        model = WhisperModel::load(dir.path(), {.threads = 1});
    }

    WhisperTranscriber transcriber()
    {
        const WhisperModel* loaded = model.get();
        return WhisperTranscriber(model, [this, loaded](const float* audio, qsizetype count, int frameCount) {
            samples.append(count);
            const std::vector<float> mel = loaded->frontEnd().compute(audio, count, frameCount, 1);
            return std::make_unique<RecordingWhisperSession>(
                *loaded, loaded->encode(mel, frameCount), &fed.emplace_back());
        });
    }
};

QList<float> incrementalDictation(int rounds, qsizetype pauseSamples)
{
    QList<float> dictation;
    for (int round = 0; round < rounds; ++round) {
        for (const test::WhisperUtterance& utterance : test::whisperLibriVoxUtterances()) {
            dictation.append(utterance.samples);
            dictation.append(QList<float>(pauseSamples, 0.0f));
        }
    }
    return dictation;
}

} // namespace

// A fixed language is the checkpoint's code for it; detection keeps to the request's languages that the
// checkpoint knows; nothing is translated; an English-only checkpoint is left as it is.
TEST(WhisperIncrementalRecognitionTest, TheRequestsLanguageIsFixedOrDetectedAmongTheLanguagesTheCheckpointKnows)
{
    IncrementalWindows multilingual;
    WhisperDecodingOptions translating;
    translating.translate = true;
    const WhisperSpeechModels models(multilingual.model, translating);
    const struct {
        std::optional<QString> language;
        QStringList detectable;
        std::optional<QString> fixed;
        QStringList allowed;
    } cases[] = {
        {QStringLiteral("de-DE"), {"fr"}, QStringLiteral("de"), {}},
        {QStringLiteral(" FR_ca "), {}, QStringLiteral("fr"), {}},
        {QStringLiteral("pt-br"), {"pt", "de-AT", "en-us", "de", "xx"}, std::nullopt, {"de", "en"}},
        {std::nullopt, {"fr-CA", "en"}, std::nullopt, {"fr", "en"}},
        {std::nullopt, {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const WhisperDecodingOptions options = models.decodingOptions({{}, c.language, c.detectable});
        EXPECT_EQ(options.language, c.fixed) << c.language.value_or("(none)").toStdString();
        EXPECT_EQ(options.allowedLanguages, c.allowed) << c.language.value_or("(none)").toStdString();
        EXPECT_FALSE(options.translate);
    }

    IncrementalCheckpoint englishOnly;
    englishOnly.multilingual = false;
    IncrementalWindows english(englishOnly);
    const WhisperDecodingOptions options
        = WhisperSpeechModels(english.model, {}).decodingOptions({{}, QStringLiteral("de"), {"de", "fr"}});
    EXPECT_EQ(options.language, std::nullopt);
    EXPECT_TRUE(options.allowedLanguages.isEmpty());
}

// Only a text written outside the allowed languages is marked, with the language it is written in, whether
// detection was sure of it or not: a text in an allowed one is left unmarked however the first step heard it, as
// is every text when all languages are allowed.
TEST(WhisperIncrementalRecognitionTest, OnlyATextWrittenOutsideTheAllowedLanguagesIsMarked)
{
    const QStringList allowed{"en", "de"};
    const struct {
        bool unsure;
        QString written;
        QString heard;
        QStringList allowed;
        std::optional<QString> marked;
    } cases[] = {
        {true, "it", "la", allowed, QStringLiteral("it")},
        {false, "es", "es", allowed, QStringLiteral("es")},
        {true, "en", "es", allowed, std::nullopt},
        {true, "en", "en", allowed, std::nullopt},
        {false, "de", "de", allowed, std::nullopt},
        {true, "es", "es", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        WhisperTranscript transcript;
        transcript.text = QStringLiteral("words");
        transcript.languageUnsure = c.unsure;
        transcript.language = c.written;
        transcript.heardLanguage = c.heard;
        OnDeviceRecognition recognition;
        setWhisperUnsureLanguage(recognition, transcript, c.allowed);
        EXPECT_EQ(recognition.unsureOutsideLanguage, c.marked) << qPrintable(c.written + u' ' + c.heard);
    }
}

// The Vocabulary keeps its order and its first words when it is too long; the earlier text keeps its last words;
// together they never pass what the decoder keeps of a prompt, so nothing of them is cut there.
TEST(WhisperIncrementalRecognitionTest, ThePromptKeepsTheFirstVocabularyWordsAndTheLastEarlierWordsWithinTheRoom)
{
    IncrementalWindows windows;
    const WhisperModel& model = *windows.model;
    const qsizetype room = model.dimensions().targetPositions / 2 - 1;
    const auto tokens = [&](const QString& prompt) { return model.tokenizer().encode(u' ' + prompt).size(); };
    EXPECT_EQ(whisperPrompt(model, {" Orvix ", "Qt", "orvix", ""}), QStringLiteral("Orvix, Qt."));
    EXPECT_EQ(whisperPrompt(model, {}, QStringLiteral("It was late.")), QStringLiteral("It was late."));

    QStringList many;
    for (int i = 0; i < 400; ++i)
        many.append(QStringLiteral("Word%1").arg(i));
    QStringList earlier;
    for (int i = 0; i < 400; ++i)
        earlier.append(QStringLiteral("said%1").arg(i));
    const QString alone = whisperPrompt(model, many);
    EXPECT_TRUE(alone.startsWith(QStringLiteral("Word0, Word1, Word2"))) << qPrintable(alone);
    EXPECT_LE(tokens(alone), room);
    EXPECT_GT(tokens(alone), room * 3 / 4) << "the room is used";

    const QString both = whisperPrompt(model, many, earlier.join(u' '));
    EXPECT_TRUE(both.startsWith(QStringLiteral("Word0, Word1"))) << qPrintable(both);
    EXPECT_TRUE(both.endsWith(QStringLiteral("said398 said399"))) << qPrintable(both);
    EXPECT_FALSE(both.contains(QStringLiteral("said0 "))) << qPrintable(both);
    EXPECT_LE(tokens(both), room);
}

// A long dictation fed in 20 ms pieces: every window starts with the Vocabulary after <|startofprev|> and the
// fixed language, none covers more than the longest pending audio, long audio is committed, and the release after
// a pause decodes nothing more.
TEST(WhisperIncrementalRecognitionTest, EveryWindowIsToldTheVocabularyAndTheLanguageAndStaysWithinTheBound)
{
    IncrementalWindows windows;
    using C = IncrementalCheckpoint;
    const WhisperModel& model = *windows.model;
    const QList<float> dictation = incrementalDictation(2, 16000);
    ASSERT_GT(dictation.size(), 16000 * 55);
    WhisperDecodingOptions options;
    options.language = QStringLiteral("de");
    WhisperIncrementalRecognition recognition(windows.transcriber(), options, {QStringLiteral("Thorlakson")});
    for (qsizetype at = 0; at < dictation.size(); at += 320)
        recognition.append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
    const OnDeviceRecognition result = recognition.finish();
    EXPECT_NEAR(result.duration, dictation.size() / 16000.0, 1e-9);
    EXPECT_GE(recognition.work().commits, 2);
    EXPECT_EQ(recognition.work().finishDecodes, 0);
    ASSERT_FALSE(windows.fed.empty());
    // The decodings during speech, for the release's draft, are windows too.
    EXPECT_EQ(int(windows.fed.size()), recognition.work().decodes + recognition.work().hypotheses);
    QList<int> expectedStart{C::startOfPrevious};
    expectedStart.append(model.tokenizer().encode(QStringLiteral(" Thorlakson.")));
    for (size_t i = 0; i < windows.fed.size(); ++i) {
        const QList<int>& fed = windows.fed[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(fed.mid(0, expectedStart.size()), expectedStart);
        const qsizetype start = fed.indexOf(C::startOfTranscript);
        ASSERT_GE(start, 0);
        EXPECT_LE(start, model.dimensions().targetPositions / 2);
        EXPECT_EQ(fed.value(start + 1), C::german);
        EXPECT_EQ(fed.value(start + 2), C::transcribe);
        EXPECT_LE(windows.samples[qsizetype(i)], qsizetype(28.5 * 16000));
    }
}

// Speech that never pauses is committed up to its last timed segment before it fills a window; what was cut
// off is decoded again at the release.
TEST(WhisperIncrementalRecognitionTest, SpeechWithoutAPauseIsCommittedBeforeItFillsAWindow)
{
    IncrementalWindows windows;
    // The utterances back to back over a steady noise: no pause for the voice detection to close on.
    QList<float> dictation = incrementalDictation(2, 0);
    const QList<float> floor = test::whisperTestNoise(0.02f, dictation.size(), false, 5);
    for (qsizetype i = 0; i < dictation.size(); ++i)
        dictation[i] += floor[i];
    WhisperIncrementalRecognition::Pacing pacing;
    pacing.closingSilenceSeconds = 5.0;
    WhisperIncrementalRecognition recognition(windows.transcriber(), {}, {}, pacing);
    recognition.append(dictation.constData(), dictation.size());
    recognition.finish();
    EXPECT_GE(recognition.work().commits, 1);
    EXPECT_EQ(recognition.work().finishDecodes, 1);
    for (qsizetype count : std::as_const(windows.samples))
        EXPECT_LE(count, qsizetype(28.5 * 16000));
}

namespace {

// A scripted decoder: the tokens it was fed, and the logits its script set after the last of them.
class FedTokensSession : public WhisperDecoderSession {
public:
    const std::vector<float>& logits() const override { return m_logits; }
    int length() const override { return int(m_fed.size()); }
    void rewind(int length) override { m_fed.resize(length); }

protected:
    QList<int> m_fed;
    std::vector<float> m_logits;
};

// A decoder whose first step hears German (at 0.91) over loud audio and French over quiet audio, and that says "ka"
// under German and "po" under French in one segment over the whole window.
class LanguageByLoudnessSession : public FedTokensSession {
public:
    LanguageByLoudnessSession(bool loud, qsizetype count, float frenchLogit)
        : m_loud(loud)
        , m_steps(int(std::max<qsizetype>(1, count / 320)))
        , m_frenchLogit(frenchLogit)
    {
    }
    void step(int token) override
    {
        using C = IncrementalCheckpoint;
        m_fed.append(token);
        // The timestamps of the windows' whole 30 s.
        m_logits.assign(size_t(C::timestampBegin + 1501), 0.0f);
        if (token == C::startOfTranscript) {
            m_logits[size_t(m_loud ? C::german : C::french)] = 9;
            return;
        }
        const qsizetype start = m_fed.indexOf(C::transcribe);
        if (start < 0)
            return;
        const bool french = m_fed.value(start - 1) == C::french;
        const QList<int> said{C::timestampBegin, french ? 'p' : 'k', french ? 'o' : 'a', C::timestampBegin + m_steps};
        const qsizetype at = m_fed.size() - start - 1;
        m_logits[size_t(at < said.size() ? said[at] : C::endOfText)] = french ? m_frenchLogit : 10.0f;
    }

private:
    bool m_loud;
    int m_steps;
    float m_frenchLogit;
};

} // namespace

// A dictation whose first half minute the model hears as German and the minute and a half after it as French: the
// later stretches choose their language on all that was heard, not on the first commit's, and the release writes
// the committed German part again in French when that reads likelier, with its words' times; when it reads less
// likely, nothing said is lost. A language the request fixes is never detected or read again.
TEST(WhisperIncrementalRecognitionTest, TheDictationIsWrittenInTheLanguageItsWholeSpeechSettlesOn)
{
    IncrementalWindows windows;
    QList<float> dictation;
    for (int round = 0; round < 4; ++round) {
        for (const test::WhisperUtterance& utterance : test::whisperLibriVoxUtterances()) {
            float peak = 0;
            for (float sample : utterance.samples)
                peak = std::max(peak, std::abs(sample));
            for (float sample : utterance.samples)
                dictation.append(sample * (round == 0 ? 0.9f : 0.3f) / peak);
            dictation.append(QList<float>(16000, 0.0f));
        }
    }
    const struct {
        const char* name;
        float frenchLogit;
        std::optional<QString> fixed;
        bool anyGerman;
        bool anyFrench;
        QString language;
    } cases[] = {
        {"French likelier", 12, std::nullopt, false, true, "fr"},
        {"French less likely", 8, std::nullopt, true, true, "de"},
        {"German fixed", 12, QStringLiteral("de"), true, false, "de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float frenchLogit = c.frenchLogit;
        const WhisperTranscriber transcriber(windows.model, [frenchLogit](const float* audio, qsizetype count, int) {
            float peak = 0;
            for (qsizetype i = 0; i < count; ++i)
                peak = std::max(peak, std::abs(audio[i]));
            return std::make_unique<LanguageByLoudnessSession>(peak > 0.5f, count, frenchLogit);
        });
        WhisperDecodingOptions options;
        options.language = c.fixed;
        options.temperatures = {0.0};
        WhisperIncrementalRecognition recognition(transcriber, options, {});
        for (qsizetype at = 0; at < dictation.size(); at += 320)
            recognition.append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
        const OnDeviceRecognition result = recognition.finish();
        ASSERT_GE(recognition.work().commits, 2);
        EXPECT_EQ(result.text.contains(QStringLiteral("ka")), c.anyGerman) << qPrintable(result.text);
        EXPECT_EQ(result.text.contains(QStringLiteral("po")), c.anyFrench) << qPrintable(result.text);
        EXPECT_EQ(result.language, c.language);
        EXPECT_EQ(recognition.work().languageRereads > 0, !c.fixed);
        // One timed word a part, in order, within the dictation.
        ASSERT_TRUE(result.tokenTimings.has_value());
        const QList<LocalStreamingTokenTiming>& words = *result.tokenTimings;
        ASSERT_EQ(words.size(), result.text.split(u' ', Qt::SkipEmptyParts).size());
        for (qsizetype i = 0; i < words.size(); ++i) {
            EXPECT_LE(words[i].startTime, words[i].endTime);
            EXPECT_LE(words[i].endTime, result.duration + 1e-6);
            if (i > 0)
                EXPECT_LE(words[i - 1].endTime, words[i].startTime + 1e-6);
        }
    }
}

namespace {

// A decoder that says "aaa" sure of itself from its attempt `sureFrom` on (0: the greedy one), and before it
// wavers among the letters, so that its text fails the checks until then.
class WaveringWhisperSession : public WhisperDecoderSession {
public:
    WaveringWhisperSession(int sureFrom, QList<int>* fed) : m_sureFrom(sureFrom), m_fed(fed) { }
    void step(int token) override
    {
        m_fed->append(token);
        // Each attempt rewinds to the start sequence first.
        const bool unsure = m_rewinds <= m_sureFrom && m_sureFrom > 0;
        m_logits.assign(size_t(IncrementalCheckpoint().vocabularySize()), -30.0f);
        m_logits[IncrementalCheckpoint::timestampBegin] = 0;
        m_logits[IncrementalCheckpoint::endOfText]
            = unsure || m_fed->size() < 3 || m_fed->mid(m_fed->size() - 3) != QList<int>(3, 'a') ? 0 : 40;
        for (int letter = 'a'; letter <= 'z'; ++letter)
            m_logits[size_t(letter)] = unsure || letter != 'a' ? 0 : 30;
    }
    const std::vector<float>& logits() const override { return m_logits; }
    int length() const override { return int(m_fed->size()); }
    void rewind(int length) override
    {
        ++m_rewinds;
        m_fed->resize(length);
    }

private:
    int m_sureFrom;
    int m_rewinds = 0;
    QList<int>* m_fed;
    std::vector<float> m_logits;
};

} // namespace

namespace {

// A decoder that reads `shorter` over a window of at most `longestShort` samples and `longer` over a longer one, in
// one segment over the whole window.
class ReadingByLengthSession : public FedTokensSession {
public:
    ReadingByLengthSession(qsizetype count, qsizetype longestShort, const QByteArray& shorter, const QByteArray& longer)
        : m_steps(int(std::max<qsizetype>(1, count / 320)))
        , m_text(count <= longestShort ? shorter : longer)
    {
    }
    void step(int token) override
    {
        using C = IncrementalCheckpoint;
        m_fed.append(token);
        m_logits.assign(size_t(C::timestampBegin + 1501), 0.0f);
        const qsizetype start = m_fed.indexOf(C::transcribe);
        if (start < 0)
            return;
        QList<int> said{C::timestampBegin};
        for (char c : m_text)
            said.append(uchar(c));
        said.append(C::timestampBegin + m_steps);
        const qsizetype at = m_fed.size() - start - 1;
        m_logits[size_t(at < said.size() ? said[at] : C::endOfText)] = 10.0f;
    }

private:
    int m_steps;
    QByteArray m_text;
};

} // namespace

// A pause's decoding reads the dictation from the committed point again, each time over more of it. When one such
// reading leaves out the words the last one opened with (base over a starved core's capture: "had then leisure …"
// where the reading to the pause before began "And Mr. John Dashwood had then leisure"), those words are not lost:
// the last reading is committed and what followed it decoded after it. A reading that only reads a word
// otherwise, or goes on with more, changes nothing.
TEST(WhisperIncrementalRecognitionTest, AReadingThatLeavesOutTheOpeningOfTheLastOneDoesNotLoseIt)
{
    IncrementalWindows windows;
    const QList<float> dictation = incrementalDictation(1, 16000);
    const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    ASSERT_EQ(utterances.size(), 5);
    // The first pause's window reads `shorter`, every later one from the same start `longer`.
    const qsizetype longestShort = utterances[0].samples.size() + 16000;
    const struct {
        const char* name;
        const char* shorter;
        const char* longer;
        bool kept;
    } cases[] = {
        {"the opening left out", "aa bb cc dd", "dd ee", true},
        {"nothing heard", "aa bb cc dd", "", true},
        {"a word read otherwise", "ax bb cc dd", "aa bb cc dd ee", false},
        {"a word put in", "aa bb cc dd", "aa zz bb cc dd ee", false},
        {"the same opening", "aa bb cc dd", "aa bb cc dd ee", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray shorter = c.shorter;
        const QByteArray longer = c.longer;
        const WhisperTranscriber transcriber(windows.model, [&](const float*, qsizetype count, int) {
            return std::make_unique<ReadingByLengthSession>(count, longestShort, shorter, longer);
        });
        WhisperDecodingOptions options;
        options.language = QStringLiteral("en");
        options.temperatures = {0.0};
        WhisperIncrementalRecognition recognition(transcriber, options, {});
        for (qsizetype at = 0; at < dictation.size(); at += 320)
            recognition.append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
        const OnDeviceRecognition result = recognition.finish();
        ASSERT_GE(recognition.work().commits, 1);
        EXPECT_EQ(recognition.work().openingsKept > 0, c.kept);
        if (c.kept)
            EXPECT_TRUE(result.text.startsWith(QString::fromUtf8(c.shorter))) << qPrintable(result.text);
        else
            EXPECT_TRUE(result.text.startsWith(QString::fromUtf8(c.longer))) << qPrintable(result.text);
    }
}

// Committed text carries the dictation on into the next window's prompt, unless it was sampled warm: then the
// prompt starts afresh after it, as the publisher's decoding does, so that invented words are not read as
// what was said before. Nor is text that failed the checks at every temperature, whichever attempt was kept.
TEST(WhisperIncrementalRecognitionTest, TextSampledWarmIsNotCarriedIntoLaterPrompts)
{
    IncrementalWindows windows;
    const QList<float> dictation = incrementalDictation(2, 16000);
    const struct {
        int sureFrom; // the attempt: 4 is the one at 0.8
        bool carried;
    } cases[] = {{0, true}, {4, false}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sureFrom);
        const bool unsure = !c.carried;
        std::deque<QList<int>> fed;
        const WhisperTranscriber transcriber(windows.model, [&fed, &c](const float*, qsizetype, int) {
            return std::make_unique<WaveringWhisperSession>(c.sureFrom, &fed.emplace_back());
        });
        WhisperDecodingOptions options;
        options.language = QStringLiteral("en");
        WhisperIncrementalRecognition recognition(transcriber, options, {});
        for (qsizetype at = 0; at < dictation.size(); at += 320)
            recognition.append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
        ASSERT_GE(recognition.work().commits, 1);
        EXPECT_FALSE(recognition.finish().text.isEmpty());
        // The windows after the first commit: prompted with the earlier text only when it was sure.
        ASSERT_FALSE(fed.empty());
        EXPECT_EQ(fed.back().first() == IncrementalCheckpoint::startOfPrevious, !unsure);
    }
}

// Released in the middle of speech that followed a pause: what was decoded at the pause stands, and the release
// decodes only what came after it, not the whole dictation again.
TEST(WhisperIncrementalRecognitionTest, AReleaseAfterAPauseAndMoreSpeechDecodesOnlyWhatFollowedThePause)
{
    IncrementalWindows windows;
    const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    ASSERT_EQ(utterances.size(), 5);
    const QList<float>& before = utterances[4].samples;
    const QList<float>& after = utterances[1].samples;
    QList<float> dictation = before;
    dictation.append(QList<float>(16000, 0.0f));
    const qsizetype pauseEnd = dictation.size();
    dictation.append(after);
    WhisperIncrementalRecognition recognition(windows.transcriber(), {}, {});
    for (qsizetype at = 0; at < dictation.size(); at += 320)
        recognition.append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
    const int decodedBefore = recognition.work().decodes;
    ASSERT_GE(decodedBefore, 1) << "the pause was decoded as it came";
    const qsizetype pauseDecoded = recognition.work().lastAdvanceEnd;
    EXPECT_GT(pauseDecoded, before.size());
    EXPECT_LE(pauseDecoded, pauseEnd);

    const OnDeviceRecognition result = recognition.finish();
    EXPECT_NEAR(result.duration, dictation.size() / 16000.0, 1e-9);
    EXPECT_EQ(recognition.work().finishDecodes, 1);
    ASSERT_GT(windows.samples.size(), decodedBefore);
    for (qsizetype i = decodedBefore; i < windows.samples.size(); ++i)
        EXPECT_LE(windows.samples[i], dictation.size() - pauseDecoded) << "window " << i << " at the release";
}

namespace {

// Text that never ends; at its `stopAt`th step it waits for the test to interrupt the recognition.
class EndlessWhisperSession : public WhisperDecoderSession {
public:
    EndlessWhisperSession(int* steps, std::function<void()> atStop, int stopAt)
        : m_steps(steps)
        , m_atStop(std::move(atStop))
        , m_stopAt(stopAt)
    {
    }
    void step(int token) override
    {
        ++m_length;
        if (++*m_steps == m_stopAt)
            m_atStop();
        m_logits.assign(size_t(IncrementalCheckpoint().vocabularySize()), 0.0f);
        m_logits[size_t('a' + (m_length + token) % 26)] = 20;
    }
    const std::vector<float>& logits() const override { return m_logits; }
    int length() const override { return m_length; }
    void rewind(int length) override { m_length = length; }

private:
    int* m_steps;
    std::function<void()> m_atStop;
    int m_stopAt;
    int m_length = 0;
    std::vector<float> m_logits;
};

} // namespace

// Interrupted from another thread, the decoding in progress on the recognition's thread ends at its next step
// with the cancellation, and so does every later call: the recognition is over.
TEST(WhisperIncrementalRecognitionTest, AnInterruptFromAnotherThreadStopsTheDecodingInProgress)
{
    IncrementalWindows windows;
    std::binary_semaphore reached(0);
    std::binary_semaphore interrupted(0);
    std::unique_ptr<WhisperIncrementalRecognition> recognition;
    std::jthread interrupter([&] {
        if (!reached.try_acquire_for(test::hangGuard))
            return; // the decoding never came there: the test fails below
        recognition->interrupt();
        interrupted.release();
    });
    constexpr int stopAt = 40;
    int steps = 0;
    const WhisperTranscriber transcriber(windows.model, [&](const float*, qsizetype, int) {
        return std::make_unique<EndlessWhisperSession>(
            &steps,
            [&] {
                reached.release();
                interrupted.acquire();
            },
            stopAt);
    });
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    recognition = std::make_unique<WhisperIncrementalRecognition>(transcriber, options, QStringList{});
    const QList<float> dictation = incrementalDictation(1, 16000);
    bool stopped = false;
    for (qsizetype at = 0; at < dictation.size() && !stopped; at += 320) {
        try {
            recognition->append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
        } catch (const OnDeviceRecognitionCancelled&) {
            stopped = true;
        }
    }
    ASSERT_TRUE(stopped) << "no decoding was interrupted";
    EXPECT_EQ(steps, stopAt) << "a decoder step after the interrupt";
    EXPECT_EQ(recognition->work().decodes, 0) << "the interrupted decoding counted as done";
    EXPECT_THROW(recognition->append(dictation.constData(), 320), OnDeviceRecognitionCancelled);
    EXPECT_THROW(recognition->finish(), OnDeviceRecognitionCancelled);
}

// The key let go while a draft is being made as the voice goes on: that decoding ends at its next step, no other is
// begun, and the release decodes as it would have without drafts. (No pause closes within the utterance here, so the
// first window opened is a draft's.)
TEST(WhisperIncrementalRecognitionTest, FinishingStopsTheDraftInProgressAndTheReleaseDecodesAsWithout)
{
    IncrementalWindows windows;
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    WhisperIncrementalRecognition::Pacing pacing;
    pacing.closingSilenceSeconds = 5.0;
    pacing.hypothesisCostFactor = 0;
    WhisperIncrementalRecognition* running = nullptr;
    qsizetype fedAtFinishing = -1; // tokens the draft's window had been fed then
    options.stopRequested = [&] {
        if (fedAtFinishing < 0 && running && windows.fed.size() == 1 && windows.fed.front().size() > 8) {
            running->finishing();
            fedAtFinishing = windows.fed.front().size();
        }
        return false;
    };
    WhisperIncrementalRecognition recognition(windows.transcriber(), options, {}, pacing);
    running = &recognition;
    const QList<float> utterance = test::whisperLibriVoxUtterances().first().samples;
    ASSERT_GT(utterance.size(), 3 * 16000);
    for (qsizetype at = 0; at < utterance.size(); at += 320)
        recognition.append(utterance.constData() + at, std::min<qsizetype>(320, utterance.size() - at));
    ASSERT_GE(fedAtFinishing, 0) << "no draft was being made";
    // The step asked about then, and none after it.
    EXPECT_LE(windows.fed.front().size(), fedAtFinishing + 1) << "the draft's decoding ran on after finishing";
    EXPECT_EQ(recognition.work().hypotheses, 0) << "the draft given up counted as made";
    EXPECT_EQ(windows.fed.size(), 1u) << "a draft begun after finishing";
    const OnDeviceRecognition result = recognition.finish();
    EXPECT_EQ(recognition.work().finishDecodes, 1);
    EXPECT_EQ(recognition.work().finishDraftTokens, 0) << "a draft left unmade was taken";

    IncrementalWindows plainWindows;
    WhisperDecodingOptions plainOptions;
    plainOptions.language = QStringLiteral("en");
    pacing.hypothesisSeconds = 0;
    WhisperIncrementalRecognition plain(plainWindows.transcriber(), plainOptions, {}, pacing);
    for (qsizetype at = 0; at < utterance.size(); at += 320)
        plain.append(utterance.constData() + at, std::min<qsizetype>(320, utterance.size() - at));
    EXPECT_EQ(result.text, plain.finish().text);
    EXPECT_EQ(windows.fed.back(), plainWindows.fed.back()) << "the release's window was fed otherwise";
}

// Once the voice has paused a while the pause may be closing, and its own decoding would wait behind a draft begun
// then: none begins in it, however often drafts are made while the speech goes on.
TEST(WhisperIncrementalRecognitionTest, NoDraftBeginsOnceTheVoiceHasPausedAWhile)
{
    IncrementalWindows windows;
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    WhisperIncrementalRecognition::Pacing pacing;
    // A pause closes after 1 s here, and a draft is due every 0.5 s of audio: before the rule, at least one fell
    // in the pause's last 0.8 s.
    pacing.closingSilenceSeconds = 1.0;
    pacing.hypothesisSeconds = 0.5;
    pacing.hypothesisCostFactor = 0;
    WhisperIncrementalRecognition recognition(windows.transcriber(), options, {}, pacing);
    QList<float> dictation = test::whisperLibriVoxUtterances().at(1).samples;
    dictation.append(QList<float>(2 * 16000, 0.0f));
    for (qsizetype at = 0; at < dictation.size(); at += 320)
        recognition.append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
    ASSERT_GE(recognition.work().hypotheses, 1) << "no draft was made while the speech went on";
    ASSERT_GE(recognition.work().decodes, 1) << "the pause was not decoded as it closed";
    EXPECT_LT(recognition.work().lastHypothesisQuietSeconds, 0.2) << "a draft began in the pause";
}

// A second pause's decoding starts again at the committed point, as the first one's did, while the drafts of the
// speech between them start after the first: it takes the first pause's tokens as its draft.
TEST(WhisperIncrementalRecognitionTest, ThePausesDecodingTakesTheLastDecodingFromTheSamePointAsItsDraft)
{
    IncrementalWindows windows;
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    // The model's own decoder, which takes drafts.
    WhisperIncrementalRecognition recognition(WhisperTranscriber(windows.model), options, {});
    const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    QList<float> dictation = utterances.at(1).samples;
    dictation.append(QList<float>(10000, 0.0f));
    dictation.append(utterances.at(4).samples);
    dictation.append(QList<float>(10000, 0.0f));
    for (qsizetype at = 0; at < dictation.size(); at += 320)
        recognition.append(dictation.constData() + at, std::min<qsizetype>(320, dictation.size() - at));
    ASSERT_GE(recognition.work().hypotheses, 1) << "no draft was made after the first pause";
    ASSERT_GT(recognition.work().lastAdvanceEnd, utterances.at(1).samples.size() + utterances.at(4).samples.size())
        << "the second pause was not decoded as it closed";
    EXPECT_GT(recognition.work().lastAdvanceDraftTokens, 0) << "the second pause's decoding had no draft";
}

// Audio that arrives in one piece, as a queue that fell behind the microphone is read, gets no draft until its last
// draft's step: each would be superseded by the audio already there. Its text is the one fed in 20 ms pieces.
TEST(WhisperIncrementalRecognitionTest, AudioReadAtOnceFromABacklogMakesNoDraftOfTheAudioBehindItsEnd)
{
    IncrementalWindows windows;
    // A draft due every 0.5 s of audio, whatever the last one cost, in English.
    const auto recognition = [&windows] {
        return WhisperIncrementalRecognition(windows.transcriber(), {.language = QStringLiteral("en")}, {},
            {.hypothesisSeconds = 0.5, .hypothesisCostFactor = 0});
    };
    // 7.1 s of speech without a pause.
    const QList<float> speech = test::whisperLibriVoxUtterances().at(0).samples;
    WhisperIncrementalRecognition pieces = recognition();
    for (qsizetype at = 0; at < speech.size(); at += 320)
        pieces.append(speech.constData() + at, std::min<qsizetype>(320, speech.size() - at));
    ASSERT_GE(pieces.work().hypotheses, 4);
    WhisperIncrementalRecognition backlog = recognition();
    backlog.append(speech.constData(), speech.size());
    EXPECT_LE(backlog.work().hypotheses, 1);
    EXPECT_EQ(backlog.finish().text, pieces.finish().text);
}

// As the voice stops, the words since the last draft are read: a release in the quiet just after them decodes
// nothing and pastes that reading, the text a decoding at the release gives. Voice after that reading, however
// short, is decoded at the release with the rest.
TEST(WhisperIncrementalRecognitionTest, AReleaseInTheQuietAfterTheVoicesEndTakesItsReadingAndDecodesNothing)
{
    IncrementalWindows windows;
    // 2.5 s of speech, cut before the recording's own quiet after it, and 0.3 s of quiet: the voice has stopped,
    // the pause has not closed.
    const QList<float> utterance = test::whisperLibriVoxUtterances().at(1).samples;
    QList<float> dictation = utterance.mid(0, utterance.size() - 8000);
    dictation.append(QList<float>(4800, 0.0f));
    // The same with 40 ms of the speech again 0.2 s into the quiet, after the voice's end was read.
    QList<float> resumed = dictation;
    std::copy(utterance.cbegin() + 16000, utterance.cbegin() + 16640, resumed.begin() + (dictation.size() - 1600));
    struct Released {
        QString text;
        WhisperIncrementalRecognition::Work work;
        qsizetype windowsAtTheRelease = 0;
        bool letGoInTheDraft = false;
    };
    // With `letGo`, the key is let go (`finishing`) while the draft of all the speech is being made, the quiet after
    // it still to be read, as a queue behind that draft holds it.
    const auto released = [&](const QList<float>& audio, double voiceEndDraftSeconds, bool letGo = false) {
        // No draft is due by the audio's length alone, whatever one costs: only the voice's end can make one. The
        // pause closes long after, so that an earlier draft (at a gap between words), however slow, leaves room.
        // One temperature, so that the generated checkpoint's text, which fails the checks, is the draft's as well.
        WhisperIncrementalRecognition* running = nullptr;
        bool letGoInTheDraft = false;
        WhisperDecodingOptions options{.language = QStringLiteral("en"), .temperatures = {0.0}};
        // In a window of this recognition's over all the speech.
        const qsizetype speech = utterance.size() - 8000;
        const qsizetype opened = windows.samples.size();
        options.stopRequested = [&] {
            if (letGo && running && !letGoInTheDraft && windows.samples.size() > opened
                && windows.samples.back() >= speech) {
                running->finishing();
                letGoInTheDraft = true;
            }
            return false;
        };
        WhisperIncrementalRecognition recognition(windows.transcriber(), options, {},
            {.closingSilenceSeconds = 5.0,
                .hypothesisSeconds = 100,
                .hypothesisCostFactor = 0,
                .voiceEndDraftSeconds = voiceEndDraftSeconds});
        running = &recognition;
        for (qsizetype at = 0; at < audio.size(); at += 320)
            recognition.append(audio.constData() + at, std::min<qsizetype>(320, audio.size() - at));
        const qsizetype before = windows.samples.size();
        const OnDeviceRecognition result = recognition.finish();
        return Released{result.text, recognition.work(), windows.samples.size() - before, letGoInTheDraft};
    };
    const Released plain = released(dictation, 0);
    ASSERT_EQ(plain.work.hypotheses, 0);
    ASSERT_EQ(plain.work.finishDecodes, 1) << "the release decoded nothing";
    ASSERT_FALSE(plain.text.isEmpty());

    const Released quiet = released(dictation, 0.1);
    // The last one as the voice stopped at the end (a gap between words may have made one before).
    ASSERT_GE(quiet.work.hypotheses, 1) << "no draft as the voice stopped";
    EXPECT_DOUBLE_EQ(quiet.work.lastHypothesisQuietSeconds, 0.1);
    EXPECT_TRUE(quiet.work.finishTookDraft);
    EXPECT_EQ(quiet.work.finishDecodes, 0);
    EXPECT_EQ(quiet.windowsAtTheRelease, 0);
    EXPECT_EQ(quiet.text, plain.text);

    // Let go while that draft is being made: begun after the voice had stopped, it runs to its end and the release
    // takes its reading, decoding no window of its own (the draft had been stopped and the release decoded the
    // same window again from nothing, as long as the draft again on a slower processor).
    const Released letGo = released(dictation, 0.1, true);
    ASSERT_TRUE(letGo.letGoInTheDraft) << "no draft of all the speech was being made";
    EXPECT_EQ(letGo.work.hypotheses, quiet.work.hypotheses) << "the draft let go in was not made";
    EXPECT_TRUE(letGo.work.finishTookDraft);
    EXPECT_EQ(letGo.work.finishDecodes, 0);
    EXPECT_EQ(letGo.windowsAtTheRelease, 0);
    EXPECT_EQ(letGo.text, plain.text);

    const Released voiced = released(resumed, 0.1);
    ASSERT_GE(voiced.work.hypotheses, 1);
    EXPECT_FALSE(voiced.work.finishTookDraft);
    EXPECT_EQ(voiced.work.finishDecodes, 1);
    EXPECT_GE(voiced.windowsAtTheRelease, 1);
    const QString voicedText = released(resumed, 0).text;
    EXPECT_EQ(voiced.text, voicedText);
    // Let go in that draft, with the voice coming back in the audio still to be read: the draft runs on all the same,
    // and the release decodes the voice after it with the rest.
    const Released letGoBeforeTheVoice = released(resumed, 0.1, true);
    ASSERT_TRUE(letGoBeforeTheVoice.letGoInTheDraft);
    EXPECT_FALSE(letGoBeforeTheVoice.work.finishTookDraft);
    EXPECT_EQ(letGoBeforeTheVoice.work.finishDecodes, 1);
    EXPECT_EQ(letGoBeforeTheVoice.text, voicedText);
}
