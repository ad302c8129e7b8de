#pragma once

#include "Error.h"
#include "WhisperModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

namespace orvix {

// What the first step heard of the language over stretches of one speech: each stretch's probabilities over the
// languages, weighed by how long it sounds, so that a language is chosen on all of what was said rather than on
// one stretch. A short stretch's first step is often sure of a wrong language where the others hear another.
struct WhisperLanguageEvidence {
    QHash<QString, double> weights; // each language's probability times the seconds it was heard over
    double seconds = 0;
    void add(const QList<std::pair<QString, double>>& probabilities, double soundingSeconds);
    void add(const WhisperLanguageEvidence& other);
    bool isEmpty() const { return seconds <= 0; }
    // The pooled probabilities with one more stretch's, likeliest first.
    QList<std::pair<QString, double>> pooledWith(
        const QList<std::pair<QString, double>>& probabilities, double soundingSeconds) const;
    bool operator==(const WhisperLanguageEvidence&) const = default;
};

struct WhisperDecodingOptions {
    // A fixed language ("en"); none to detect it on the first window.
    std::optional<QString> language{};
    // The languages detection prefers; empty for every one the model knows. They never overrule what the model
    // hears clearly: a language outside them that the first step gives at least `outsideLanguageProbability`
    // (over the languages alone) is taken, as decoding speech in another language translates it. Over espeak-ng's
    // speech in six languages, tiny and base gave English sentences at most 0.63 for another language and a foreign
    // sentence at most 0.71 for a wrong one, while clear French, German and Spanish came at 0.94–0.98. Unless its
    // reading is in another script than the best allowed language's and no likelier as a whole
    // (`whisperLikelihoodAdvantage`): base heard espeak-ng French as Thai at 0.85 and 0.95.
    QStringList allowedLanguages{};
    double outsideLanguageProbability = 0.8;
    // Below that bound, the window is read greedily under the likeliest allowed language and under at most this
    // many outside languages the first step ranks above it: whisper-tiny placed espeak-ng's Spanish under
    // Hungarian, Thai or Latin first, and Spanish second or third.
    int outsideLanguageCandidates = 3;
    // The outside languages are weighed by their reading's average log-probability per token plus this times the
    // log of the first step's probability for them, and the best is taken over the allowed language when its
    // reading is likelier than the allowed one's. Readings alone wrote whisper-base's espeak-ng Spanish heard at
    // 0.74 and 0.76 as Italian and Japanese, read likelier by 0.18 and 0.22 a token; the first step's log-odds
    // there were 1.5 and 2.1.
    double heardLanguageWeight = 0.2;
    // The user's languages (or the desktop's and English) say what they speak: the outside languages the first
    // step ranks above the likeliest allowed one, but below `outsideLanguageProbability`, are read only when their
    // pooled probabilities come to at least this many times the allowed one's, and one is taken only when its
    // reading is likelier than the best allowed one's by more than `outsideReadingMargin` a token, the allowed
    // one held this many times likelier than the first step heard it where the outside one was heard likelier
    // than all others together (`heardLanguageWeight`). Otherwise the text is the allowed language's (marked unsure
    // when it reads unlikely), as a reading of a few tokens is a weak judge: whisper-base heard espeak-ng French
    // under Norwegian Nynorsk at 0.24 against French's 0.18, and read it likelier in garbled words of that language.
    // A margin of 0.1 wrote more of whisper-tiny's French and Spanish, heard unsurely on an English desktop, as
    // English ("Nous allons nous promener dans le parc." as "No, no, no, no, no park.").
    double outsideLanguageOdds = 2.0;
    double outsideReadingMargin = 0.0;
    // An allowed language wins such a comparison without doubt only with a reading at least this likely (average
    // log-probability per token); below it the text may be a translation, and the decoding says so.
    double sureReadingLogProbability = -0.7;
    // A first step that puts an allowed language first, but under this, is read greedily under it too, and a
    // reading under `sureReadingLogProbability` marks the decoding unsure with no outside language to name:
    // whisper-base put English first for espeak-ng's French and Italian (0.52 and 0.18) and wrote garbled English
    // (-0.87 and -1.14 a token), where English speech it gave English under 0.6 read at -0.45 or better (tiny
    // -0.34). Readings under the outside languages do not help there: they came out less likely still, and for
    // English speech Norwegian or Latin readings of the same English words often came out likelier.
    double unsureAllowedLanguageProbability = 0.6;
    // A reading whose words mix languages in a sentence, or are another language's than the one it was read under
    // (`whisperTextLanguage`), never wins; the outside candidates are weighed by `heardLanguageWeight` and need
    // `outsideLanguageOdds` and `outsideReadingMargin`; readings in different scripts are weighed whole; a clearly
    // heard outside language is read against the allowed ones when its reading is in another script; several
    // allowed languages are each read; and a detected window whose words are another language's is marked as
    // written in it. Off only to compare with the readings' likelihood alone.
    bool readingsInTheirOwnWords = true;
    // Where the chosen allowed language reads under `sureReadingLogProbability` (or not in its own words) and no
    // outside language heard won, the window is read under each language whose words the text check knows
    // (`whisperWordedLanguages`) and was not read already; the likeliest reading that leans to its own language's
    // words (`whisperTextLeaning`) and is likelier than the allowed one's is taken. The first step places some
    // speech badly: whisper-base heard espeak-ng French as Thai, Khmer or Romanian, French tenth or lower, and
    // wrote it as garbled English (-1.0 to -1.75 a token) where its French reading was likelier. Off only to
    // compare with detection without them.
    bool wordedOutsideReadings = true;
    // Detection only: what earlier stretches of the same speech heard. The window's first step is pooled with it,
    // weighed by the seconds each sounds, before the language is chosen.
    WhisperLanguageEvidence heardBefore{};
    // Into English rather than in the language spoken; only when asked for.
    bool translate = false;
    // Segments with times even for audio of one window (longer audio is always timed, to seek by).
    bool timestamps = false;
    // Audio of one window is decoded once, timed or not, without seeking on from its last timestamp: for a
    // caller that cuts the audio at pauses itself, where a second window over the tail would say it again.
    bool singleWindow = false;
    // A window whose text ends before its sound does (below) is read on from its last closed segment. Off for a
    // decoding made only for its first window's tokens (a draft), which another window would not change.
    bool readOnAfterTheText = true;
    // Words to expect (names, terms), given to the decoder after <|startofprev|>.
    QString prompt{};
    int maxTokensPerWindow = 224;
    // The encoder's window follows the audio's length, but is never shorter than this (30 s or more: always
    // the full window the models were trained on). Below 15 s whisper-tiny repeats short utterances or invents
    // words after them; at 15 s tiny and base make the same words on the LibriVox utterances as over 30 s.
    double minimumWindowSeconds = 15.0;
    // A shortened window keeps this much room after the audio: speech that runs to the window's end is never
    // heard to end, and the model says it over again (base.en over 9.6 to 11.7 s of speech in windows of 10 to
    // 11.7 s: the text twice, then every warmer attempt, 2 to 12 s a window).
    double shortenedWindowRoomSeconds = 1.0;
    // Audio that does not fit in this with its room is read over the full window, however short the floor.
    double maximumShortenedWindowSeconds = 15.0;
    double noSpeechThreshold = 0.6;
    // A window whose text stays unlikely at every temperature gives none when its no-speech probability is
    // above this: noise decoded ever warmer turns into invented words.
    double unlikelyTextNoSpeechThreshold = 0.2;
    double logProbabilityThreshold = -1.0;
    double compressionRatioThreshold = 2.4;
    // Tried in turn while a window's text fails the checks; sampling above zero is seeded.
    QList<double> temperatures{0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    quint64 seed = 0;
    // A window whose loudest sample stays below this is silence and is not decoded.
    float silencePeak = 1e-3f;
    // The tokens an earlier decoding of this audio's start fed its first window (`WhisperTranscript::draft`):
    // as long as this decoding feeds the same ones they are checked in one decoder pass, not one step each, and
    // the first it feeds otherwise is decoded as usual. Only time changes: the logits, and so the text, are the
    // same bits as without it.
    QList<int> draft{};
    // A warmer attempt, after one that failed the checks, takes the attempt before it as a draft, a few tokens at a
    // time while it agrees (sampled text soon reads otherwise, and a pass past that would be wasted): the same bits
    // again, only fewer decoder runs. Off only to compare with step by step.
    bool draftWarmerAttempts = true;
    // Asked on the decoding's thread before each decoder step, each window and each of the model's encoder
    // layers: once it answers true, the decoding ends with WhisperDecodingCancelled. It is asked for every
    // token, so it reads a flag another thread sets rather than doing work.
    std::function<bool()> stopRequested{};
};

// A decoding stopped because its `stopRequested` asked: no text, and no fault of the model's.
class WhisperDecodingCancelled : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("The recognition was stopped."); }
};

