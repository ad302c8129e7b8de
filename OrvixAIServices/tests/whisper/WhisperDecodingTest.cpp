// Decoding rules and guards over a decoder whose logits a script gives, so that each rule meets the very
// output it exists to stop. The model's rules, tokenizer and dimensions are a generated checkpoint's.

#include "TestSupport.h"
#include "WhisperTestCheckpoint.h"
#include "whisper/WhisperTranscriber.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <random>
#include <semaphore>
#include <thread>

using namespace orvix;

namespace {

using C = test::WhisperTestCheckpoint;
constexpr float whisperTestSuppressed = -std::numeric_limits<float>::infinity();

// What the script sees: every token fed in this window, and where the sampled ones begin (after the start
// sequence), or -1 while the start sequence is still being fed.
struct ScriptStep {
    QList<int> fed;
    qsizetype sampledFrom = -1;
    qsizetype windowOffset = 0; // samples before the window
    QList<int> sampled() const { return sampledFrom < 0 ? QList<int>() : fed.mid(sampledFrom); }
};
using WhisperScript = std::function<std::vector<float>(const ScriptStep&)>;

std::vector<float> favouring(
    std::initializer_list<std::pair<int, float>> tokens, int vocabularySize = C().vocabularySize())
{
    std::vector<float> logits(size_t(vocabularySize), 0.0f);
    for (const auto& [token, logit] : tokens) {
        if (token < 0 || size_t(token) >= logits.size()) {
            ADD_FAILURE() << "token " << token << " is not in the test checkpoint's vocabulary";
            continue;
        }
        logits[size_t(token)] = logit;
    }
    return logits;
}

class ScriptedWhisperSession : public WhisperDecoderSession {
public:
    ScriptedWhisperSession(WhisperScript script, qsizetype offset, int* rewinds, QList<int>* record)
        : m_script(std::move(script))
        , m_rewinds(rewinds)
        , m_record(record)
    {
        m_step.windowOffset = offset;
    }
    void step(int token) override
    {
        m_step.fed.append(token);
        // The start sequence ends after the task, or after <|notimestamps|> when that follows it.
        const bool started = m_step.fed.contains(C::startOfTranscript);
        if (started && (token == C::transcribe || token == C::translate))
            m_step.sampledFrom = m_step.fed.size();
        if (started && token == C::noTimestamps && m_step.sampledFrom == m_step.fed.size() - 1)
            m_step.sampledFrom = m_step.fed.size();
        m_logits = m_script(m_step);
        *m_record = m_step.fed;
    }
    const std::vector<float>& logits() const override { return m_logits; }
    int length() const override { return int(m_step.fed.size()); }
    void rewind(int length) override
    {
        ++*m_rewinds;
        m_step.fed.resize(length);
        *m_record = m_step.fed;
    }

private:
    WhisperScript m_script;
    ScriptStep m_step;
    std::vector<float> m_logits;
    int* m_rewinds;
    QList<int>* m_record;
};

struct ScriptedWhisper {
    test::TempDir dir;
    std::shared_ptr<const WhisperModel> model;
    WhisperScript script;
    std::deque<QList<int>> windows; // what each window was fed
    QList<qsizetype> offsets;
    int rewinds = 0;

    explicit ScriptedWhisper(const C& checkpoint = C())
    {
        checkpoint.writeTo(dir.path());
        model = WhisperModel::load(dir.path(), {.threads = 1});
    }

    WhisperTranscriber transcriber()
    {
        return WhisperTranscriber(model, [this](const float* samples, qsizetype, int) {
            offsets.append(samples - base);
            return std::make_unique<ScriptedWhisperSession>(script, samples - base, &rewinds, &windows.emplace_back());
        });
    }

    WhisperWindowDecoding window(const WhisperDecodingOptions& options, bool timed = false)
    {
        audio.assign(16000, 0.1f);
        base = audio.data();
        const WhisperWindowDecoding result = transcriber().decodeWindow(audio.data(), 16000, 100, timed, options, 0);
        lastFed = windows.back();
        return result;
    }

    WhisperTranscript transcribe(std::vector<float> samples, WhisperDecodingOptions options)
    {
        audio = std::move(samples);
        base = audio.data();
        const WhisperTranscript result = transcriber().transcribe(audio.data(), qsizetype(audio.size()), options);
        return result;
    }

    std::vector<float> audio;
    const float* base = nullptr;
    QList<int> lastFed;
};

// Emits `tokens` in turn, then <|endoftext|>.
WhisperScript whisperSaying(QList<int> tokens, int vocabularySize = C().vocabularySize())
{
    return [tokens, vocabularySize](const ScriptStep& step) {
        const qsizetype at = step.sampled().size();
        if (step.sampledFrom < 0)
            return favouring({{C::english, 5}}, vocabularySize);
        return favouring({{at < tokens.size() ? tokens[at] : C::endOfText, 10}}, vocabularySize);
    };
}

// The first step `firstStep` holds when it comes, then "ok".
WhisperScript whisperHearingThenSaying(const std::vector<float>& firstStep)
{
    return [&firstStep](const ScriptStep& step) {
        if (step.fed.size() == 1)
            return firstStep;
        return whisperSaying({'o', 'k'})(step);
    };
}

// What the script reads under a language token: its text, a byte a token (UTF-8), and the logit of each token
// and of the end, how sure the reading is.
struct ScriptedReading {
    QByteArray text;
    float logit = 0;
};

// The first step `firstStep` holds when it comes, then under each language token its reading in `readings` ("zz",
// unsurely, under one without).
WhisperScript whisperHearingThenReading(
    const std::vector<float>& firstStep, const QHash<int, ScriptedReading>& readings)
{
    return [&firstStep, &readings](const ScriptStep& step) {
        if (step.fed.size() == 1)
            return firstStep;
        if (step.sampledFrom < 0)
            return favouring({});
        const ScriptedReading reading = readings.value(step.fed[1], ScriptedReading{"zz", 2.0f});
        const qsizetype at = step.sampled().size();
        return favouring({{at < reading.text.size() ? quint8(reading.text[at]) : C::endOfText, reading.logit}});
    };
}

WhisperDecodingOptions greedyEnglish()
{
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    options.temperatures = {0.0};
    return options;
}

} // namespace

// The allowed languages settle what the first step is unsure of; a language outside them that it gives at least
// the bound (0.8 over the languages) is taken, as decoding in another language would translate.
TEST(WhisperDecodingTest, StartSequenceNamesTheLanguageAndTranscribesUnlessAskedToTranslate)
{
    ScriptedWhisper w;
    std::vector<float> firstStep;
    w.script = whisperHearingThenSaying(firstStep);
    WhisperDecodingOptions options;
    options.temperatures = {0.0};
    // French, then German, then English; French at 0.67 over the three, or at 0.86.
    const std::vector<float> unsure = favouring({{C::french, 9}, {C::german, 8}, {C::english, 7}});
    const std::vector<float> clear = favouring({{C::french, 9}, {C::german, 6.5f}, {C::english, 6.4f}});
    const struct {
        std::vector<float> firstStep;
        std::optional<QString> language;
        QStringList allowed;
        bool translate;
        QList<int> start;
        QString detected;
        QString heard;
    } cases[] = {
        {unsure, std::nullopt, {}, false, {C::startOfTranscript, C::french, C::transcribe, C::noTimestamps}, "fr",
            "fr"},
        // French heard likelier than the others together and more than twice German: with readings alike, French.
        {unsure, std::nullopt, {"en", "de"}, false, {C::startOfTranscript, C::french, C::transcribe, C::noTimestamps},
            "fr", "fr"},
        {clear, std::nullopt, {"en", "de"}, false, {C::startOfTranscript, C::french, C::transcribe, C::noTimestamps},
            "fr", "fr"},
        {clear, std::nullopt, {"en"}, false, {C::startOfTranscript, C::french, C::transcribe, C::noTimestamps}, "fr",
            "fr"},
        {clear, QStringLiteral("en"), {}, false, {C::startOfTranscript, C::english, C::transcribe, C::noTimestamps},
            "en", ""},
        {unsure, QStringLiteral("de"), {}, true, {C::startOfTranscript, C::german, C::translate, C::noTimestamps}, "de",
            ""},
    };
    for (const auto& c : cases) {
        firstStep = c.firstStep;
        options.language = c.language;
        options.allowedLanguages = c.allowed;
        options.translate = c.translate;
        const WhisperWindowDecoding result = w.window(options);
        EXPECT_EQ(w.lastFed.mid(0, 4), c.start) << qPrintable(c.allowed.join(u','));
        EXPECT_EQ(result.language, c.detected);
        EXPECT_EQ(result.heardLanguage, c.heard);
        EXPECT_EQ(result.tokens, (QList<int>{'o', 'k'}));
    }
    firstStep = clear;
    options.translate = false;
    options.language = QStringLiteral("xx");
    EXPECT_THROW(w.window(options), WhisperModelError);
    options.language = std::nullopt;
    options.allowedLanguages = {"xx"};
    EXPECT_THROW(w.window(options), WhisperModelError);
}