// A reading of some audio, to weigh against another reading of the same audio: its text, its average
// log-probability a token, and how many tokens that is over (the text's and the end's).
struct WhisperReadingLikelihood {
    QString text;
    double averageLogProbability = 0;
    int tokens = 0;
};

// How much likelier a token reading `a` is than `b` (less than zero: less likely). Between texts in one script,
// their averages a token. Across scripts a token is not the same share of the text: the byte-level vocabulary
// writes most Latin words in a token or two and Thai, Japanese or Chinese about a character a token, each one
// near certain after the one before, so a garbled reading in such a script averages far likelier a token than the
// same audio's transcription in words. Its whole likelihood does not: across scripts the two readings' summed
// log-probabilities are set against each other, over the shorter reading's tokens.
double whisperLikelihoodAdvantage(const WhisperReadingLikelihood& a, const WhisperReadingLikelihood& b);

struct WhisperTranscript;
// A transcript's text and likelihood as a reading (its windows' average, over their tokens and ends).
WhisperReadingLikelihood whisperTranscriptLikelihood(const WhisperTranscript& transcript);

struct WhisperSegment {
    double start = 0; // seconds from the start of the audio
    double end = 0;
    QString text;
    QList<int> tokens;
    bool operator==(const WhisperSegment&) const = default;
};

// Where a decoding's time went, for the log and the release's measurements.
struct WhisperDecodingTimes {
    double frontEndSeconds = 0;
    double encoderSeconds = 0;
    double decoderStartSeconds = 0; // the window's cross-attention keys and values
    double draftPassSeconds = 0; // passes over a draft
    double stepSeconds = 0; // the decoder's one-token steps
    // The windows' whole decodings: what the parts above leave of it is the sampling, its rules and checks.
    double windowSeconds = 0;
    int steps = 0;
    // Greedy readings of a window under a language its first step was unsure of, and their time (their steps and
    // sampling, counted in the two above as well).
    int languageReadings = 0;
    double languageReadingSeconds = 0;
    int windowFrames = 0; // the last window's encoder frames (100 a second)
    void add(const WhisperDecodingTimes& other);
};

// One window's decoding.
struct WhisperWindowDecoding {
    QList<int> tokens; // sampled, without the start sequence or <|endoftext|>
    QList<int> prefix; // the start sequence fed before them: the prompt, start, language, task
    int draftTokensTaken = 0; // tokens fed that the draft's pass had already decoded
    int decoderPasses = 0; // times the decoder ran: steps of one token and passes over a draft
    WhisperDecodingTimes times;
    QString language;
    // Detection only: the likeliest of every language the model knows, and its probability at the first step.
    QString heardLanguage;
    double heardLanguageProbability = 0;
    // The first step's probability of each language the model knows (over the languages alone), likeliest first;
    // for a fixed language too, as the same step gives it. When detecting after earlier stretches
    // (`WhisperDecodingOptions::heardBefore`), pooled with them: what the choice was made on.
    QList<std::pair<QString, double>> languageProbabilities;
    // The window's own first step over the languages, and how long its audio sounds (10 ms frames within 20 dB of
    // its loudest): its share of the evidence for later stretches.
    QList<std::pair<QString, double>> ownLanguageProbabilities;
    double soundingSeconds = 0;
    // The first step heard `heardLanguage`, outside the allowed languages but below the bound, and the readings
    // did not settle it for an allowed one: `language` is an outside one the model read likelier, or an allowed
    // one whose text may be a translation. Or it put the allowed `language` first but unsurely and its reading
    // was unlikely (`heardLanguage` is then that allowed one): the speech may be in a language outside them.
    bool languageUnsure = false;
    double averageLogProbability = 0;
    double noSpeechProbability = 0;
    // The window's level rises and falls as speech does: a second or more within 20 dB of its loudest and half a
    // second or more 30 dB under it. Such a window is never dropped as silent on its no-speech probability.
    bool soundsLikeSpeech = false;
    double compressionRatio = 0;
    double temperature = 0;
    bool repetitive = false;
    bool truncated = false;
    // Every temperature left the text below the log-probability threshold.
    bool unlikely = false;
    // Every temperature failed one check or another: the text is the likeliest attempt, not a sure one.
    bool everyAttemptFailed = false;
    // The last temperature the options gave failed a check over sound that is not silence: a longer list of
    // temperatures would have tried another attempt.
    bool temperaturesRanOut = false;
};