// Below the bound, the window is read under the allowed language and under the outside ones the first step ranks
// above it, and the reading the model finds likelier decides: speech read confidently under French is French, not
// a translation into English. Among the outside languages a reading only a little likelier does not outweigh a
// language the first step heard far likelier. A loop is likely token by token and never wins. A first step that
// puts an allowed language first reads nothing more when it is sure of it; unsure of it, it reads the window under
// it, and an unlikely reading marks the decoding unsure and reads it under the likeliest outside language, which
// is taken when it reads likely.
TEST(WhisperDecodingTest, AnUnsureOutsideLanguageIsSettledByTheLikelierReading)
{
    ScriptedWhisper w;
    std::vector<float> firstStep;
    int confident = -1; // the language under which the script reads "ok" confidently
    int fair = -1; // the language under which it reads "ok" a little less confidently
    int looping = -1; // the language under which it says "o" for ever
    w.script = [&](const ScriptStep& step) {
        if (step.fed.size() == 1)
            return firstStep;
        if (step.sampledFrom < 0)
            return favouring({});
        const qsizetype at = step.sampled().size();
        if (step.fed[1] == looping)
            return favouring({{'o', 12}});
        const int next = at == 0 ? 'o' : at == 1 ? 'k' : C::endOfText;
        return favouring({{next, step.fed[1] == confident ? 12.0f : step.fed[1] == fair ? 10.0f : 2.0f}});
    };
    // French at 0.67 over the three languages, German next, English last.
    const std::vector<float> frenchUnsure = favouring({{C::french, 9}, {C::german, 8}, {C::english, 7}});
    const std::vector<float> englishFirst = favouring({{C::english, 9}, {C::french, 8}, {C::german, 7}});
    // English first at 0.46.
    const std::vector<float> englishUnsure = favouring({{C::english, 9}, {C::french, 8.5f}, {C::german, 8.4f}});
    const struct {
        const char* name;
        std::vector<float> firstStep;
        int confident;
        int fair;
        int looping;
        int chosen;
        bool unsure;
        int rewinds; // one for the greedy attempt, two more for each reading
    } cases[] = {
        {"French read confidently", frenchUnsure, C::french, -1, -1, C::french, true, 7},
        {"German read confidently", frenchUnsure, C::german, -1, -1, C::german, true, 7},
        {"German read a little likelier than French", frenchUnsure, C::german, C::french, -1, C::french, true, 7},
        {"English read confidently", frenchUnsure, C::english, -1, -1, C::english, false, 7},
        // French heard likelier than every other language together, and seven times English: a reading a little
        // likelier, or none likely, does not outweigh that.
        {"English read a little likelier", frenchUnsure, C::english, C::french, -1, C::french, true, 7},
        {"every reading unlikely", frenchUnsure, -1, -1, -1, C::french, true, 7},
        {"French loops", frenchUnsure, C::english, -1, C::french, C::english, false, 7},
        {"English first", englishFirst, C::french, -1, -1, C::english, false, 1},
        {"English first unsurely, read confidently", englishUnsure, C::english, -1, -1, C::english, false, 3},
        // Not clearly another language: the text stays English, marked unsure, whatever French would read in no
        // language's words ("ok"); the unlikely English reading has French and German read too.
        {"English first unsurely, read unlikely, French likely", englishUnsure, C::french, -1, -1, C::english, true, 7},
        {"English first unsurely, every reading unlikely", englishUnsure, -1, -1, -1, C::english, true, 7},
    };
    WhisperDecodingOptions options;
    options.temperatures = {0.0};
    options.allowedLanguages = {"en"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firstStep = c.firstStep;
        confident = c.confident;
        fair = c.fair;
        looping = c.looping;
        w.rewinds = 0;
        const WhisperWindowDecoding result = w.window(options);
        EXPECT_EQ(w.lastFed.mid(0, 4), (QList<int>{C::startOfTranscript, c.chosen, C::transcribe, C::noTimestamps}));
        EXPECT_EQ(result.tokens, (QList<int>{'o', 'k'}));
        EXPECT_EQ(result.languageUnsure, c.unsure);
        EXPECT_EQ(w.rewinds, c.rewinds);
    }
}

// The user's languages say what they speak. An outside language heard clearly is still taken, unless its reading is
// in another script than theirs and, as a whole, no likelier: a token of Thai letters is a byte or a character,
// near certain after the one before, so a garbled reading in them averages likelier a token than the speech's
// transcription in words. Between the user's languages the readings decide, not the first step's ranking; and an
// outside language ranked only a little above theirs is not clearly the one spoken. Where their language reads
// unlikely, a reading under a language whose words the text check knows that is in those words and likelier
// (weighed with what the first step heard) is taken: espeak-ng French heard as Thai and read as garbled English.
TEST(WhisperDecodingTest, TheUsersLanguagesNeedClearEvidenceForAnotherAndAReadingInAnotherScriptIsWeighedWhole)
{
    ScriptedWhisper w;
    std::vector<float> firstStep;
    using Reading = ScriptedReading;
    QHash<int, Reading> readings; // under each language token
    w.script = whisperHearingThenReading(firstStep, readings);
    // The outside language (German's token) at 0.91; English ranked above French.
    const std::vector<float> outsideClearly = favouring({{C::german, 9}, {C::english, 6.4f}, {C::french, 5.5f}});
    // German at 0.52 against English's 0.35 (less than twice as likely), French last.
    const std::vector<float> outsideALittleAbove = favouring({{C::german, 9}, {C::english, 8.6f}, {C::french, 7}});
    const QByteArray thai = QStringLiteral("กขคงจฉ").toUtf8(); // 18 tokens
    const QByteArray latin("ja gut"); // 6 tokens
    const QByteArray french("oui"); // 3 tokens
    // English first at 0.46, French and German close behind.
    const std::vector<float> englishUnsure = favouring({{C::english, 9}, {C::french, 8.5f}, {C::german, 8.4f}});
    const Reading garbledEnglish{"the man and you", 5.0f}; // about -1.2 a token over the test vocabulary
    const Reading sureEnglish{"the man and you", 12.0f};
    const Reading frenchWords{"les amis avec nous", 6.0f}; // about -0.6 a token
    const Reading frenchGarble{"zu pa mo ri", 6.0f}; // no language's words
    const struct {
        const char* name;
        std::vector<float> firstStep;
        Reading outside, english, french;
        QStringList allowed;
        int chosen;
        bool unsure;
    } cases[] = {
        {"Thai letters surer a token, less likely whole", outsideClearly, {thai, 6.5f}, {"", 0}, {french, 6}, {"fr"},
            C::french, true},
        {"and English, ranked above French, read garbled", outsideClearly, {thai, 6.5f}, {"uh ah", 3}, {french, 6},
            {"en", "fr"}, C::french, true},
        {"Thai letters likelier whole too", outsideClearly, {thai, 12}, {"", 0}, {french, 3}, {"fr"}, C::german, false},
        {"the outside language's reading in Latin letters", outsideClearly, {latin, 6.5f}, {"", 0}, {french, 6}, {"fr"},
            C::german, false},
        {"a little above English, read likelier", outsideALittleAbove, {latin, 12}, {"ok", 10}, {"", 0}, {"en"},
            C::english, false},
        // Unless English reads unlikely and German in its own words ("gut").
        {"a little above English, English read unlikely", outsideALittleAbove, {latin, 12}, {"ok", 4}, {"", 0}, {"en"},
            C::german, true},
        // English read unlikely has the languages whose words the text check knows read too (French, German).
        {"English first unsurely and unlikely, French in its words", englishUnsure, {}, garbledEnglish, frenchWords,
            {"en"}, C::french, true},
        {"English first unsurely, read likely", englishUnsure, {}, sureEnglish, frenchWords, {"en"}, C::english, false},
        {"English unlikely, French in no language's words", englishUnsure, {}, garbledEnglish, frenchGarble, {"en"},
            C::english, true},
        {"English unlikely, French in its words less likely", englishUnsure, {}, garbledEnglish, {frenchWords.text, 4},
            {"en"}, C::english, true},
        {"German clearly, in Thai letters, English unlikely, French in its words", outsideClearly, {thai, 5.5f},
            garbledEnglish, frenchWords, {"en"}, C::french, true},
        {"German clearly, in Latin letters", outsideClearly, {"der Zug ist da", 6}, garbledEnglish, frenchWords, {"en"},
            C::german, false},
    };
    WhisperDecodingOptions options;
    options.temperatures = {0.0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firstStep = c.firstStep;
        readings.clear();
        if (!c.outside.text.isEmpty())
            readings.insert(C::german, c.outside);
        if (!c.english.text.isEmpty())
            readings.insert(C::english, c.english);
        if (!c.french.text.isEmpty())
            readings.insert(C::french, c.french);
        options.allowedLanguages = c.allowed;
        const WhisperWindowDecoding result = w.window(options);
        EXPECT_EQ(result.prefix.value(1), c.chosen);
        EXPECT_EQ(result.language, c.chosen == C::german ? "de" : c.chosen == C::french ? "fr" : "en");
        EXPECT_EQ(result.languageUnsure, c.unsure);
        const Reading written = readings.value(c.chosen);
        EXPECT_EQ(result.tokens.size(), written.text.size());
    }
    // Without those readings (to compare), the garbled English stays.
    options.wordedOutsideReadings = false;
    options.allowedLanguages = {"en"};
    firstStep = englishUnsure;
    readings = {{C::english, garbledEnglish}, {C::french, frenchWords}};
    EXPECT_EQ(w.window(options).language, "en");
}