struct WhisperTranscript {
    QString text;
    QString language;
    // The first window's language was chosen without confidence (WhisperWindowDecoding::languageUnsure), and the
    // language its first step heard.
    bool languageUnsure = false;
    QString heardLanguage;
    // The first window's first step over the languages (WhisperWindowDecoding::languageProbabilities).
    QList<std::pair<QString, double>> languageProbabilities;
    // What the first steps of the windows decoded heard, each weighed by how long it sounds.
    WhisperLanguageEvidence heard;
    QList<WhisperSegment> segments;
    double averageLogProbability = 0; // over the windows kept
    int decodedTokens = 0;
    int windows = 0; // decoded, kept or not
    // The highest temperature a kept window's text was sampled at: text sampled warm is less sure, and
    // earlier text that carries on into a prompt had better be sure.
    double temperature = 0;
    // Some kept window's text failed the checks at every temperature: no surer than text sampled warm.
    bool unsure = false;
    // The first window's start sequence and sampled tokens, a draft for decoding this audio again once it has
    // grown (`WhisperDecodingOptions::draft`).
    QList<int> draft;
    int draftTokensTaken = 0; // over every window
    int decoderPasses = 0;
    WhisperDecodingTimes times; // over every window
    // Where the options may have cut this decoding short: some window's text failed its checks with no warmer
    // temperature left to try, or sound after a window's text was not read on (`readOnAfterTheText` off). With
    // neither, the same audio decoded with more temperatures and the reading on reads the same.
    bool temperaturesRanOut = false;
    bool readingOnLeftOut = false;
};

// The decoder over one window's encoding: tokens fed one at a time, the logits of what follows.
class WhisperDecoderSession {
public:
    virtual ~WhisperDecoderSession() = default;
    virtual void step(int token) = 0;
    virtual const std::vector<float>& logits() const = 0;
    virtual int length() const = 0;
    virtual void rewind(int length) = 0;
    // Tokens expected from the start (`WhisperDecodingOptions::draft`); a session may decode them ahead in one
    // pass, as long as what it is fed agrees. The logits never differ for it. With `passLength`, a pass decodes at
    // most that many tokens, and another follows while the tokens fed keep agreeing. The logits after the first
    // `unreadLogits` tokens (a prompt's) are never asked for, and a pass need not compute them.
    virtual void setDraft(const QList<int>& /*tokens*/, int /*passLength*/ = 0, int /*unreadLogits*/ = 0) { }
    // How many tokens fed came from such a pass, and how many times the decoder ran (a step or a pass).
    virtual int draftTokensTaken() const { return 0; }
    virtual int decoderPasses() const { return 0; }
    // The decoder's time in draft passes and in one-token steps.
    virtual void addTimes(WhisperDecodingTimes& /*times*/) const { }
};

// Recognition with a loaded Whisper model: windows of up to 30 s (the model's whole window), each decoded greedily from
// the start sequence with the checkpoint's suppression rules (and the timestamp rules when timed), checked for silence,
// repetition and implausible text, and decoded again at rising temperatures when the checks fail. Safe to
// use from several threads at once: each call keeps its own decoder state.
class WhisperTranscriber {
public:
    // Encodes a window (`count` samples into `frameCount` frames) and opens its decoder.
    using WindowOpener
        = std::function<std::unique_ptr<WhisperDecoderSession>(const float* samples, qsizetype count, int frameCount)>;

    explicit WhisperTranscriber(std::shared_ptr<const WhisperModel> model);
    // With windows opened otherwise (the model giving its rules and tokenizer only): for tests of decoding.
    WhisperTranscriber(std::shared_ptr<const WhisperModel> model, WindowOpener opener);

    const WhisperModel& model() const { return *m_model; }

    // 16 kHz mono samples, heard as `onDeviceSample` reads them (clipped to [-1, 1], silence where not finite);
    // throws WhisperModelError, or WhisperDecodingCancelled when the options' `stopRequested` asks.
    WhisperTranscript transcribe(const float* samples, qsizetype count, const WhisperDecodingOptions& options) const;
    WhisperTranscript transcribe(const QList<float>& samples, const WhisperDecodingOptions& options) const
    {
        return transcribe(samples.constData(), samples.size(), options);
    }

    // A decoding's buffers (the decoder's state, a pass's logits), kept from one window to the next and, held by a
    // caller that decodes again and again on one thread, from one decoding to the next: each would otherwise
    // allocate and touch megabytes afresh before its first token. What they held never reaches another decoding.
    struct WindowBuffers;
    struct WindowBuffersDeleter {
        void operator()(WindowBuffers* buffers) const;
    };
    using KeptBuffers = std::unique_ptr<WindowBuffers, WindowBuffersDeleter>;
    static KeptBuffers keepBuffers();
    // As above, with buffers the caller keeps; one decoding at a time on them.
    WhisperTranscript transcribe(
        const float* samples, qsizetype count, const WhisperDecodingOptions& options, WindowBuffers& buffers) const;

    // One window of `frameCount` 10 ms frames (even, at most the model's whole window) over the samples, its
    // timestamps no later than the samples' end; `language` fixed or
    // detected as the options say.
    WhisperWindowDecoding decodeWindow(const float* samples, qsizetype count, int frameCount, bool timestamps,
        const WhisperDecodingOptions& options, quint64 windowIndex) const;

    // The encoder frames a window over `count` samples takes under the options, for a model whose whole
    // window is `fullFrames`.
    static int windowFrames(qsizetype count, const WhisperDecodingOptions& options, int fullFrames);
    // UTF-8 length over its zlib-compressed length: high for text that repeats itself.
    static double compressionRatio(const QString& text);
    // Where a run of one repeated pattern begins at the end of the tokens (the pattern's first copy is kept),
    // or -1 when they do not end in such a run: a short pattern many times over, or a long one (a whole
    // sentence) twice.
    static qsizetype repetitionStart(const QList<int>& tokens);
    // Whether the text says a run of eight words twice (in lower case, punctuation aside): a sentence said
    // again with a word or two read differently, which the tokens do not show.
    static bool repeatsWords(const QString& text);
    // Whether a segment's text is nothing but annotations such as "[BLANK_AUDIO]" or "(music)".
    static bool isOnlyAnnotation(const QString& text);

private:
    WhisperWindowDecoding decodeWindow(const float* samples, qsizetype count, int frameCount, bool timestamps,
        const WhisperDecodingOptions& options, quint64 windowIndex, WindowBuffers& buffers) const;

    std::shared_ptr<const WhisperModel> m_model;
    WindowOpener m_opener; // none for the model's own encoder and decoder
};

} // namespace orvix