// The language is chosen on the first step pooled with what earlier stretches of the speech heard, each weighed by
// how long it sounds: a window sure of German after twenty seconds heard as French is French, and a language
// outside the allowed ones heard clearly in one short window loses to the allowed one the speech before it was
// heard in. A moment's stretch before moves nothing, and a fixed language is not detected at all.
TEST(WhisperDecodingTest, TheLanguageIsChosenOnTheWindowPooledWithTheStretchesHeardBefore)
{
    ScriptedWhisper w;
    std::vector<float> firstStep;
    w.script = whisperHearingThenSaying(firstStep);
    // German at 0.91 over the three languages; then English at 0.91.
    const std::vector<float> german = favouring({{C::german, 9}, {C::french, 6}, {C::english, 6}});
    const std::vector<float> english = favouring({{C::english, 9}, {C::french, 6}, {C::german, 6}});
    const auto heard = [](const QString& language, double seconds) {
        WhisperLanguageEvidence evidence;
        QList<std::pair<QString, double>> probabilities{{language, 0.95}};
        for (const char* other : {"en", "de", "fr"}) {
            if (language != QLatin1String(other))
                probabilities.append({QString::fromLatin1(other), 0.025});
        }
        evidence.add(probabilities, seconds);
        return evidence;
    };
    const struct {
        const char* name;
        std::vector<float> firstStep;
        WhisperLanguageEvidence before;
        QStringList allowed;
        std::optional<QString> fixed;
        int chosen;
        QString pooledFirst;
    } cases[] = {
        {"German alone", german, {}, {}, std::nullopt, C::german, "de"},
        {"German after 20 s of French", german, heard("fr", 20), {}, std::nullopt, C::french, "fr"},
        {"German after 0.2 s of French", german, heard("fr", 0.2), {}, std::nullopt, C::german, "de"},
        {"German outside, after 20 s of English", german, heard("en", 20), {"en"}, std::nullopt, C::english, "en"},
        {"German outside, alone", german, {}, {"en"}, std::nullopt, C::german, "de"},
        {"English allowed, after 20 s of German", english, heard("de", 20), {"en"}, std::nullopt, C::german, "de"},
        {"fixed English after 20 s of French", german, heard("fr", 20), {}, QStringLiteral("en"), C::english, "de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        firstStep = c.firstStep;
        WhisperDecodingOptions options;
        options.temperatures = {0.0};
        options.allowedLanguages = c.allowed;
        options.language = c.fixed;
        options.heardBefore = c.before;
        const WhisperWindowDecoding result = w.window(options);
        EXPECT_EQ(w.lastFed.value(1), c.chosen);
        EXPECT_EQ(result.languageProbabilities.value(0).first, c.pooledFirst);
        // The window's own share, for the stretches after it: its first step, over the second its audio sounds.
        EXPECT_EQ(result.ownLanguageProbabilities.value(0).first, c.firstStep == german ? "de" : "en");
        EXPECT_NEAR(result.soundingSeconds, 1.0, 0.011);
        EXPECT_EQ(result.tokens, (QList<int>{'o', 'k'}));
    }
}

// Audio longer than a window: the later window chooses its language on everything heard so far, and the text is
// then written in that language throughout, the first window read again under it, when that reading is the
// likelier; a reading under it that is less likely leaves each window's text as it was decoded.
TEST(WhisperDecodingTest, LongAudioIsWrittenInTheLanguageChosenOnAllOfItWhenThatReadsLikelier)
{
    const C checkpoint{.sourcePositions = 1500};
    const int vocabulary = checkpoint.vocabularySize();
    ScriptedWhisper w(checkpoint);
    const int ts = C::timestampBegin;
    float frenchLogit = 12;
    w.script = [&](const ScriptStep& step) {
        if (step.fed.size() == 1) {
            // The first 30 s sound a little more German than French; the 15 s after them clearly French.
            return step.windowOffset == 0 ? favouring({{C::german, 9}, {C::french, 8.8f}, {C::english, 6}}, vocabulary)
                                          : favouring({{C::french, 12}, {C::german, 7}, {C::english, 7}}, vocabulary);
        }
        if (step.sampledFrom < 0)
            return favouring({}, vocabulary);
        const bool french = step.fed[1] == C::french;
        // One segment from the window's start, closed by a single timestamp: each window moves a whole window on.
        const QList<int> said{ts, french ? 'p' : 'k', french ? 'o' : 'a', ts + 700};
        const qsizetype at = step.sampled().size();
        return favouring({{at < said.size() ? said[at] : C::endOfText, french ? frenchLogit : 10.0f}}, vocabulary);
    };
    const struct {
        const char* name;
        float frenchLogit;
        QString text;
        QString language;
    } cases[] = {
        {"French likelier", 12, "po po", "fr"},
        {"French less likely", 8, "ka po", "de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frenchLogit = c.frenchLogit;
        w.windows.clear();
        WhisperDecodingOptions options;
        options.temperatures = {0.0};
        options.readOnAfterTheText = false;
        const WhisperTranscript transcript = w.transcribe(std::vector<float>(16000 * 45, 0.1f), options);
        EXPECT_EQ(transcript.text, c.text);
        EXPECT_EQ(transcript.language, c.language);
        // Decoded as German then French, then both read under French.
        QList<int> languages;
        for (const QList<int>& fed : w.windows)
            languages.append(fed.value(1));
        EXPECT_EQ(languages, (QList<int>{C::german, C::french, C::french, C::french}));
        // What each window heard, weighed by the seconds it sounds: 30 s and 15 s.
        EXPECT_NEAR(transcript.heard.seconds, 45.0, 0.05);
    }
}

// A reading whose words are not its language's never wins, however likely: under English, a sentence that mixes
// English and French words, or one in French words alone, is the decoder writing French speech it was told to read
// as English. Read by likelihood alone, either would have been pasted as English.
TEST(WhisperDecodingTest, AReadingInAnotherLanguagesWordsNeverWins)
{
    ScriptedWhisper w;
    QHash<int, QByteArray> said;
    w.script = [&](const ScriptStep& step) {
        if (step.fed.size() == 1)
            return favouring({{C::french, 9}, {C::german, 8}, {C::english, 7}});
        if (step.sampledFrom < 0)
            return favouring({});
        const QByteArray text = said.value(step.fed[1]);
        const qsizetype at = step.sampled().size();
        // Under English the script is surer of its words than under French.
        const float logit = step.fed[1] == C::english ? 12.0f : 6.0f;
        return favouring({{at < text.size() ? int(quint8(text[at])) : C::endOfText, logit}});
    };
    const struct {
        const char* name;
        QByteArray english;
        int chosen;
    } cases[] = {
        {"English and French in a sentence", "the cat and les amis avec nous", C::french},
        {"French words under English", "les amis avec nous", C::french},
        {"English words", "the cat and the dog", C::english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        said = {{C::english, c.english}, {C::french, "les amis avec nous"}, {C::german, "der hund und die katze"}};
        WhisperDecodingOptions options;
        options.temperatures = {0.0};
        options.allowedLanguages = {"en"};
        w.window(options);
        EXPECT_EQ(w.lastFed.value(1), c.chosen);
        options.readingsInTheirOwnWords = false;
        w.window(options);
        EXPECT_EQ(w.lastFed.value(1), C::english);
    }
}

// A window whose text mixes languages in a sentence under an allowed language the first step was sure of (so no
// reading caught it) is read again under the likeliest outside language, whose text is kept when it is likelier
// and not mixed itself; English text in English words stays, and so does mixed text when every language is
// allowed or the other reading is less likely.
TEST(WhisperDecodingTest, AMixedTextUnderAnAllowedLanguageIsReadAgainUnderTheLanguageHeardNext)
{
    ScriptedWhisper w;
    QByteArray english;
    float frenchLogit = 12;
    w.script = [&](const ScriptStep& step) {
        if (step.fed.size() == 1)
            return favouring({{C::english, 9}, {C::french, 5}, {C::german, 4}});
        if (step.sampledFrom < 0)
            return favouring({});
        const bool french = step.fed[1] == C::french;
        const QByteArray text = french ? QByteArray("les amis avec nous") : english;
        const qsizetype at = step.sampled().size();
        return favouring({{at < text.size() ? int(quint8(text[at])) : C::endOfText, french ? frenchLogit : 10.0f}});
    };
    const struct {
        const char* name;
        QByteArray english;
        float frenchLogit;
        QStringList allowed;
        int chosen;
        qsizetype windows; // opened: the window, and the reading again
    } cases[] = {
        {"mixed, French likelier", "the cat and les amis avec nous", 12, {"en"}, C::french, 2},
        {"mixed, French less likely", "the cat and les amis avec nous", 8, {"en"}, C::english, 2},
        {"mixed, every language allowed", "the cat and les amis avec nous", 12, {}, C::english, 1},
        {"English", "the cat and the dog", 12, {"en"}, C::english, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        english = c.english;
        frenchLogit = c.frenchLogit;
        WhisperDecodingOptions options;
        options.temperatures = {0.0};
        options.allowedLanguages = c.allowed;
        w.windows.clear();
        const WhisperWindowDecoding result = w.window(options);
        EXPECT_EQ(result.language, c.chosen == C::french ? QStringLiteral("fr") : QStringLiteral("en"));
        QList<int> said;
        for (const char byte : c.chosen == C::french ? QByteArray("les amis avec nous") : c.english)
            said.append(int(quint8(byte)));
        EXPECT_EQ(result.tokens, said);
        EXPECT_EQ(qsizetype(w.windows.size()), c.windows);
        EXPECT_EQ(result.languageUnsure, c.chosen == C::french);
    }
}

TEST(WhisperDecodingTest, SuppressedTokensNeverComeAndTheFirstTokenIsNeitherASpaceNorTheEnd)
{
    ScriptedWhisper w;
    // The script's favourite is always a suppressed token; its second choice the end at first, then text.
    w.script = [](const ScriptStep& step) {
        const qsizetype at = step.sampled().size();
        if (step.sampledFrom < 0)
            return favouring({});
        if (at == 0)
            return favouring({{7, 20}, {C::startOfPrevious, 19}, {C::endOfText, 15}, {32, 14}, {'a', 5}});
        if (at == 1)
            return favouring({{C::noCaptions, 20}, {C::timestampBegin + 2, 18}, {'b', 5}});
        return favouring({{C::translate, 20}, {C::endOfText, 10}});
    };
    const WhisperWindowDecoding result = w.window(greedyEnglish());
    EXPECT_EQ(result.tokens, (QList<int>{'a', 'b'}));
    EXPECT_FALSE(result.truncated);
}

TEST(WhisperDecodingTest, APromptGoesAfterStartOfPreviousBoundedToHalfTheContext)
{
    ScriptedWhisper w;
    w.script = whisperSaying({'h', 'i'});
    WhisperDecodingOptions options = greedyEnglish();
    options.prompt = QStringLiteral("hello world");
    w.window(options);
    const QList<int> prompt = w.model->tokenizer().encode(QStringLiteral(" hello world"));
    EXPECT_EQ(w.lastFed.mid(0, prompt.size() + 2),
        QList<int>{C::startOfPrevious} + prompt + QList<int>{C::startOfTranscript});

    QStringList words;
    for (int i = 0; i < 100; ++i)
        words.append(QStringLiteral("word%1").arg(i));
    options.prompt = words.join(u' ');
    w.window(options);
    const qsizetype start = w.lastFed.indexOf(C::startOfTranscript);
    EXPECT_EQ(start, C().targetPositions / 2);
    EXPECT_LT(w.lastFed.size(), C().targetPositions);
    // The words kept are the last ones.
    EXPECT_TRUE(w.model->tokenizer().decode(w.lastFed.mid(1, start - 1)).endsWith(QStringLiteral("word99")));
}

TEST(WhisperDecodingTest, RepetitionIsCutAndDecodedAgainWarmerThenKeptOnce)
{
    ScriptedWhisper w;
    // "ab" over and over, never ending: a loop at every temperature.
    w.script = [](const ScriptStep& step) {
        if (step.sampledFrom < 0)
            return favouring({});
        return favouring({{step.sampled().size() % 2 == 0 ? 'a' : 'b', 30}});
    };
    WhisperDecodingOptions options = greedyEnglish();
    options.temperatures = {0.0, 0.5, 1.0};
    const WhisperWindowDecoding result = w.window(options);
    EXPECT_TRUE(result.repetitive);
    EXPECT_EQ(result.tokens, (QList<int>{'a', 'b'}));
    EXPECT_EQ(w.rewinds, 3) << "each temperature was tried";

    const struct {
        QList<int> tokens;
        qsizetype start;
    } loops[] = {{QList<int>(12, 'a'), 1}, {QList<int>(11, 'a'), -1},
        {{'x', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}, 4},
        {{'n', 'o', ' ', 'n', 'o', ' ', 'n', 'o'}, -1},
        // A sentence said twice is one too many; half a sentence again is not.
        {{'w', 'e', ' ', 'g', 'o', ' ', 'h', 'o', 'm', 'e', 'w', 'e', ' ', 'g', 'o', ' ', 'h', 'o', 'm', 'e'}, 10},
        {{'a', 'w', 'e', ' ', 'g', 'o', ' ', 'h', 'o', 'm', 'e', 'g', 'o', ' ', 'h', 'o', 'm', 'e'}, -1}};
    for (const auto& loop : loops)
        EXPECT_EQ(WhisperTranscriber::repetitionStart(loop.tokens), loop.start);

    // A sentence said again under later timestamps is said twice all the same: cut after the first, whose
    // closing timestamp stays.
    const int ts = C::timestampBegin;
    const QList<int> sentence{'w', 'e', ' ', 'g', 'o', ' ', 'h', 'o', 'm', 'e'};
    QList<int> twice = QList<int>{ts} + sentence + QList<int>{ts + 10, ts + 10} + sentence + QList<int>{ts + 20};
    w.script = whisperSaying(twice);
    const WhisperWindowDecoding timed = w.window(greedyEnglish(), true);
    EXPECT_TRUE(timed.repetitive);
    EXPECT_EQ(timed.tokens, QList<int>{ts} + sentence + QList<int>{ts + 10});
    // Across a segment's end and into the next, the same.
    twice = QList<int>{ts} + sentence.mid(0, 5) + QList<int>{ts + 4, ts + 4} + sentence.mid(5) + sentence
        + QList<int>{ts + 20};
    w.script = whisperSaying(twice);
    EXPECT_TRUE(w.window(greedyEnglish(), true).repetitive);

    // Said again with a word read otherwise, the tokens differ but eight words in a row come twice.
    const auto said = [](const char* text) {
        QList<int> tokens;
        for (const char* c = text; *c; ++c)
            tokens.append(*c);
        return tokens;
    };
    w.script = whisperSaying(said("we shot book the flight early because prices rise quickly in the summer. we shall "
                                  "work the flight early because prices rise quickly in the summer."));
    EXPECT_TRUE(w.window(greedyEnglish()).repetitive);
    const struct {
        const char* text;
        bool repeats;
    } texts[] = {{"We shot book the flight early because prices rise quickly in the summer. We shall work the "
                  "flight early because prices rise quickly in the summer.",
                     true},
        {"The flight, early because prices rise. Quickly in the summer! The flight early because prices rise quickly "
         "in the summer.",
            true},
        // Seven words again, or a phrase said thrice, are speech.
        {"I said that I would go home. And I said that I would go home now.", false},
        {"Please, please, please come back.", false}};
    for (const auto& t : texts)
        EXPECT_EQ(WhisperTranscriber::repeatsWords(QString::fromUtf8(t.text)), t.repeats) << t.text;
}

// A sentence said to the audio's end and begun again in the quiet after it is kept from the greedy attempt: the
// warmer ones only said it again, or worse, and took seconds. Said again after a segment that closed early, the
// repeat may stand for speech the decoder skipped, and the window is decoded warmer as before; when every attempt
// says it again, the greedy one, the likeliest, is kept.
TEST(WhisperDecodingTest, ASentenceBegunAgainAfterTheAudiosEndIsKeptWithoutWarmerAttempts)
{
    const int ts = C::timestampBegin;
    const QList<int> sentence{'w', 'e', ' ', 'g', 'o', ' ', 'h', 'o', 'm', 'e'};
    WhisperDecodingOptions options = greedyEnglish();
    options.temperatures = {0.0, 0.5, 1.0};
    const struct {
        int closedAt; // the first copy's closing timestamp, in 20 ms steps of a 5 s window (250 steps)
        int attempts;
        double temperature;
    } cases[] = {{240, 1, 0.0}, {205, 1, 0.0}, {100, 3, 0.0}, {180, 3, 0.0}};
    C fiveSeconds;
    fiveSeconds.sourcePositions = 250;
    for (const auto& c : cases) {
        ScriptedWhisper w(fiveSeconds);
        w.script = whisperSaying(
            QList<int>{ts} + sentence + QList<int>{ts + c.closedAt, ts + c.closedAt} + sentence + QList<int>{ts + 250},
            fiveSeconds.vocabularySize());
        w.audio.assign(80000, 0.1f);
        w.base = w.audio.data();
        const WhisperWindowDecoding result = w.transcriber().decodeWindow(w.audio.data(), 80000, 500, true, options, 0);
        EXPECT_TRUE(result.repetitive) << c.closedAt;
        EXPECT_EQ(result.tokens, QList<int>{ts} + sentence + QList<int>{ts + c.closedAt}) << c.closedAt;
        EXPECT_EQ(w.rewinds, c.attempts) << c.closedAt;
        EXPECT_DOUBLE_EQ(result.temperature, c.temperature) << c.closedAt;
    }
}

// A complete sentence with no timestamp after it, and then the window's text again from its start, token for
// token: the decoder starting over where it could have closed the text. It is kept once, closed by the timestamp
// it could have had, from the greedy attempt (warmer ones only said it again); where sound goes on after that
// timestamp, the next window starts there. Every other loop is decoded warmer as before: a phrase said over and
// over, text that does not end a sentence, a copy of a later sentence, a copy over sound that does not rise and
// fall as speech. Windows of 5 s (250 timestamp steps); the closing timestamp the decoder offers is at 3 s.
TEST(WhisperDecodingTest, ASentenceReadAgainFromTheWindowsStartIsKeptOnceClosedWhereItCouldHaveClosed)
{
    C fiveSeconds;
    fiveSeconds.sourcePositions = 250;
    const int vocabulary = fiveSeconds.vocabularySize();
    const int ts = C::timestampBegin;
    const int closing = ts + 150;
    const auto text = [](const char* words) {
        QList<int> tokens;
        for (const char* c = words; *c; ++c)
            tokens.append(quint8(*c));
        return tokens;
    };
    // Says `tokens` in turn, then <|endoftext|>; where the copy would begin (after `copyAt` tokens) it also offers
    // the closing timestamp, less likely than the text.
    const auto saying = [vocabulary, closing](QList<int> tokens, qsizetype copyAt) {
        return [tokens, copyAt, vocabulary, closing](const ScriptStep& step) {
            if (step.sampledFrom < 0)
                return favouring({{C::english, 5}}, vocabulary);
            const qsizetype at = step.sampled().size();
            const int next = at < tokens.size() ? tokens[at] : C::endOfText;
            if (at == copyAt)
                return favouring({{next, 10}, {closing, 5}}, vocabulary);
            return favouring({{next, 10}}, vocabulary);
        };
    };
    // 3 s of sound, then 2 s of quiet: a level that rises and falls as speech does; a steady one does not.
    std::vector<float> speech(80000, 0.0f);
    std::fill(speech.begin(), speech.begin() + 48000, 0.2f);
    const std::vector<float> steady(80000, 0.2f);
    WhisperDecodingOptions options = greedyEnglish();
    options.temperatures = {0.0, 0.5, 1.0};

    const QList<int> sentence = text("we go home now.");
    const QList<int> phrase = text("no. ");
    const struct {
        const char* name;
        QList<int> before; // the text before the copy
        QList<int> copy;
        const std::vector<float>* audio;
        bool keptOnce;
    } cases[] = {
        {"a sentence read again from the start", sentence, sentence, &speech, true},
        {"a sentence in another script", text("\xe6\x88\x91\xe4\xbb\xac\xe5\x9b\x9e\xe5\xae\xb6\xe3\x80\x82"),
            text("\xe6\x88\x91\xe4\xbb\xac\xe5\x9b\x9e\xe5\xae\xb6\xe3\x80\x82"), &speech, true},
        {"text that does not end a sentence", text("we go home now"), text("we go home now"), &speech, false},
        {"a phrase said over and over", phrase + phrase + phrase, phrase + phrase + phrase, &speech, false},
        {"a copy of a later sentence", text("so. ") + sentence, sentence, &speech, false},
        {"a copy over a steady sound", sentence, sentence, &steady, false},
    };
    for (const auto& c : cases) {
        ScriptedWhisper w(fiveSeconds);
        const QList<int> said = QList<int>{ts} + c.before + c.copy + QList<int>{ts + 250};
        w.script = saying(said, 1 + c.before.size());
        w.audio = *c.audio;
        w.base = w.audio.data();
        const WhisperWindowDecoding result = w.transcriber().decodeWindow(w.audio.data(), 80000, 500, true, options, 0);
        if (c.keptOnce) {
            EXPECT_EQ(result.tokens, QList<int>{ts} + c.before + QList<int>{closing}) << c.name;
            EXPECT_EQ(w.rewinds, 1) << c.name << ": no warmer attempt";
            EXPECT_FALSE(result.everyAttemptFailed) << c.name;
            EXPECT_FALSE(result.truncated) << c.name;
        } else {
            EXPECT_EQ(w.rewinds, 3) << c.name << ": every temperature was tried";
        }
    }

    // Over longer audio the next window starts at the closing timestamp, so the words that sound after it are read.
    ScriptedWhisper w(fiveSeconds);
    const qsizetype nextWindow = 48000;
    w.script = [&](const ScriptStep& step) {
        if (step.windowOffset == 0)
            return saying(QList<int>{ts} + sentence + sentence + QList<int>{ts + 250}, 1 + sentence.size())(step);
        if (step.windowOffset == nextWindow)
            return whisperSaying(QList<int>{ts} + text("then we left.") + QList<int>{ts + 100}, vocabulary)(step);
        return whisperSaying({}, vocabulary)(step);
    };
    std::vector<float> longer(128000, 0.0f);
    std::fill(longer.begin(), longer.begin() + 48000, 0.2f);
    std::fill(longer.begin() + 57600, longer.begin() + 120000, 0.2f);
    const WhisperTranscript transcript = w.transcribe(longer, options);
    EXPECT_EQ(transcript.text, QStringLiteral("we go home now. then we left."));
    ASSERT_GE(w.offsets.size(), 2);
    EXPECT_EQ(w.offsets[1], nextWindow);
    EXPECT_DOUBLE_EQ(transcript.temperature, 0.0);
}

TEST(WhisperDecodingTest, TextThatCompressesTooWellOrIsTooUnlikelyIsDecodedAgain)
{
    // A phrase said over and over, counted: never the same twice, so past the loop guard's reach, but not
    // past the compression check.
    QList<int> said;
    for (char i = '0'; i <= '9'; ++i) {
        for (char c : QByteArray("the cat sat on a mat "))
            said.append(quint8(c));
        said.append(i);
    }
    ScriptedWhisper w;
    w.script = whisperSaying(said);
    WhisperDecodingOptions options = greedyEnglish();
    options.temperatures = {0.0, 0.4};
    WhisperWindowDecoding result = w.window(options);
    EXPECT_GT(result.compressionRatio, 2.4);
    EXPECT_EQ(w.rewinds, 2);

    // Unlikely text: the favourite barely ahead of every other token.
    ScriptedWhisper unsure;
    unsure.script = [](const ScriptStep& step) {
        const qsizetype at = step.sampled().size();
        return favouring({{at < 3 ? 'q' + int(at) : C::endOfText, 0.5f}});
    };
    result = unsure.window(options);
    EXPECT_LT(result.averageLogProbability, -1.0);
    EXPECT_EQ(unsure.rewinds, 2);

    // A window that may not use more tokens than it is given stops there.
    ScriptedWhisper endless;
    endless.script = [](const ScriptStep& step) { return favouring({{'A' + int(step.sampled().size() % 26), 10}}); };
    options.temperatures = {0.0};
    options.maxTokensPerWindow = 20;
    result = endless.window(options);
    EXPECT_EQ(result.tokens.size(), 20);
    EXPECT_TRUE(result.truncated);
}

// When every temperature fails, the likeliest attempt is kept, not the last and hottest; text that still loops
// as it stands ranks below text that does not, and a loop the guard cut is judged by the copy it kept.
TEST(WhisperDecodingTest, WhenEveryAttemptFailsTheLikeliestIsKept)
{
    // An attempt's tokens after the first: each of `choices` tokens equally likely, so that what a token costs
    // does not depend on which one sampling took, then the end for certain. The first step's logits come with
    // the start sequence, before any attempt: every attempt begins with the same certain '#'.
    struct Attempt {
        int choices = 1; // 0: the scripted `text` for certain
        QList<int> text{};
    };
    const auto unsure = [](int choices) { return Attempt{choices}; };
    QList<int> loop; // cut by the guard after "#ab"
    for (int i = 0; i < 20; ++i)
        loop << 'a' << 'b';
    QList<int> counted; // past the loop guard, not past the compression check
    for (char i = '0'; i <= '9'; ++i) {
        for (char c : QByteArray("the cat sat on a mat "))
            counted.append(quint8(c));
        counted.append(i);
    }
    constexpr int unsureLength = 9; // '#' and eight unsure tokens
    const struct {
        const char* name;
        QList<Attempt> attempts; // at 0, 0.5 and 1.0
        double keptTemperature;
        qsizetype keptLength;
    } cases[] = {
        {"the greedy attempt likeliest", {unsure(4), unsure(20), unsure(90)}, 0.0, unsureLength},
        {"a warmer one likeliest", {unsure(90), unsure(4), unsure(20)}, 0.5, unsureLength},
        {"a loop cut to likely text", {Attempt{0, loop}, unsure(4), unsure(20)}, 0.0, 3},
        {"likely text that compresses too well", {Attempt{0, counted}, unsure(20), unsure(90)}, 0.5, unsureLength},
    };
    for (const auto& c : cases) {
        ScriptedWhisper w;
        w.script = [&w, &c](const ScriptStep& step) {
            if (step.sampledFrom < 0)
                return favouring({});
            const Attempt& attempt = c.attempts[std::clamp(w.rewinds - 1, 0, int(c.attempts.size()) - 1)];
            const qsizetype at = step.sampled().size();
            std::vector<float> logits(size_t(C().vocabularySize()), whisperTestSuppressed);
            if (at == 0) {
                logits['#'] = 0;
            } else if (attempt.choices == 0) {
                logits[size_t(at - 1 < attempt.text.size() ? attempt.text[at - 1] : C::endOfText)] = 0;
            } else if (at < unsureLength) {
                for (int i = 0; i < attempt.choices; ++i)
                    logits[size_t('!' + i)] = 0;
            } else {
                logits[C::endOfText] = 0;
            }
            return logits;
        };
        WhisperDecodingOptions options = greedyEnglish();
        options.temperatures = {0.0, 0.5, 1.0};
        const WhisperWindowDecoding result = w.window(options);
        EXPECT_EQ(w.rewinds, 3) << c.name << ": every attempt failed";
        EXPECT_DOUBLE_EQ(result.temperature, c.keptTemperature) << c.name;
        EXPECT_EQ(result.tokens.size(), c.keptLength) << c.name;
    }
}

// A decoding stopped from another thread ends with the cancellation at its next decoder step, or before the next
// window's decoder begins, long before its text is complete: ten windows that never end their text.
TEST(WhisperDecodingTest, ADecodingStoppedFromAnotherThreadEndsAtItsNextStepOrWindow)
{
    const struct {
        const char* name;
        int stopWindow; // the window, counted from 1, in which the stop comes
        int stopStep; // its sampled step at which it comes; -1: while the window is encoded
    } cases[] = {{"mid-text", 1, 50}, {"while a later window is encoded", 3, -1}};
    for (const auto& c : cases) {
        ScriptedWhisper w;
        std::atomic<bool> stop = false;
        std::binary_semaphore reached(0);
        std::binary_semaphore stopped(0);
        // The stop is set while the decoding waits here, so that no step can slip in between.
        const auto stopHere = [&] {
            reached.release();
            stopped.acquire();
        };
        std::jthread stopper([&] {
            if (!reached.try_acquire_for(test::hangGuard))
                return; // the decoding never came there: the test fails below
            stop = true;
            stopped.release();
        });
        int windows = 0;
        int steps = 0; // sampled steps, all windows
        int stepsAtStop = -1;
        const auto saying = [&](const ScriptStep& step) {
            if (step.sampledFrom < 0)
                return favouring({});
            ++steps;
            if (windows == c.stopWindow && step.sampled().size() == c.stopStep) {
                stepsAtStop = steps;
                stopHere();
            }
            return favouring({{'a' + int(step.sampled().size() % 26), 20}});
        };
        const WhisperTranscriber transcriber(w.model, [&](const float*, qsizetype, int) {
            ++windows;
            if (windows == c.stopWindow && c.stopStep < 0) {
                stepsAtStop = steps;
                stopHere();
            }
            return std::make_unique<ScriptedWhisperSession>(saying, 0, &w.rewinds, &w.windows.emplace_back());
        });
        WhisperDecodingOptions options = greedyEnglish();
        options.stopRequested = [&stop] { return stop.load(); };
        const std::vector<float> audio(16000 * 10, 0.2f);
        EXPECT_THROW(transcriber.transcribe(audio.data(), qsizetype(audio.size()), options), WhisperDecodingCancelled)
            << c.name;
        EXPECT_EQ(windows, c.stopWindow) << c.name;
        EXPECT_EQ(steps, stepsAtStop) << c.name << ": no decoder step after the stop";
        EXPECT_LT(steps, 10 * options.maxTokensPerWindow) << c.name;
    }
}

TEST(WhisperDecodingTest, SilenceNoiseAndAnnotationsGiveNoText)
{
    ScriptedWhisper w;
    const auto saying = [](const QByteArray& text, float noSpeech, float confidence) {
        return [=](const ScriptStep& step) {
            if (step.fed.size() == 1) // after <|startoftranscript|>
                return favouring({{C::noCaptions, noSpeech}, {C::english, 1}});
            const qsizetype at = step.sampled().size();
            return favouring({{at < text.size() ? quint8(text[at]) : C::endOfText, confidence}});
        };
    };
    WhisperDecodingOptions options = greedyEnglish();
    const struct {
        const char* name;
        WhisperScript script;
        std::vector<float> audio;
        QString text;
    } cases[] = {
        {"digital silence is not decoded", saying("Thank you.", 0, 20), std::vector<float>(32000, 0.0f), ""},
        {"likely no speech, unsure text", saying("Thank you.", 12, 1.5f), std::vector<float>(16000, 0.2f), ""},
        {"likely no speech, sure text", saying("Thank you.", 12, 30), std::vector<float>(16000, 0.2f), "Thank you."},
        {"speech, unsure text", saying("Hi there", 0, 1.5f), std::vector<float>(16000, 0.2f), "Hi there"},
        {"an annotation alone", saying("[BLANK_AUDIO]", 0, 20), std::vector<float>(16000, 0.2f), ""},
        {"music marks alone", saying("(music) * ♪", 0, 20), std::vector<float>(16000, 0.2f), ""},
        {"an annotation with words", saying("(laughs) so true", 0, 20), std::vector<float>(16000, 0.2f),
            "(laughs) so true"},
    };
    for (const auto& c : cases) {
        w.script = c.script;
        EXPECT_EQ(w.transcribe(c.audio, options).text, c.text) << c.name;
    }
    // The model's no-speech does not drop a window whose level rises and falls as words and the gaps between them
    // do (a quarter of a second of sound, then as long of quiet, over a 5 s window), while steady noise as loud
    // stays silent.
    ScriptedWhisper five(C{.sourcePositions = 250});
    five.script = saying("Thank you.", 12, 1.5f);
    std::vector<float> noise(16000 * 5);
    std::vector<float> words(noise.size());
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.35f, 0.35f);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = uniform(random);
        words[i] = (i / 4000) % 2 == 0 ? noise[i] : 0.0f;
    }
    EXPECT_EQ(five.transcribe(noise, options).text, QString());
    EXPECT_EQ(five.transcribe(words, options).text, QStringLiteral("Thank you."));
}

TEST(WhisperDecodingTest, TimedDecodingKeepsTimestampsInOrderPairedAndInsideTheWindow)
{
    ScriptedWhisper w;
    using P = std::pair<int, float>;
    const int ts = C::timestampBegin;
    // Each step the script's favourite breaks a rule; its later choices are what the rules leave.
    const QList<std::vector<float>> steps{
        favouring({P{'a', 20}, P{ts + 40, 19}, P{ts + 3, 10}}), // text first, then a start past 0.1 s
        favouring({P{ts + 9, 20}, P{'a', 10}}), // straight after the first timestamp: text
        favouring({P{'b', 10}}),
        favouring({P{ts + 1, 20}, P{ts + 12, 10}}), // an end before the start
        favouring({P{'c', 20}, P{ts + 12, 10}}), // after the end: a timestamp or the end of text, not text
        favouring({P{ts + 2, 20}, P{'d', 15}, P{ts + 14, 10}}), // a start going back
        favouring({P{ts + 45, 10}}),
        favouring({P{ts + 50, 10}}), // the window's last timestamp
        favouring({P{C::endOfText, 10}}),
    };
    w.script = [&](const ScriptStep& step) {
        if (step.sampledFrom < 0)
            return favouring({});
        return steps.value(step.sampled().size(), favouring({P{C::endOfText, 10}}));
    };
    const WhisperWindowDecoding result = w.window(greedyEnglish(), true);
    EXPECT_EQ(w.lastFed.mid(0, 3), (QList<int>{C::startOfTranscript, C::english, C::transcribe}));
    EXPECT_EQ(result.tokens, (QList<int>{ts + 3, 'a', 'b', ts + 12, ts + 12, 'd', ts + 45, ts + 50}));
}

TEST(WhisperDecodingTest, LongAudioIsReadWindowByWindowSeekingToTheLastTimestamp)
{
    ScriptedWhisper w;
    const int ts = C::timestampBegin;
    // 2.5 s of sound in windows of 1 s. The first window ends on a pair of timestamps at 0.6 s, so the next
    // starts there; the others end on a single timestamp (one segment from the window's start) and move a
    // whole window on.
    w.script = [&](const ScriptStep& step) {
        if (step.sampledFrom < 0)
            return favouring({{C::english, 3}});
        static const QList<int> first{ts, 'o', 'n', 'e', ts + 20, ts + 20, 't', 'w', 'o', ts + 30, ts + 30};
        static const QList<int> later{ts + 5, 'm', 'o', 'r', 'e', ts + 40};
        const QList<int>& tokens = step.windowOffset == 0 ? first : later;
        const qsizetype at = step.sampled().size();
        return favouring({{at < tokens.size() ? tokens[at] : C::endOfText, 10}});
    };
    std::vector<float> audio(40000, 0.2f);
    WhisperDecodingOptions options = greedyEnglish();
    const WhisperTranscript transcript = w.transcribe(audio, options);
    EXPECT_EQ(w.offsets, (QList<qsizetype>{0, 9600, 25600}));
    const QList<WhisperSegment> expected{{0.0, 0.4, "one", {'o', 'n', 'e'}}, {0.4, 0.6, "two", {'t', 'w', 'o'}},
        {0.6, 1.4, "more", {'m', 'o', 'r', 'e'}}, {1.6, 2.4, "more", {'m', 'o', 'r', 'e'}}};
    ASSERT_EQ(transcript.segments.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(transcript.segments[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(transcript.segments[i].end, expected[i].end, 1e-9) << i;
        EXPECT_EQ(transcript.segments[i].text, expected[i].text);
    }
    EXPECT_EQ(transcript.text, QStringLiteral("one two more more"));
    EXPECT_EQ(transcript.language, QStringLiteral("en"));
}

TEST(WhisperDecodingTest, WindowsFollowShortAudioWithAFloorAndRoomAfterItAndLongerAudioGetsTheWholeWindow)
{
    WhisperDecodingOptions options;
    const struct {
        qsizetype samples;
        double floor;
        double room;
        int full;
        int frames;
    } cases[] = {{16000 * 3, 10, 1, 3000, 1000}, {16000 * 40, 10, 1, 3000, 3000}, {16000 * 3, 30, 1, 3000, 3000},
        {16000 * 3, 10, 1, 100, 100},
        // Audio that would reach the floor's end, or run past it, keeps a second of room after it.
        {16000 * 9 + 8000, 10, 1, 3000, 1050}, {16000 * 12 + 5, 10, 1, 3000, 1302}, {16000 * 3, 0, 1, 3000, 400},
        {100, 0, 1, 3000, 102},
        // Without room a window may end with the audio.
        {16000 * 12 + 5, 10, 0, 3000, 1202}, {100, 0, 0, 3000, 2},
        // What does not fit in 15 s with its room gets the whole window, whatever the floor.
        {16000 * 14, 10, 1, 3000, 1500}, {16000 * 14 + 200, 10, 1, 3000, 3000}, {16000 * 15, 10, 0, 3000, 1500},
        {16000 * 15 + 200, 10, 0, 3000, 3000}, {16000 * 17, 0, 1, 3000, 3000}};
    for (const auto& c : cases) {
        options.minimumWindowSeconds = c.floor;
        options.shortenedWindowRoomSeconds = c.room;
        EXPECT_EQ(WhisperTranscriber::windowFrames(c.samples, options, c.full), c.frames)
            << c.samples << " samples, room " << c.room;
    }
}

TEST(WhisperDecodingTest, SamplingAboveZeroIsSeededAndRepeatable)
{
    const auto sampledWith = [](quint64 seed) {
        ScriptedWhisper w;
        w.script = [](const ScriptStep& step) {
            if (step.sampledFrom < 0)
                return favouring({});
            if (step.sampled().size() >= 12)
                return favouring({{C::endOfText, 30}});
            return favouring({{'a', 3}, {'b', 3}, {'c', 3}, {'d', 3}});
        };
        WhisperDecodingOptions options = greedyEnglish();
        options.temperatures = {1.0};
        options.seed = seed;
        return w.window(options).tokens;
    };
    EXPECT_EQ(sampledWith(1), sampledWith(1));
    EXPECT_NE(sampledWith(1), sampledWith(2));
}

// A window's text that ends before its audio does: what sounds on is read again from the last closed segment (in
// a window read once for a caller that cuts at pauses, and in long audio after a single closing timestamp), quiet
// after it is not, text left unclosed at the end of a window read once is kept (and text after a lone opening
// timestamp is never read again from there, nor lost when the reading on from its last closed segment gives
// nothing), and speech that goes on as loud
// as the speech kept is kept even when it reads unlikely. Windows of 5 s here.
TEST(WhisperDecodingTest, AWindowWhoseTextEndsBeforeItsSoundDoesIsReadOnFromItsLastTimestamp)
{
    C checkpoint;
    checkpoint.sourcePositions = 250;
    const int vocabulary = checkpoint.vocabularySize();
    const int ts = C::timestampBegin;
    const auto text = [](const char* words) {
        QList<int> tokens;
        for (const char* c = words; *c; ++c)
            tokens.append(quint8(*c));
        return tokens;
    };
    // The tokens each window says, by its first sample; `unsure` windows read their text at about -1.7 a token,
    // with a no-speech probability of about 0.3.
    struct Window {
        qsizetype offset;
        QList<int> tokens;
        bool unsure = false;
    };
    const auto sound = [](double loudSeconds, double totalSeconds, float quiet) {
        std::vector<float> audio(size_t(totalSeconds * 16000), quiet);
        std::fill(audio.begin(), audio.begin() + qsizetype(loudSeconds * 16000), 0.2f);
        return audio;
    };
    const QList<int> oneClosedAt2s = QList<int>{ts} + text("one") + QList<int>{ts + 100, ts + 100};
    const struct {
        const char* name;
        std::vector<float> audio;
        bool singleWindow;
        QList<Window> windows;
        QList<qsizetype> offsets;
        QString text;
    } cases[] = {
        {"read once, the sound going on after the text", sound(4.5, 4.5, 0), true,
            {{0, oneClosedAt2s}, {32000, QList<int>{ts} + text("two") + QList<int>{ts + 100}}}, {0, 32000}, "one two"},
        {"read once, the reading on closing early too", sound(4.5, 4.5, 0), true,
            {{0, oneClosedAt2s}, {32000, QList<int>{ts} + text("two") + QList<int>{ts + 50}},
                {48000, QList<int>{ts} + text("three") + QList<int>{ts + 50}}},
            {0, 32000, 48000}, "one two three"},
        {"read once, the reading on giving nothing", sound(4.5, 4.5, 0), true,
            {{0, QList<int>{ts} + text("one") + QList<int>{ts + 100, ts + 100} + text("two")}}, {0, 32000}, "one two"},
        {"read once, quiet after the text", sound(2.0, 4.5, 0.002f), true, {{0, oneClosedAt2s}}, {0}, "one"},
        {"long audio closed by a single timestamp", sound(7, 7, 0), false,
            {{0, QList<int>{ts} + text("one") + QList<int>{ts + 100}},
                {32000, QList<int>{ts} + text("more") + QList<int>{ts + 250}}},
            {0, 32000}, "one more"},
        {"read once, text left unclosed before quiet", sound(1.5, 4.5, 0.002f), true,
            {{0, QList<int>{ts} + text("one") + QList<int>{ts + 50, ts + 50} + text("two")}}, {0}, "one two"},
        // A lone timestamp that opens the text closes nothing: read again from there, the text came twice.
        {"read once, text opened at 0.1 s and never closed", sound(4.5, 4.5, 0), true,
            {{0, QList<int>{ts + 5} + text("one")}, {1600, QList<int>{ts} + text("one") + QList<int>{ts + 100}}}, {0},
            "one"},
        {"read once, the speech going on reads unlikely", sound(4.5, 4.5, 0), true,
            {{0, oneClosedAt2s}, {32000, QList<int>{ts} + text("goes on speaking") + QList<int>{ts + 100}, true}},
            {0, 32000}, "one goes on speaking"},
    };
    for (const auto& c : cases) {
        ScriptedWhisper w(checkpoint);
        w.script = [&](const ScriptStep& step) {
            const auto window = std::find_if(c.windows.cbegin(), c.windows.cend(),
                [&](const Window& said) { return said.offset == step.windowOffset; });
            const bool unsure = window != c.windows.cend() && window->unsure;
            if (step.sampledFrom < 0)
                return favouring({{C::english, 5}, {C::noCaptions, unsure ? 5.4f : 0.0f}}, vocabulary);
            const qsizetype at = step.sampled().size();
            const QList<int> tokens = window == c.windows.cend() ? QList<int>() : window->tokens;
            const int next = at < tokens.size() ? tokens[at] : C::endOfText;
            if (unsure && next < C::endOfText) // as likely as three other letters
                return favouring({{next, 6.01f}, {'x', 6}, {'y', 6}, {'z', 6}}, vocabulary);
            return favouring({{next, 10}}, vocabulary);
        };
        WhisperDecodingOptions options = greedyEnglish();
        options.timestamps = true;
        options.singleWindow = c.singleWindow;
        const WhisperTranscript transcript = w.transcribe(c.audio, options);
        EXPECT_EQ(w.offsets, c.offsets) << c.name;
        EXPECT_EQ(transcript.text, c.text) << c.name;
    }
}

namespace {

// A segment's tokens: its start timestamp (in 0.02 s steps), its words a byte each, its end timestamp.
QList<int> whisperTimedSaying(int from, const char* words, int to)
{
    QList<int> tokens{C::timestampBegin + from};
    for (const char* c = words; *c; ++c)
        tokens.append(quint8(*c));
    tokens.append(C::timestampBegin + to);
    return tokens;
}

// Speech (a loud tone) over the first `seconds` of 4 s of `quiet`.
std::vector<float> whisperSpeechThenQuiet(double seconds, float quiet)
{
    std::vector<float> audio(64000, quiet);
    for (qsizetype i = 0; i < qsizetype(seconds * 16000); ++i)
        audio[size_t(i)] = 0.2f * float(std::sin(double(i) * 0.2));
    return audio;
}

// The text of the audio read once with timestamps by a decoder that says `tokens`, in a 5 s window.
QString whisperTimedText(const QList<int>& tokens, std::vector<float> audio)
{
    C checkpoint;
    checkpoint.sourcePositions = 250;
    const int vocabulary = checkpoint.vocabularySize();
    ScriptedWhisper w(checkpoint);
    w.script = [&](const ScriptStep& step) {
        if (step.sampledFrom < 0)
            return favouring({{C::english, 5}}, vocabulary);
        const qsizetype at = step.sampled().size();
        return favouring({{at < tokens.size() ? tokens[at] : C::endOfText, 10}}, vocabulary);
    };
    WhisperDecodingOptions options = greedyEnglish();
    options.timestamps = true;
    options.singleWindow = true;
    return w.transcribe(std::move(audio), options).text;
}

// Speech over the first `speech` seconds of 4 s, the rest at `quiet`; the decoder says `tokens`.
struct WhisperTimedCase {
    const char* name;
    double speech;
    float quiet;
    QList<int> tokens;
    QString text;
};

template <size_t n>
void expectWhisperTimedTexts(const WhisperTimedCase (&cases)[n])
{
    for (const auto& c : cases)
        EXPECT_EQ(whisperTimedText(c.tokens, whisperSpeechThenQuiet(c.speech, c.quiet)), c.text) << c.name;
}

} // namespace

// A segment timed wholly over the quiet after the speech (digital silence or a faint room) is the model going on
// after it, and gives no text; one whose times reach into the speech is kept.
TEST(WhisperDecodingTest, ASentenceTimedOverTheQuietAfterTheSpeechIsDropped)
{
    const auto saying = whisperTimedSaying;
    const WhisperTimedCase cases[] = {
        {"after a second of digital silence", 2.0, 0,
            saying(0, "young man.", 100) + saying(150, "Was it a good man?", 190), "young man."},
        {"after a second of faint room tone", 2.0, 0.003f,
            saying(0, "young man.", 100) + saying(150, "Was it a good man?", 190), "young man."},
        {"reaching into the speech", 2.0, 0.003f, saying(0, "young", 80) + saying(80, "man.", 150), "young man."},
    };
    expectWhisperTimedTexts(cases);
}

// Text after which nothing sounds is the model going on after the speech when its words come far too fast for
// anyone to say them ("CHAPTER XXI." squeezed into 0.1 s over the end of "man.") or its own times hold no speech;
// a real last word the decoder timed short is kept.
TEST(WhisperDecodingTest, TheLastTextTooFastForSpeechOrOverItsQuietIsDropped)
{
    const auto saying = whisperTimedSaying;
    const float room = 0.003f;
    const QList<int> youngMan = saying(0, "young man.", 100);
    const WhisperTimedCase cases[] = {
        {"two words in 0.1 s at the speech's end", 2.0, room, youngMan + saying(100, "CHAPTER XXI.", 105),
            "young man."},
        {"two words in 0.1 s over the speech's last frames", 2.05, room, youngMan + saying(100, "CHAPTER XXI.", 105),
            "young man."},
        {"a word timed over the quiet just after the speech", 2.0, room, youngMan + saying(101, "And", 110),
            "young man."},
        {"a short last word over the speech", 2.2, room, youngMan + saying(100, "Yes.", 105), "young man. Yes."},
        {"a last word timed at one step over the speech", 2.2, room, youngMan + saying(104, "Yes.", 105),
            "young man. Yes."},
        {"two quick words with the speech going on after them", 3.0, room, youngMan + saying(100, "Yes, sir.", 105),
            "young man. Yes, sir."},
        {"a word timed short over the speech's end", 2.0, room, saying(0, "young", 90) + saying(94, "man.", 98),
            "young man."},
    };
    expectWhisperTimedTexts(cases);
}
