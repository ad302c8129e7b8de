#include "WhisperTranscriber.h"

#include "WhisperTextLanguage.h"

#include "kernels/AttentionKernels.h"
#include "local/OnDeviceSample.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace orvix {

namespace {

constexpr float whisperSuppressed = -std::numeric_limits<float>::infinity();
constexpr int whisperFramesPerTimestamp = 2; // a timestamp step is 20 ms, two 10 ms frames
// A segment that closes this close to the audio's end (1 s, in timestamp steps) closes its speech.
constexpr int whisperEndTimestampSteps = 50;
// A warmer attempt's pass over the attempt before it: 8 tokens cost about a third of 8 steps, and sampled text that
// reads otherwise within them wastes little.
constexpr int whisperWarmerAttemptPassLength = 8;

void throwIfWhisperStopRequested(const WhisperDecodingOptions& options)
{
    if (options.stopRequested && options.stopRequested())
        throw WhisperDecodingCancelled();
}

double whisperLogSumExp(const std::vector<float>& logits, int begin, int end)
{
    return kernels::logSumExp(logits.data() + begin, std::max(0, end - begin));
}

// The rules of timed decoding: timestamps come in pairs that never go back, the first token is one (no later
// than 1 s in), none lies beyond the window, and text gives way when the timestamps together are likelier.
void applyWhisperTimestampRules(
    std::vector<float>& logits, const QList<int>& sampled, const WhisperGenerationRules& r, int maxTimestampIndex)
{
    const int begin = r.timestampBeginToken;
    const int vocabulary = int(logits.size());
    logits[r.noTimestampsToken] = whisperSuppressed;
    const qsizetype n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= begin;
    const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= begin;
    if (lastWasTimestamp) {
        if (penultimateWasTimestamp) {
            for (int t = begin; t < vocabulary; ++t)
                logits[t] = whisperSuppressed;
        } else {
            for (int t = 0; t < r.endOfTextToken; ++t)
                logits[t] = whisperSuppressed;
        }
    }
    int lastTimestamp = -1;
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (sampled[i] >= begin) {
            lastTimestamp = sampled[i];
            break;
        }
    }
    if (lastTimestamp >= 0) {
        const int floor = lastWasTimestamp && !penultimateWasTimestamp ? lastTimestamp : lastTimestamp + 1;
        for (int t = begin; t < std::min(floor, vocabulary); ++t)
            logits[t] = whisperSuppressed;
    }
    if (n == 0) {
        for (int t = 0; t < begin; ++t)
            logits[t] = whisperSuppressed;
        for (int t = begin + r.maxInitialTimestampIndex + 1; t < vocabulary; ++t)
            logits[t] = whisperSuppressed;
    }
    for (int t = begin + maxTimestampIndex + 1; t < vocabulary; ++t)
        logits[t] = whisperSuppressed;
    const double timestampMass = whisperLogSumExp(logits, begin, vocabulary);
    const double all = whisperLogSumExp(logits, 0, vocabulary);
    float topText = whisperSuppressed;
    for (int t = 0; t < begin; ++t)
        topText = std::max(topText, logits[t]);
    if (timestampMass - all > double(topText) - all) {
        for (int t = 0; t < begin; ++t)
            logits[t] = whisperSuppressed;
    }
}

int whisperSample(const std::vector<float>& logits, double temperature, std::mt19937_64& random)
{
    if (temperature <= 0)
        return int(std::max_element(logits.begin(), logits.end()) - logits.begin());
    const float top = *std::max_element(logits.begin(), logits.end());
    std::vector<double> weights(logits.size());
    double total = 0;
    for (size_t i = 0; i < logits.size(); ++i) {
        weights[i] = logits[i] == whisperSuppressed ? 0.0 : std::exp((double(logits[i]) - top) / temperature);
        total += weights[i];
    }
    const double u = double(random() >> 11) * 0x1.0p-53 * total;
    double running = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        running += weights[i];
        if (u < running && weights[i] > 0)
            return int(i);
    }
    return int(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

// The checkpoint's suppressed tokens, and at the first sampled token its begin-suppressed ones.
void suppressWhisperTokens(std::vector<float>& logits, const WhisperGenerationRules& r, bool first)
{
    for (int token : r.suppressTokens) {
        if (token >= 0 && token < int(logits.size()))
            logits[token] = whisperSuppressed;
    }
    if (!first)
        return;
    for (int token : r.beginSuppressTokens) {
        if (token >= 0 && token < int(logits.size()))
            logits[token] = whisperSuppressed;
    }
}

// A greedy reading of the window under one language token, to weigh languages the first step is unsure of:
// its average log-probability per token, or none when it loops or repeats itself (a loop is likely token by
// token, and would win on that alone), or when its own words are not that language's: a sentence that mixes
// two (a Spanish opening, then English words, under English) or one written in another of the languages the words
// tell apart (English words under Norwegian). Leaves the session at `start`; counted and timed in `times`.
std::optional<WhisperReadingLikelihood> whisperLanguageReading(WhisperDecoderSession& state,
    const WhisperGenerationRules& r, const WhisperTokenizer& tokenizer, int start, const QString& language, int limit,
    const WhisperDecodingOptions& options, WhisperDecodingTimes& times)
{
    const int languageToken = r.languageTokens.value(language, -1);
    if (languageToken < 0)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    ++times.languageReadings;
    const auto timed = qScopeGuard([&] { times.languageReadingSeconds += double(timer.nsecsElapsed()) / 1e9; });
    state.rewind(start);
    state.step(languageToken);
    state.step(r.transcribeToken);
    state.step(r.noTimestampsToken);
    QList<int> spoken;
    double sumLogProbability = 0;
    bool ended = false;
    while (spoken.size() < limit) {
        std::vector<float> logits = state.logits();
        suppressWhisperTokens(logits, r, spoken.isEmpty());
        for (int t = r.timestampBeginToken; t < int(logits.size()); ++t)
            logits[t] = whisperSuppressed;
        const int next = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        sumLogProbability += double(logits[next]) - whisperLogSumExp(logits, 0, int(logits.size()));
        if (next == r.endOfTextToken) {
            ended = true;
            break;
        }
        spoken.append(next);
        if (WhisperTranscriber::repetitionStart(spoken) >= 0)
            break;
        state.step(next);
    }
    state.rewind(start);
    const QString text = tokenizer.decode(spoken);
    if (!ended || WhisperTranscriber::repeatsWords(text)
        || WhisperTranscriber::compressionRatio(text) > options.compressionRatioThreshold)
        return std::nullopt;
    const QString written = options.readingsInTheirOwnWords ? whisperTextLanguage(text) : QString();
    if ((!written.isEmpty() && written != language)
        || (options.readingsInTheirOwnWords && whisperTextMixesLanguages(text, language)))
        return std::nullopt;
    return WhisperReadingLikelihood{text, sumLogProbability / double(spoken.size() + 1), int(spoken.size()) + 1};
}

// The likeliest of the allowed languages' readings (at most `outsideLanguageCandidates` of them, the first
// step's likeliest first), judged by the readings alone: they are all the user's, and a first step unsure of the
// speech often ranked the wrong one of them first (espeak-ng French with French and English named, heard as
// Thai: English above French, read as garbled English). Sets `language` to the one chosen; none when none reads
// in its own words.
std::optional<WhisperReadingLikelihood> whisperBestAllowedReading(WhisperDecoderSession& state,
    const WhisperModel& model, const WhisperDecodingOptions& options, const std::vector<float>& firstStep,
    QString& language, WhisperDecodingTimes& times)
{
    const WhisperGenerationRules& r = model.rules();
    const int start = state.length();
    const int limit = std::min(options.maxTokensPerWindow, model.dimensions().targetPositions - start - 4);
    QList<std::pair<float, QString>> allowed;
    for (const QString& candidate : options.allowedLanguages) {
        const int token = r.languageTokens.value(candidate, -1);
        if (token >= 0 && token < int(firstStep.size()) && (candidate == language || options.readingsInTheirOwnWords))
            allowed.append({firstStep[token], candidate});
    }
    std::stable_sort(allowed.begin(), allowed.end(), [&](const auto& a, const auto& b) {
        return (a.second == language) != (b.second == language) ? a.second == language : a.first > b.first;
    });
    allowed = allowed.mid(0, std::max(1, options.outsideLanguageCandidates));
    std::optional<WhisperReadingLikelihood> best;
    for (const auto& [logit, candidate] : std::as_const(allowed)) {
        const std::optional<WhisperReadingLikelihood> reading
            = whisperLanguageReading(state, r, model.tokenizer(), start, candidate, limit, options, times);
        if (reading && (!best || whisperLikelihoodAdvantage(*reading, *best) > 0)) {
            best = reading;
            language = candidate;
        }
    }
    return best;
}

// Speech the chosen allowed language reads unlikely, or not at all in its own words, may be in a language the first
// step placed badly (see `WhisperDecodingOptions::wordedOutsideReadings`): the likeliest reading under the languages
// whose words the text check knows, outside the allowed ones and `read`, that leans to its own words and is
// likelier than `allowedReading` (the reading under `language`, the allowed one chosen), each weighed with what the
// first step heard. Sets `language` to it; none when no such reading wins. Leaves the session where it was.
std::optional<WhisperReadingLikelihood> whisperWordedOutsideReading(WhisperDecoderSession& state,
    const WhisperModel& model, const WhisperDecodingOptions& options, const std::vector<float>& firstStep,
    const QStringList& read, const std::optional<WhisperReadingLikelihood>& allowedReading, QString& language,
    WhisperDecodingTimes& times)
{
    if (!options.wordedOutsideReadings || !options.readingsInTheirOwnWords || options.allowedLanguages.isEmpty()
        || (allowedReading && allowedReading->averageLogProbability >= options.sureReadingLogProbability))
        return std::nullopt;
    const WhisperGenerationRules& r = model.rules();
    const int start = state.length();
    const int limit = std::min(options.maxTokensPerWindow, model.dimensions().targetPositions - start - 4);
    // Among them, weighed with what the first step heard as the outside candidates are (`heardLanguageWeight`):
    // a garbled reading leans to the words of whichever language it was read under.
    std::optional<WhisperReadingLikelihood> best;
    float bestLogit = 0;
    QString bestLanguage;
    for (const QString& candidate : whisperWordedLanguages()) {
        const int token = r.languageTokens.value(candidate, -1);
        if (options.allowedLanguages.contains(candidate) || read.contains(candidate) || token < 0
            || token >= int(firstStep.size()))
            continue;
        const std::optional<WhisperReadingLikelihood> reading
            = whisperLanguageReading(state, r, model.tokenizer(), start, candidate, limit, options, times);
        if (!reading || whisperTextLeaning(reading->text) != candidate)
            continue;
        const double heard = options.heardLanguageWeight * (double(firstStep[token]) - double(bestLogit));
        if (!best || whisperLikelihoodAdvantage(*reading, *best) + heard > 0) {
            best = reading;
            bestLogit = firstStep[token];
            bestLanguage = candidate;
        }
    }
    // Set against the allowed language's reading the same way, with what the first step heard of each and the
    // allowed one held `outsideLanguageOdds` times likelier than heard, as the user's: a garbled reading under
    // another language can come out likelier than the user's language's own by a little (espeak-ng French with
    // French named, heard first at 0.36 and read at -1.07, read likelier in garbled Spanish).
    const int allowedToken = r.languageTokens.value(language, -1);
    const double heard = allowedToken >= 0 && allowedToken < int(firstStep.size()) ? options.heardLanguageWeight
            * (double(bestLogit) - double(firstStep[allowedToken]) - std::log(options.outsideLanguageOdds))
                                                                                   : 0.0;
    if (!best || (allowedReading && whisperLikelihoodAdvantage(*best, *allowedReading) + heard <= 0))
        return std::nullopt;
    language = bestLanguage;
    return best;
}

// The first step heard a language outside the allowed ones, but not clearly. Decoding speech under another
// language's token translates it, so the window is read greedily under the likeliest allowed language and under
// the outside languages the first step ranks above it by `outsideLanguageOdds`, and the reading the model finds
// likelier decides, an outside one only by `outsideReadingMargin`. An allowed language that wins with a reading less
// likely than a transcription's, or an outside one, leaves the decoding unsure: over espeak-ng's sentences, English
// speech read as English gave -0.10 to -0.57 a token where another language came first, and foreign speech that
// English won -0.82 and lower (garbled English or a translation).
void chooseUnsureWhisperLanguage(WhisperDecoderSession& state, const WhisperModel& model,
    const WhisperDecodingOptions& options, const std::vector<float>& firstStep, int allowedToken,
    WhisperWindowDecoding& result, WhisperDecodingTimes& times)
{
    const WhisperGenerationRules& r = model.rules();
    QList<std::pair<float, QString>> outside;
    double above = 0; // the outside languages ranked above the allowed one, over it
    for (auto language = r.languageTokens.cbegin(); language != r.languageTokens.cend(); ++language) {
        const int token = language.value();
        if (token >= 0 && token < int(firstStep.size()) && firstStep[token] > firstStep[allowedToken]) {
            outside.append({firstStep[token], language.key()});
            above += std::exp(double(firstStep[token]) - double(firstStep[allowedToken]));
        }
    }
    // The first step's probabilities over the languages alone: exp(logit - languagesLogSum).
    double top = double(firstStep[allowedToken]);
    for (const auto& [logit, language] : std::as_const(outside))
        top = std::max(top, double(logit));
    double languagesSum = 0;
    for (const int token : r.languageTokens) {
        if (token >= 0 && token < int(firstStep.size()))
            languagesSum += std::exp(double(firstStep[token]) - top);
    }
    const double languagesLogSum = top + std::log(languagesSum);
    // Weighed as the user's languages are, outside ones need the pooled evidence clearly for them: a Spanish
    // sentence the first step placed under Latin and Spanish, at 0.57 and 0.19 against English's 0.13, is
    // clearly not English, while French heard at 0.18 beside Norwegian's 0.24 is not clearly another language.
    if (options.readingsInTheirOwnWords && above < options.outsideLanguageOdds)
        outside.clear();
    std::sort(outside.begin(), outside.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    outside = outside.mid(0, std::max(1, options.outsideLanguageCandidates));
    const int start = state.length();
    const int limit = std::min(options.maxTokensPerWindow, model.dimensions().targetPositions - start - 4);
    const auto reading = [&](const QString& language) {
        return whisperLanguageReading(state, r, model.tokenizer(), start, language, limit, options, times);
    };
    const std::optional<WhisperReadingLikelihood> allowedReading
        = whisperBestAllowedReading(state, model, options, firstStep, result.language, times);
    const QString allowed = result.language;
    if (!options.readingsInTheirOwnWords) {
        std::optional<double> best;
        if (allowedReading)
            best = allowedReading->averageLogProbability;
        for (const auto& [logit, language] : std::as_const(outside)) {
            const std::optional<WhisperReadingLikelihood> candidate = reading(language);
            if (candidate && (!best || candidate->averageLogProbability > *best)) {
                best = candidate->averageLogProbability;
                result.language = language;
            }
        }
    } else if (!outside.isEmpty()) {
        // Among the outside languages, the reading weighed with what the first step heard: a reading under a
        // language it ranked far lower often came out likelier than under the one spoken (whisper-base wrote
        // espeak-ng's Spanish, heard at 0.74 and 0.76, as Italian and Japanese read at -0.37 and -0.71 against
        // Spanish's -0.55 and -0.92). The one chosen so is set against the allowed language the same way, with
        // the allowed one held `outsideLanguageOdds` times likelier than the first step heard it, and must win by
        // the margin: a reading alone by the margin gave whisper-tiny's Spanish dictations, pooled at 0.7 to 0.77
        // for Spanish and far less for English, to English read in the same Spanish words or translated.
        std::optional<WhisperReadingLikelihood> best;
        float bestLogit = 0;
        QString bestLanguage;
        for (const auto& [logit, language] : std::as_const(outside)) {
            const std::optional<WhisperReadingLikelihood> candidate = reading(language);
            if (!candidate)
                continue;
            const double heard = options.heardLanguageWeight * (double(logit) - double(bestLogit));
            if (!best || whisperLikelihoodAdvantage(*candidate, *best) + heard > 0) {
                best = candidate;
                bestLogit = logit;
                bestLanguage = language;
            }
        }
        // The user's language is held `outsideLanguageOdds` times as likely as the first step's word for it, and
        // what was heard counts only for a language heard likelier than all the others together.
        const int allowedChosen = r.languageTokens.value(allowed, allowedToken);
        const double heard = double(bestLogit) - languagesLogSum >= std::log(0.5) ? options.heardLanguageWeight
                * (double(bestLogit) - double(firstStep[allowedChosen]) - std::log(options.outsideLanguageOdds))
                                                                                  : 0.0;
        if (best
            && (!allowedReading
                || whisperLikelihoodAdvantage(*best, *allowedReading) + std::max(heard, 0.0)
                    > options.outsideReadingMargin))
            result.language = bestLanguage;
    }
    if (result.language == allowed) {
        QStringList read;
        for (const auto& [logit, language] : std::as_const(outside))
            read.append(language);
        QString worded = allowed;
        if (whisperWordedOutsideReading(state, model, options, firstStep, read, allowedReading, worded, times))
            result.language = worded;
    }
    result.languageUnsure = result.language != allowed || !allowedReading
        || allowedReading->averageLogProbability < options.sureReadingLogProbability;
}

// A 10 ms frame this far under the speech's loudest is quiet (about -30 dB): no segment is timed wholly over it.
constexpr double whisperQuietBelowLoudest = 0.03;
// Frames either side of a segment's times that still count as its own.
constexpr qsizetype whisperTimingSlackFrames = 10;
// Sound this long after a window's last closed segment is speech its text left out.
constexpr qsizetype whisperMissedSpeechFrames = 100;
// How many times a window read once is read on after its text closed early.
constexpr int whisperMostReadingsOn = 3;
// A 10 ms frame this far under the loudest of its window is quiet: the room, not speech (about -20 dB).
constexpr double whisperSoundingBelowLoudest = 0.1;

// The loudness of each 10 ms frame of the samples.
QList<double> whisperFrameLevels(const float* samples, qsizetype count)
{
    constexpr qsizetype frame = WhisperLogMel::hopLength;
    QList<double> levels;
    levels.reserve(count / frame + 1);
    for (qsizetype at = 0; at < count; at += frame)
        levels.append(onDeviceLevel(samples, at, std::min(count, at + frame)));
    return levels;
}

// Text timed shorter than this is checked for words coming faster than anyone speaks.
constexpr double whisperShortTextSeconds = 0.2;
// Far beyond the fastest speech (2.5 words or 12 characters in 0.2 s): text timed at this rate was never said.
constexpr double whisperMostWordsPerSecond = 12.5;
constexpr double whisperMostCharactersPerSecond = 60;
// Sound shorter than this after a text (the fading end of its last word, a click) is not more speech.
constexpr qsizetype whisperSoundingAfterFrames = 10;

// Whether the words, timed over `seconds`, come far faster than speech: two words or more (a single word timed
// short is the timestamps' coarseness) in under 0.2 s.
bool whisperTextTooFastForSpeech(const QString& words, double seconds)
{
    if (seconds >= whisperShortTextSeconds)
        return false;
    const qsizetype wordCount = words.split(u' ', Qt::SkipEmptyParts).size();
    qsizetype characters = 0;
    for (const QChar c : words)
        characters += c.isSpace() ? 0 : 1;
    const double span = std::max(seconds, 0.0);
    return wordCount >= 2
        && (double(wordCount) > whisperMostWordsPerSecond * span
            || double(characters) > whisperMostCharactersPerSecond * span);
}

// Whether anything sounds (`whisperSoundingAfterFrames` 10 ms frames at least `level` loud) in the samples
// [from, count).
bool whisperSoundsAfter(const float* samples, qsizetype from, qsizetype count, double level)
{
    constexpr qsizetype frame = WhisperLogMel::hopLength;
    qsizetype sounding = 0;
    for (qsizetype at = std::max<qsizetype>(0, from); at < count && sounding < whisperSoundingAfterFrames; at += frame)
        sounding += onDeviceLevel(samples, at, std::min(count, at + frame)) >= level ? 1 : 0;
    return sounding >= whisperSoundingAfterFrames;
}

// How many of the frames from `from` on are at least `level` loud.
qsizetype whisperFramesAtLeast(const QList<double>& levels, qsizetype from, double level)
{
    qsizetype sounding = 0;
    for (qsizetype i = std::max<qsizetype>(0, from); i < levels.size(); ++i)
        sounding += levels[i] >= level ? 1 : 0;
    return sounding;
}

// Speech is words and the gaps between them: its level rises and falls, while noise, a hum or a steady tone
// holds it. A window with a second or more within 20 dB of its loudest and half a second or more 30 dB under it
// sounds as speech does, whatever the model's first step says of it (multilingual base gave the first 30 s of
// a French recording read whole no-speech 0.64 and -1.01 a token, and the window, dropped, lost its words).
constexpr qsizetype whisperSpeechGapFrames = 50;

bool whisperRisesAndFallsAsSpeech(const QList<double>& levels, double loudest)
{
    if (!(loudest > 0))
        return false;
    const qsizetype sounding = whisperFramesAtLeast(levels, 0, loudest * whisperSoundingBelowLoudest);
    const qsizetype notQuiet = whisperFramesAtLeast(levels, 0, loudest * whisperQuietBelowLoudest);
    return sounding >= whisperMissedSpeechFrames && levels.size() - notQuiet >= whisperSpeechGapFrames;
}

// Whether the text ends a sentence, in any script (closing quotes and brackets aside).
bool whisperEndsSentence(const QString& text)
{
    static const QString closers = QStringLiteral("\"')]}\u00BB\u201D\u2019\u300D\u300F\uFF09");
    static const QString terminators
        = QStringLiteral(".!?\u2026\u3002\uFF01\uFF1F\uFF0E\u061F\u06D4\u0964\u0965\u0589\u1362");
    const QString trimmed = text.trimmed();
    qsizetype end = trimmed.size();
    while (end > 0 && closers.contains(trimmed[end - 1]))
        --end;
    return end > 0 && terminators.contains(trimmed[end - 1]);
}

// Whether `tokens` are a text read once and then, token for token, once more from its start: a text that is not
// itself a shorter phrase said over and over (the smallest period of the whole is half its length).
bool whisperReadTwiceFromTheStart(const QList<int>& tokens)
{
    const qsizetype n = tokens.size();
    if (n < 2 || n % 2 != 0)
        return false;
    for (qsizetype period = 1; period <= n / 2; ++period) {
        bool periodic = true;
        for (qsizetype i = 0; i + period < n && periodic; ++i)
            periodic = tokens[i] == tokens[i + period];
        if (periodic)
            return period == n / 2;
    }
    return false;
}

// The first step's softmax over the language tokens alone, likeliest first.
QList<std::pair<QString, double>> whisperLanguageProbabilities(
    const std::vector<float>& logits, const WhisperGenerationRules& r)
{
    QList<std::pair<QString, double>> languages;
    float top = whisperSuppressed;
    for (const int token : r.languageTokens) {
        if (token >= 0 && token < int(logits.size()))
            top = std::max(top, logits[token]);
    }
    double sum = 0;
    for (auto language = r.languageTokens.cbegin(); language != r.languageTokens.cend(); ++language) {
        const int token = language.value();
        if (token < 0 || token >= int(logits.size()))
            continue;
        const double weight = std::exp(double(logits[token]) - double(top));
        languages.append({language.key(), weight});
        sum += weight;
    }
    for (auto& [language, probability] : languages)
        probability /= sum;
    std::stable_sort(
        languages.begin(), languages.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return languages;
}

// The words of a window's sampled tokens, the timestamps and other added tokens left out.
QString whisperSpokenText(const QList<int>& tokens, const WhisperGenerationRules& r, const WhisperTokenizer& tokenizer)
{
    QList<int> text;
    for (int token : tokens) {
        if (token < r.endOfTextToken && !tokenizer.isAdded(token))
            text.append(token);
    }
    return tokenizer.decode(text);
}

// The likeliest language of the first step's that is not among the allowed ones; empty when every one is.
QString whisperLikeliestOutsideLanguage(
    const QList<std::pair<QString, double>>& languages, const WhisperDecodingOptions& options)
{
    for (const auto& [language, probability] : languages) {
        if (!options.allowedLanguages.contains(language))
            return language;
    }
    return {};
}

// Whether the model knows a language that is not among `allowed`.
bool whisperKnowsAnOutsideLanguage(const WhisperGenerationRules& r, const QStringList& allowed)
{
    for (auto language = r.languageTokens.cbegin(); language != r.languageTokens.cend(); ++language) {
        if (!allowed.contains(language.key()))
            return true;
    }
    return false;
}

} // namespace

namespace {

// The model's decoder, with a draft checked ahead: when it is fed the draft's next token, the rest of the
// draft goes through the decoder in one pass (each matrix read once for all of them), and the tokens that keep
// agreeing take their logits from it. The first that differs drops what the pass computed from there on and is
// stepped as usual. The pass's logits are step's bits, so what is decoded never changes.
class WhisperModelSession : public WhisperDecoderSession {
public:
    // The state (with the pass's rows and logits) comes from `home` when an earlier window left it there, and goes
    // back to it.
    // A stop asked for (`stopRequested`) ends the window's start and a pass over the draft at their next layer, with
    // WhisperDecodingCancelled: a release waits for a draft's decoding to stop before its own begins.
    WhisperModelSession(const WhisperModel& model, const std::vector<float>& encoded,
        std::unique_ptr<WhisperModel::DecoderState>& home, std::function<bool()> stopRequested)
        : m_model(model)
        , m_home(home)
        , m_state(std::move(home))
        , m_stopRequested(std::move(stopRequested))
    {
        if (!m_state)
            m_state = std::make_unique<WhisperModel::DecoderState>();
        if (!model.startDecoding(*m_state, encoded, m_stopRequested)) {
            // Unfit for decoding until started again: the next window starts one afresh.
            m_state.reset();
            throw WhisperDecodingCancelled();
        }
    }
    ~WhisperModelSession() override { m_home = std::move(m_state); }
    void setDraft(const QList<int>& tokens, int passLength, int unreadLogits) override
    {
        // Up to the first token the decoder could not be fed: the pass would refuse the whole draft.
        const int vocabulary = m_model.dimensions().vocabularySize;
        const auto bad = std::find_if(
            tokens.cbegin(), tokens.cend(), [vocabulary](int token) { return token < 0 || token >= vocabulary; });
        m_draft = tokens.mid(0, bad - tokens.cbegin());
        m_draftPassLength = std::max(passLength, 0);
        m_unreadLogits = std::max(unreadLogits, 0);
        m_agreeing = 0;
        while (m_agreeing < m_length && m_agreeing < int(m_draft.size())
            && m_fed[size_t(m_agreeing)] == m_draft[m_agreeing])
            ++m_agreeing;
    }
    int draftTokensTaken() const override { return m_taken; }
    int decoderPasses() const override { return m_passes; }
    void addTimes(WhisperDecodingTimes& times) const override
    {
        times.draftPassSeconds += double(m_passNanoseconds) / 1e9;
        times.stepSeconds += double(m_stepNanoseconds) / 1e9;
        times.steps += m_steps;
    }

    void step(int token) override
    {
        const int position = m_length;
        // Whether every token fed before this one is the draft's: only then is the draft's rest what may follow.
        const bool fedTheDraft = m_agreeing == position;
        m_fed.resize(size_t(position));
        m_fed.push_back(token);
        m_agreeing = fedTheDraft && position < int(m_draft.size()) && m_draft[position] == token
            ? position + 1
            : std::min(m_agreeing, position);
        if (position >= m_passStart && position < m_passEnd && m_passTokens[size_t(position - m_passStart)] == token) {
            // The pass decoded it, after the same tokens.
            ++m_length;
            if (!m_passOverAttempt)
                ++m_taken;
            return;
        }
        // From here on the pass (and whatever the state holds past this token) is another text's.
        if (position >= m_passStart && position < m_passEnd && m_draftPassLength > 0) {
            // A draft taken a few tokens at a time is spent once the text reads otherwise than the draft. A pass
            // wholly past this token is an earlier attempt's, rewound over: its text is not this draft's.
            m_draft.clear();
        }
        m_passEnd = std::min(m_passEnd, position);
        m_model.rewind(*m_state, position);
        const int room = m_model.dimensions().targetPositions - position;
        int ahead = std::min(int(m_draft.size()) - position, room);
        if (m_draftPassLength > 0)
            ahead = std::min(ahead, m_draftPassLength);
        if (ahead >= 2 && fedTheDraft && m_draft[position] == token) {
            const int* tokens = m_draft.constData() + position;
            QElapsedTimer timer;
            timer.start();
            const int unread = std::max(0, m_unreadLogits - position);
            // Only the logits of the tokens up to the first that differs are read: computed as they are.
            if (!m_model.stepsDeferringLogits(*m_state, tokens, ahead, unread, m_stopRequested))
                throw WhisperDecodingCancelled();
            m_passNanoseconds += timer.nsecsElapsed();
            ++m_passes;
            m_passTokens.assign(tokens, tokens + ahead);
            m_passStart = position;
            m_passEnd = position + ahead;
            m_passLogitsFrom = position + std::min(unread, ahead - 1);
            // Tokens taken from an earlier attempt are not the given draft's.
            m_passOverAttempt = m_draftPassLength > 0;
            if (!m_passOverAttempt)
                ++m_taken;
            // A later token that agrees with the draft by chance, after others that did not, is decoded as usual
            // (`fedTheDraft`). The draft stays for a decoding rewound to where it still agreed and fed it again, as
            // after a language's reading: that reading's tokens took the pass's place from the first token they
            // read otherwise, and every token of the window's own text was then stepped alone. Taken a few tokens
            // at a time, it goes on after this pass while the text agrees.
        } else {
            if (m_draftPassLength > 0)
                m_draft.clear();
            QElapsedTimer timer;
            timer.start();
            m_model.step(*m_state, token);
            m_stepNanoseconds += timer.nsecsElapsed();
            ++m_steps;
            ++m_passes;
        }
        m_length = position + 1;
    }

    const std::vector<float>& logits() const override
    {
        const int position = m_length - 1;
        // Otherwise the last token fed was stepped on its own.
        if (position < m_passStart || position >= m_passEnd)
            return m_state->logits();
        // A prompt's logits were left out of the pass on the promise that no one reads them.
        if (position < m_passLogitsFrom)
            throw std::logic_error("the logits after a prompt's token were asked for");
        const size_t vocabulary = size_t(m_model.dimensions().vocabularySize);
        const float* row = m_model.passLogits(*m_state, position - m_passStart);
        m_logits.assign(row, row + vocabulary);
        return m_logits;
    }
    int length() const override { return m_length; }
    void rewind(int length) override
    {
        m_length = std::clamp(length, 0, m_length);
        m_agreeing = std::min(m_agreeing, m_length);
    }

private:
    const WhisperModel& m_model;
    std::unique_ptr<WhisperModel::DecoderState>& m_home;
    std::unique_ptr<WhisperModel::DecoderState> m_state;
    QList<int> m_draft;
    int m_draftPassLength = 0; // 0: the rest of the draft in one pass
    // The tokens fed at each position so far, and how many of them from the start are the draft's.
    std::vector<int> m_fed;
    int m_agreeing = 0;
    int m_unreadLogits = 0; // the draft's first tokens, whose logits no one reads
    bool m_passOverAttempt = false; // the pass is over an earlier attempt's tokens
    int m_length = 0;
    // The draft's pass: the positions [m_passStart, m_passEnd) whose tokens still agree with what was fed,
    // its tokens from m_passStart (their logits computed by the model as they are read).
    int m_passStart = 0;
    int m_passEnd = 0;
    int m_passLogitsFrom = 0; // the first position whose logits the pass computed
    std::vector<int> m_passTokens;
    const std::function<bool()> m_stopRequested;
    mutable std::vector<float> m_logits;
    int m_taken = 0;
    int m_passes = 0;
    int m_steps = 0;
    qint64 m_passNanoseconds = 0;
    qint64 m_stepNanoseconds = 0;
};

} // namespace

WhisperReadingLikelihood whisperTranscriptLikelihood(const WhisperTranscript& transcript)
{
    return {
        transcript.text, transcript.averageLogProbability, transcript.decodedTokens + std::max(transcript.windows, 1)};
}

double whisperLikelihoodAdvantage(const WhisperReadingLikelihood& a, const WhisperReadingLikelihood& b)
{
    const QChar::Script aScript = whisperTextScript(a.text);
    const QChar::Script bScript = whisperTextScript(b.text);
    if (aScript == bScript || aScript == QChar::Script_Unknown || bScript == QChar::Script_Unknown)
        return a.averageLogProbability - b.averageLogProbability;
    const double over = double(std::max(1, std::min(a.tokens, b.tokens)));
    return (a.averageLogProbability * double(a.tokens) - b.averageLogProbability * double(b.tokens)) / over;
}

void WhisperDecodingTimes::add(const WhisperDecodingTimes& other)
{
    frontEndSeconds += other.frontEndSeconds;
    encoderSeconds += other.encoderSeconds;
    decoderStartSeconds += other.decoderStartSeconds;
    draftPassSeconds += other.draftPassSeconds;
    stepSeconds += other.stepSeconds;
    windowSeconds += other.windowSeconds;
    steps += other.steps;
    languageReadings += other.languageReadings;
    languageReadingSeconds += other.languageReadingSeconds;
    windowFrames = other.windowFrames;
}

void WhisperLanguageEvidence::add(const QList<std::pair<QString, double>>& probabilities, double soundingSeconds)
{
    if (!(soundingSeconds > 0) || probabilities.isEmpty())
        return;
    for (const auto& [language, probability] : probabilities)
        weights[language] += probability * soundingSeconds;
    seconds += soundingSeconds;
}

void WhisperLanguageEvidence::add(const WhisperLanguageEvidence& other)
{
    for (auto weight = other.weights.cbegin(); weight != other.weights.cend(); ++weight)
        weights[weight.key()] += weight.value();
    seconds += other.seconds;
}

QList<std::pair<QString, double>> WhisperLanguageEvidence::pooledWith(
    const QList<std::pair<QString, double>>& probabilities, double soundingSeconds) const
{
    WhisperLanguageEvidence pooled = *this;
    // A window that hardly sounds still counts a little, so that its first step is never left out altogether.
    pooled.add(probabilities, std::max(soundingSeconds, 0.01));
    QList<std::pair<QString, double>> languages;
    if (!(pooled.seconds > 0))
        return probabilities;
    for (auto weight = pooled.weights.cbegin(); weight != pooled.weights.cend(); ++weight)
        languages.append({weight.key(), weight.value() / pooled.seconds});
    std::sort(languages.begin(), languages.end(),
        [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    return languages;
}

WhisperTranscriber::WhisperTranscriber(std::shared_ptr<const WhisperModel> model) : m_model(std::move(model)) { }

WhisperTranscriber::WhisperTranscriber(std::shared_ptr<const WhisperModel> model, WindowOpener opener)
    : m_model(std::move(model))
    , m_opener(std::move(opener))
{
}

int WhisperTranscriber::windowFrames(qsizetype count, const WhisperDecodingOptions& options, int full)
{
    const qsizetype audioFrames = (count + WhisperLogMel::hopLength - 1) / WhisperLogMel::hopLength;
    const qsizetype room = qsizetype(std::ceil(std::clamp(options.shortenedWindowRoomSeconds, 0.0, 30.0) * 100.0));
    // Longer audio is read over the whole window: over a window of their own length, recordings of 15 to 30 s
    // lost words (three LibriVox utterances run together, 16.9 s: tiny 20.5 % word error, 2.3 % over 30 s).
    if (audioFrames + room > qsizetype(std::ceil(options.maximumShortenedWindowSeconds * 100.0)))
        return full;
    const int floor = int(std::ceil(std::clamp(options.minimumWindowSeconds, 0.02, 30.0) * 100.0));
    const qsizetype frames = std::clamp<qsizetype>(std::max<qsizetype>(audioFrames + room, floor), 2, full);
    return int((frames + 1) / 2 * 2);
}

double WhisperTranscriber::compressionRatio(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return 0;
    // qCompress puts the length before zlib's stream.
    const qsizetype compressed = qCompress(bytes).size() - 4;
    return double(bytes.size()) / double(std::max<qsizetype>(compressed, 1));
}

qsizetype WhisperTranscriber::repetitionStart(const QList<int>& tokens)
{
    const qsizetype n = tokens.size();
    for (qsizetype length = 1; length <= 64 && length * 2 <= n; ++length) {
        // Short patterns need more copies before they count as a loop: "no no" is speech; a sentence of
        // eight tokens or more said twice over is not.
        const qsizetype copies = length >= 8 ? 2 : std::max<qsizetype>(3, (12 + length - 1) / length);
        if (copies * length > n)
            continue;
        bool repeats = true;
        for (qsizetype i = n - copies * length; i < n - length && repeats; ++i)
            repeats = tokens[i] == tokens[i + length];
        if (repeats)
            return n - (copies - 1) * length;
    }
    return -1;
}

bool WhisperTranscriber::repeatsWords(const QString& text)
{
    constexpr qsizetype run = 8;
    static const QRegularExpression separators(
        QStringLiteral("[^\\w']+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
    QSet<QString> seen;
    for (qsizetype i = 0; i + run <= words.size(); ++i) {
        const QString words8 = words.mid(i, run).join(u' ');
        if (seen.contains(words8))
            return true;
        seen.insert(words8);
    }
    return false;
}

bool WhisperTranscriber::isOnlyAnnotation(const QString& text)
{
    static const QRegularExpression annotations(
        QStringLiteral("\\[[^\\]]*\\]|\\([^)]*\\)|\\*[^*]*\\*|[♪♫]"), QRegularExpression::UseUnicodePropertiesOption);
    QString rest = text;
    rest.remove(annotations);
    for (QChar character : rest) {
        if (character.isLetterOrNumber())
            return false;
    }
    return true;
}

struct WhisperTranscriber::WindowBuffers {
    std::unique_ptr<WhisperModel::DecoderState> state;
};

void WhisperTranscriber::WindowBuffersDeleter::operator()(WindowBuffers* buffers) const
{
    delete buffers;
}

WhisperTranscriber::KeptBuffers WhisperTranscriber::keepBuffers()
{
    return KeptBuffers(new WindowBuffers);
}

WhisperWindowDecoding WhisperTranscriber::decodeWindow(const float* samples, qsizetype count, int frameCount,
    bool timestamps, const WhisperDecodingOptions& options, quint64 windowIndex) const
{
    WindowBuffers buffers;
    return decodeWindow(samples, count, frameCount, timestamps, options, windowIndex, buffers);
}

WhisperWindowDecoding WhisperTranscriber::decodeWindow(const float* samples, qsizetype count, int frameCount,
    bool timestamps, const WhisperDecodingOptions& options, quint64 windowIndex, WindowBuffers& buffers) const
{
    const WhisperModel& model = *m_model;
    const WhisperGenerationRules& r = model.rules();
    const WhisperDimensions& d = model.dimensions();
    throwIfWhisperStopRequested(options);
    QElapsedTimer whole;
    whole.start();
    WhisperDecodingTimes windowTimes;
    windowTimes.windowFrames = frameCount;
    std::unique_ptr<WhisperDecoderSession> opened;
    if (m_opener) {
        opened = m_opener(samples, count, frameCount);
    } else {
        // The model's own: a stop asked for ends the encoding at its next layer, the longest it would run on.
        // The last window's keys and values are not read again: their pages are free for this one's front end and
        // encoder, rather than beside them.
        if (buffers.state)
            buffers.state->releaseWindow();
        QElapsedTimer timer;
        timer.start();
        const std::vector<float> mel = model.frontEnd().compute(samples, count, frameCount, model.threads());
        windowTimes.frontEndSeconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        const std::vector<float> encoded = model.encode(mel, frameCount, options.stopRequested);
        windowTimes.encoderSeconds = double(timer.nsecsElapsed()) / 1e9;
        if (encoded.empty())
            throw WhisperDecodingCancelled();
        timer.restart();
        opened = std::make_unique<WhisperModelSession>(model, encoded, buffers.state, options.stopRequested);
        windowTimes.decoderStartSeconds = double(timer.nsecsElapsed()) / 1e9;
    }
    const std::unique_ptr<WhisperDecoderSession> state = std::move(opened);
    throwIfWhisperStopRequested(options);

    WhisperWindowDecoding result;
    if (!options.prompt.trimmed().isEmpty() && r.startOfPreviousToken >= 0) {
        // At most half the context, the prompt's last words kept.
        QList<int> prompt = model.tokenizer().encode(u' ' + options.prompt.trimmed());
        const qsizetype room = d.targetPositions / 2 - 1;
        if (prompt.size() > room)
            prompt = prompt.mid(prompt.size() - room);
        result.prefix.append(r.startOfPreviousToken);
        result.prefix.append(prompt);
    }
    result.prefix.append(r.startOfTranscriptToken);
    // A draft made after another prompt would be decoded ahead for nothing. The logits are read from the start of
    // transcript's on: the prompt's tokens before it only fill the cache.
    if (options.draft.size() > result.prefix.size()
        && std::equal(result.prefix.cbegin(), result.prefix.cend(), options.draft.cbegin()))
        state->setDraft(options.draft, 0, int(result.prefix.size()) - 1);
    for (int token : std::as_const(result.prefix)) {
        throwIfWhisperStopRequested(options);
        state->step(token);
    }
    const QList<double> levels = whisperFrameLevels(samples, count);
    const double loudest = levels.isEmpty() ? 0.0 : *std::max_element(levels.cbegin(), levels.cend());
    {
        // The first step's logits say whether there is speech at all, and in which language.
        const std::vector<float>& logits = state->logits();
        if (r.noSpeechToken >= 0 && r.noSpeechToken < int(logits.size())) {
            const double all = whisperLogSumExp(logits, 0, int(logits.size()));
            result.noSpeechProbability = std::exp(double(logits[r.noSpeechToken]) - all);
        }
        if (r.multilingual) {
            result.ownLanguageProbabilities = whisperLanguageProbabilities(logits, r);
            result.languageProbabilities = result.ownLanguageProbabilities;
        }
        const qsizetype sounding
            = loudest > 0 ? whisperFramesAtLeast(levels, 0, loudest * whisperSoundingBelowLoudest) : 0;
        if (r.multilingual)
            result.soundingSeconds = double(sounding) / 100.0;
        result.soundsLikeSpeech = whisperRisesAndFallsAsSpeech(levels, loudest);
    }
    // The languages are chosen on the first step pooled with what earlier stretches of the speech heard: a first
    // step whose language tokens carry the pooled log-probabilities, so that every rule below weighs them alike.
    std::vector<float> detectionLogits;
    if (r.multilingual && !options.language && !options.heardBefore.isEmpty()) {
        result.languageProbabilities
            = options.heardBefore.pooledWith(result.ownLanguageProbabilities, result.soundingSeconds);
        detectionLogits = state->logits();
        for (const auto& [language, probability] : std::as_const(result.languageProbabilities)) {
            const int token = r.languageTokens.value(language, -1);
            if (token >= 0 && token < int(detectionLogits.size()))
                detectionLogits[size_t(token)] = float(std::log(std::max(probability, 1e-30)));
        }
    }
    // A language outside the allowed ones taken because the first step heard it clearly: the likeliest allowed
    // one, where the start sequence's language token went and the first step, for the check after the decoding.
    struct ClearlyHeardOutside {
        QString allowed;
        int start = 0;
        std::vector<float> firstStep;
    };
    std::optional<ClearlyHeardOutside> clearlyOutside;
    if (r.multilingual) {
        int languageToken = -1;
        const std::optional<int> fixed
            = options.language ? std::optional(r.languageTokens.value(*options.language, -1)) : std::nullopt;
        if (fixed && *fixed >= 0) {
            languageToken = *fixed;
            result.language = *options.language;
        } else if (fixed) {
            throw WhisperModelError(
                QStringLiteral("The speech model does not know the language “%1”.").arg(*options.language));
        } else {
            const std::vector<float>& logits = detectionLogits.empty() ? state->logits() : detectionLogits;
            int heardToken = -1;
            for (auto language = r.languageTokens.cbegin(); language != r.languageTokens.cend(); ++language) {
                const int token = language.value();
                if (token < 0 || token >= int(logits.size()))
                    continue;
                if (heardToken < 0 || logits[token] > logits[heardToken]) {
                    heardToken = token;
                    result.heardLanguage = language.key();
                }
                if (!options.allowedLanguages.isEmpty() && !options.allowedLanguages.contains(language.key()))
                    continue;
                if (languageToken < 0 || logits[token] > logits[languageToken]) {
                    languageToken = token;
                    result.language = language.key();
                }
            }
            if (languageToken < 0)
                throw WhisperModelError(QStringLiteral("The speech model knows none of the allowed languages."));
            // The probability over the languages alone, as the first step's softmax restricted to their tokens.
            double sum = 0;
            for (const int token : r.languageTokens) {
                if (token >= 0 && token < int(logits.size()))
                    sum += std::exp(double(logits[token]) - double(logits[heardToken]));
            }
            result.heardLanguageProbability = 1.0 / sum;
            if (heardToken != languageToken && result.heardLanguageProbability >= options.outsideLanguageProbability) {
                if (options.readingsInTheirOwnWords && !options.allowedLanguages.isEmpty()) {
                    clearlyOutside = ClearlyHeardOutside{result.language, state->length(), logits};
                }
                languageToken = heardToken;
                result.language = result.heardLanguage;
            } else if (heardToken != languageToken) {
                const std::vector<float> firstStep = logits;
                chooseUnsureWhisperLanguage(*state, model, options, firstStep, languageToken, result, windowTimes);
                languageToken = r.languageTokens.value(result.language, languageToken);
            } else if (result.heardLanguageProbability < options.unsureAllowedLanguageProbability
                && !options.allowedLanguages.isEmpty() && whisperKnowsAnOutsideLanguage(r, options.allowedLanguages)) {
                // Speech in a language outside the allowed ones can still put an allowed one first, unsurely, and
                // then comes out garbled or translated; an unlikely reading under it is what tells, and the
                // decoding is marked unsure. The text stays the allowed language's: the pooled evidence is not for
                // another, and readings under the likeliest outside one (English speech read under Norwegian or
                // Latin often came out as likely as under English, espeak-ng French under French set read under
                // Romanian likelier in garbled Romanian words) would write a third language on a few tokens.
                // Between several allowed languages, the likeliest reading among them.
                const std::vector<float> firstStep = logits;
                const std::optional<WhisperReadingLikelihood> reading
                    = whisperBestAllowedReading(*state, model, options, firstStep, result.language, windowTimes);
                result.languageUnsure = !reading || reading->averageLogProbability < options.sureReadingLogProbability;
                QString worded = result.language;
                if (whisperWordedOutsideReading(*state, model, options, firstStep, {}, reading, worded, windowTimes))
                    result.language = worded;
                languageToken = r.languageTokens.value(result.language, languageToken);
            }
        }
        result.prefix.append(languageToken);
        result.prefix.append(options.translate && r.translateToken >= 0 ? r.translateToken : r.transcribeToken);
        state->step(result.prefix[result.prefix.size() - 2]);
        state->step(result.prefix.last());
    } else {
        result.language = QStringLiteral("en");
    }
    if (!timestamps) {
        result.prefix.append(r.noTimestampsToken);
        state->step(r.noTimestampsToken);
    }
    const int prefixLength = state->length();
    const std::vector<float> prefixLogits = state->logits();
    const int limit = std::min(options.maxTokensPerWindow, d.targetPositions - prefixLength);
    // No text is placed in the window's padding beyond the samples.
    const int contentSteps = int((count + 2 * WhisperLogMel::hopLength - 1) / (2 * WhisperLogMel::hopLength));
    const int maxTimestampIndex = std::max(1, std::min(frameCount / whisperFramesPerTimestamp, contentSteps));

    const QList<double> temperatures = options.temperatures.isEmpty() ? QList<double>{0.0} : options.temperatures;
    bool everyAttemptUnlikely = true;
    // When every attempt fails, the one kept is the likeliest: the last, sampled hottest, was often invented
    // text (a paragraph at 1.0 with an average log-probability of -4.35). Text that still loops as it stands
    // ranks below text that does not, as a loop's copies are likely once it has begun; a loop the guard cut
    // is judged by what it kept.
    double keptLikelihood = 0;
    bool keptLoops = false;
    // The tokens the last attempt fed after the start sequence: the next one's draft.
    QList<int> lastAttempt;
    for (qsizetype attempt = 0; attempt < temperatures.size(); ++attempt) {
        const double temperature = temperatures[attempt];
        std::mt19937_64 random(options.seed ^ (windowIndex * 0x9E3779B97F4A7C15ull) ^ quint64(attempt + 1));
        state->rewind(prefixLength);
        if (attempt > 0 && options.draftWarmerAttempts && !lastAttempt.isEmpty()
            && result.prefix.size() == prefixLength)
            state->setDraft(result.prefix + lastAttempt, whisperWarmerAttemptPassLength);
        lastAttempt.clear();
        std::vector<float> logits = prefixLogits;
        QList<int> sampled;
        // The loop guard reads the text alone: a sentence said again under later timestamps is the same
        // sentence, and compared with its timestamps it never matched (tiny said one twice over in a window).
        QList<int> spoken;
        QList<qsizetype> spokenAt; // where each of them is in `sampled`
        QList<double> logProbabilities; // of each of `sampled`
        double sumLogProbability = 0;
        bool repetitive = false;
        // Where the loop guard cut the text (in `spoken`), and whether what it kept was said to the end of the
        // audio before the decoder began it again.
        qsizetype loopAt = -1;
        bool saidToTheEnd = false;
        // Wherever the decoder, right after text, gave the window's first token again (in `sampled`), the
        // likeliest timestamp it could have closed that text with instead, and its log-probability: should the
        // rest prove a copy, token for token, the text is closed there.
        struct Closing {
            qsizetype at;
            int timestamp;
            double logProbability;
        };
        QList<Closing> closings;
        // The text was read once and then again from its start: kept as read once.
        bool readAgain = false;
        bool truncated = true;
        double endLogProbability = 0;
        while (sampled.size() < limit) {
            suppressWhisperTokens(logits, r, sampled.isEmpty());
            if (timestamps) {
                applyWhisperTimestampRules(logits, sampled, r, maxTimestampIndex);
            } else {
                for (int t = r.timestampBeginToken; t < int(logits.size()); ++t)
                    logits[t] = whisperSuppressed;
            }
            const int next = whisperSample(logits, temperature, random);
            const double all = whisperLogSumExp(logits, 0, int(logits.size()));
            const double logProbability = double(logits[next]) - all;
            if (timestamps && !spoken.isEmpty() && next == spoken.first() && !sampled.isEmpty()
                && sampled.last() < r.timestampBeginToken) {
                const auto top = std::max_element(logits.cbegin() + r.timestampBeginToken, logits.cend());
                if (*top != whisperSuppressed)
                    closings.append({sampled.size(), int(top - logits.cbegin()), double(*top) - all});
            }
            sumLogProbability += logProbability;
            if (next == r.endOfTextToken) {
                truncated = false;
                endLogProbability = logProbability;
                break;
            }
            sampled.append(next);
            logProbabilities.append(logProbability);
            if (next < r.timestampBeginToken) {
                spoken.append(next);
                spokenAt.append(sampled.size() - 1);
                const qsizetype loop = repetitionStart(spoken);
                if (loop >= 0) {
                    const qsizetype cut = spokenAt[loop];
                    // A complete sentence, with no timestamp after it, and then the window's text again from its
                    // start, token for token: the decoder starting over where it would have closed the text
                    // (multilingual base over a dictation's last sentence: every warmer attempt said it again but
                    // the one at 1.0). Nothing said is lost, nothing invented: the text is read once, closed by
                    // the timestamp it could have had, and the window's end is found from that as for any other.
                    // Not a phrase said over and over, nor text the window does not hear as speech, nor text
                    // whose own times hold no sound.
                    const auto closing = std::find_if(closings.cbegin(), closings.cend(),
                        [cut](const Closing& candidate) { return candidate.at == cut; });
                    readAgain = closing != closings.cend() && result.soundsLikeSpeech
                        && whisperReadTwiceFromTheStart(spoken)
                        && whisperEndsSentence(model.tokenizer().decode(spoken.mid(0, loop)));
                    if (readAgain) {
                        const int opening = std::max(sampled.first(), r.timestampBeginToken);
                        const qsizetype from = qsizetype(opening - r.timestampBeginToken) * whisperFramesPerTimestamp;
                        const qsizetype to
                            = qsizetype(closing->timestamp - r.timestampBeginToken) * whisperFramesPerTimestamp;
                        readAgain = whisperFramesAtLeast(levels.mid(from, std::max<qsizetype>(to - from, 0)), 0,
                                        loudest * whisperSoundingBelowLoudest)
                            >= whisperSoundingAfterFrames;
                    }
                    sampled.resize(cut);
                    logProbabilities.resize(cut);
                    if (readAgain) {
                        sampled.append(closing->timestamp);
                        logProbabilities.append(closing->logProbability);
                    }
                    // The timestamps before the repeat: the one that closed the last segment stays.
                    if (sampled.size() >= 2 && sampled.last() >= r.timestampBeginToken
                        && sampled[sampled.size() - 2] >= r.timestampBeginToken)
                        sampled.removeLast();
                    repetitive = true;
                    loopAt = loop;
                    // The repeat began a segment of its own after one that closed in the audio's last second:
                    // the text before it is all the speech said once, and the copy is the decoder starting
                    // over in the quiet after it (base.en over a pause's window). Warmer attempts at such a
                    // window took seconds and sampled worse text than the greedy one that was cut.
                    saidToTheEnd = timestamps && !sampled.isEmpty() && sampled.last() >= r.timestampBeginToken
                        && sampled.last() - r.timestampBeginToken >= maxTimestampIndex - whisperEndTimestampSteps;
                    break;
                }
            }
            if (sampled.size() >= limit)
                break;
            throwIfWhisperStopRequested(options);
            state->step(next);
            lastAttempt.append(next);
            logits = state->logits();
        }
        // The guard above compares tokens; warmer attempts after a loop it cut said the sentence again with a
        // word read otherwise ("We shot book the flight early…" and "We shall work the flight early…").
        const bool wordsRepeat = repeatsWords(model.tokenizer().decode(loopAt >= 0 ? spoken.mid(0, loopAt) : spoken));
        repetitive = repetitive || wordsRepeat;
        WhisperWindowDecoding attemptResult = result;
        attemptResult.tokens = sampled;
        attemptResult.temperature = temperature;
        attemptResult.repetitive = repetitive;
        attemptResult.truncated = truncated && !repetitive;
        attemptResult.averageLogProbability = sumLogProbability / double(sampled.size() + 1);
        attemptResult.compressionRatio = compressionRatio(model.tokenizer().decode(sampled));
        if (readAgain && !wordsRepeat) {
            // Judged by what it kept: the copy's tokens, likely once begun, are no part of the text.
            double kept = 0;
            for (double p : std::as_const(logProbabilities))
                kept += p;
            attemptResult.averageLogProbability = kept / double(sampled.size() + 1);
        }
        const bool failed = (repetitive && !((saidToTheEnd || readAgain) && !wordsRepeat))
            || attemptResult.compressionRatio > options.compressionRatioThreshold
            || attemptResult.averageLogProbability < options.logProbabilityThreshold;
        const bool silent = attemptResult.noSpeechProbability > options.noSpeechThreshold && !result.soundsLikeSpeech;
        double keptSum = endLogProbability;
        for (qsizetype i = 0; i < sampled.size(); ++i)
            keptSum += logProbabilities[i];
        const double likelihood = keptSum / double(sampled.size() + 1);
        const bool loops = wordsRepeat || attemptResult.compressionRatio > options.compressionRatioThreshold;
        if (attempt == 0 || !failed || (keptLoops && !loops) || (keptLoops == loops && likelihood > keptLikelihood)) {
            result = attemptResult;
            keptLikelihood = likelihood;
            keptLoops = loops;
        }
        everyAttemptUnlikely
            = everyAttemptUnlikely && attemptResult.averageLogProbability < options.logProbabilityThreshold;
        result.everyAttemptFailed = failed;
        if (!failed || silent)
            break;
        result.temperaturesRanOut = attempt + 1 == temperatures.size();
    }
    result.unlikely = everyAttemptUnlikely;
    bool mixed = false;
    if (r.multilingual && !options.language && options.readingsInTheirOwnWords) {
        // The decoder sometimes writes the language spoken under another language's token: the text says which it
        // is in, and the notice of a language outside the user's follows what was written, not the token.
        const QString words = whisperSpokenText(result.tokens, r, model.tokenizer());
        const QString written = whisperTextLanguage(words);
        if (!written.isEmpty() && written != result.language && r.languageTokens.contains(written)) {
            result.language = written;
            result.languageUnsure = true;
        }
        mixed = whisperTextMixesLanguages(words, result.language);
    }
    result.draftTokensTaken = state->draftTokensTaken();
    result.decoderPasses = state->decoderPasses();
    result.times = windowTimes;
    state->addTimes(result.times);
    result.times.windowSeconds = double(whole.nsecsElapsed()) / 1e9;
    // The window decoded again under a language fixed by what its text said, carrying this detection's figures.
    const auto decodedAgainUnder = [&](const QString& language) {
        WhisperDecodingOptions again = options;
        again.language = language;
        again.draft.clear();
        WhisperWindowDecoding reread
            = decodeWindow(samples, count, frameCount, timestamps, again, windowIndex, buffers);
        reread.times.add(result.times);
        return reread;
    };
    const auto asDetected = [&](WhisperWindowDecoding reread) {
        reread.heardLanguage = result.heardLanguage;
        reread.heardLanguageProbability = result.heardLanguageProbability;
        reread.languageProbabilities = result.languageProbabilities;
        reread.languageUnsure = true;
        return reread;
    };
    if (clearlyOutside && !result.tokens.isEmpty()) {
        // The outside language was taken on the first step's word. Written in letters other than Latin, where a
        // token is a character or a byte and near certain after the one before, its text is set against the
        // allowed languages' readings as a whole (`whisperLikelihoodAdvantage`) and kept only when likelier by the
        // margin: whisper-base heard espeak-ng French as Thai at 0.85 and 0.95 and wrote Thai letters
        // that the same audio's French reading was likelier than. Only such text pays for the readings, and the
        // window is decoded again under the allowed language that wins.
        const QString words = whisperSpokenText(result.tokens, r, model.tokenizer());
        const QChar::Script script = whisperTextScript(words);
        if (script != QChar::Script_Latin && script != QChar::Script_Unknown) {
            state->rewind(clearlyOutside->start);
            QString allowed = clearlyOutside->allowed;
            const std::optional<WhisperReadingLikelihood> allowedReading
                = whisperBestAllowedReading(*state, model, options, clearlyOutside->firstStep, allowed, result.times);
            // Or, where the allowed languages read unlikely, a language whose words the text check knows.
            const std::optional<WhisperReadingLikelihood> worded = whisperWordedOutsideReading(*state, model, options,
                clearlyOutside->firstStep, {result.language}, allowedReading, allowed, result.times);
            const std::optional<WhisperReadingLikelihood>& instead = worded ? worded : allowedReading;
            const WhisperReadingLikelihood decoded{words, result.averageLogProbability, int(result.tokens.size()) + 1};
            if (instead && whisperTextScript(instead->text) != script
                && whisperLikelihoodAdvantage(decoded, *instead) <= options.outsideReadingMargin)
                return asDetected(decodedAgainUnder(allowed));
        }
    }
    const QString outside = whisperLikeliestOutsideLanguage(result.languageProbabilities, options);
    if (mixed && !outside.isEmpty() && options.allowedLanguages.contains(result.language)) {
        // A sentence that mixes languages under an allowed one is speech in another read as this one (a Spanish
        // opening, then English words), which no reading caught: a first step sure of the allowed language reads
        // none, and the window's own decoding can part from its reading. The window is read again under the
        // likeliest outside language, and that text is kept when its words are not mixed and it is likelier.
        const WhisperWindowDecoding reread = decodedAgainUnder(outside);
        result.times = reread.times;
        const QString rereadWords = whisperSpokenText(reread.tokens, r, model.tokenizer());
        const WhisperReadingLikelihood rereadLikelihood{
            rereadWords, reread.averageLogProbability, int(reread.tokens.size()) + 1};
        const WhisperReadingLikelihood keptLikelihood{whisperSpokenText(result.tokens, r, model.tokenizer()),
            result.averageLogProbability, int(result.tokens.size()) + 1};
        if (!reread.everyAttemptFailed && !whisperTextMixesLanguages(rereadWords, outside)
            && whisperLikelihoodAdvantage(rereadLikelihood, keptLikelihood) > 0)
            return asDetected(reread);
        // With warmer attempts the reading might have been kept.
        result.temperaturesRanOut = result.temperaturesRanOut || reread.temperaturesRanOut;
    }
    return result;
}

WhisperTranscript WhisperTranscriber::transcribe(
    const float* samples, qsizetype count, const WhisperDecodingOptions& options) const
{
    WindowBuffers buffers;
    return transcribe(samples, count, options, buffers);
}

WhisperTranscript WhisperTranscriber::transcribe(
    const float* samples, qsizetype count, const WhisperDecodingOptions& options, WindowBuffers& buffers) const
{
    const WhisperModel& model = *m_model;
    const WhisperGenerationRules& r = model.rules();
    const WhisperTokenizer& tokenizer = model.tokenizer();
    const int fullFrames = 2 * model.dimensions().sourcePositions;
    const qsizetype fullWindow = qsizetype(fullFrames) * WhisperLogMel::hopLength;
    const bool timed = options.timestamps || count > fullWindow;
    WhisperDecodingOptions windowOptions = options;
    WhisperTranscript transcript;
    double logProbabilitySum = 0;
    int keptWindows = 0;
    double keptLoudest = 0; // the loudest frame of the windows kept so far
    int readOn = 0; // windows read on after another's text
    // The text a window left unclosed when the next was read on from its last closed segment: should that reading
    // give no text at all (dropped as silence, or nothing decoded), the words the window before had heard stand.
    struct LeftUnclosed {
        qsizetype segments; // the transcript's segments when the reading on began
        qsizetype readingOn; // the reading on's number among the windows begun
        WhisperSegment segment;
    };
    std::optional<LeftUnclosed> leftUnclosed;
    qsizetype windowsBegun = 0;
    const auto keepWhatTheReadingOnLeftOut = [&] {
        if (leftUnclosed && transcript.segments.size() == leftUnclosed->segments)
            transcript.segments.append(leftUnclosed->segment);
        leftUnclosed.reset();
    };
    // The language each window kept chose when detected, and on what.
    struct ChosenLanguage {
        QString language;
        bool unsure = false;
        QString heard;
        QList<std::pair<QString, double>> probabilities;
    };
    QList<ChosenLanguage> keptLanguages;
    const qsizetype totalFrames = (count + WhisperLogMel::hopLength - 1) / WhisperLogMel::hopLength;
    qsizetype seek = 0;
    quint64 windowIndex = 0;
    while (seek < totalFrames) {
        ++windowsBegun;
        if (leftUnclosed && windowsBegun > leftUnclosed->readingOn)
            keepWhatTheReadingOnLeftOut();
        throwIfWhisperStopRequested(options);
        const qsizetype windowSeek = seek;
        const qsizetype offset = seek * WhisperLogMel::hopLength;
        const qsizetype available = std::min(count - offset, fullWindow);
        const qsizetype segmentFrames = std::min<qsizetype>(fullFrames, totalFrames - seek);
        const double windowStart = double(offset) / WhisperLogMel::sampleRate;
        float peak = 0;
        for (qsizetype i = 0; i < available; ++i)
            peak = std::max(peak, std::abs(onDeviceSample(samples[offset + i])));
        if (peak < options.silencePeak) {
            seek += segmentFrames;
            continue;
        }
        const QList<double> levels = whisperFrameLevels(samples + offset, available);
        const double loudest = levels.isEmpty() ? 0.0 : *std::max_element(levels.cbegin(), levels.cend());
        const int frames = windowFrames(available, options, fullFrames);
        const WhisperWindowDecoding window
            = decodeWindow(samples + offset, available, frames, timed, windowOptions, windowIndex++, buffers);
        ++transcript.windows;
        // The draft is the first window's.
        if (windowIndex == 1)
            transcript.draft = window.prefix + window.tokens;
        windowOptions.draft.clear();
        transcript.draftTokensTaken += window.draftTokensTaken;
        transcript.decoderPasses += window.decoderPasses;
        transcript.times.add(window.times);
        transcript.decodedTokens += int(window.tokens.size());
        transcript.temperaturesRanOut = transcript.temperaturesRanOut || window.temperaturesRanOut;
        if (transcript.language.isEmpty() && !window.language.isEmpty()) {
            transcript.language = window.language;
            transcript.languageUnsure = window.languageUnsure;
            transcript.heardLanguage = window.heardLanguage;
            transcript.languageProbabilities = window.languageProbabilities;
        }
        // Later windows choose their language on everything heard so far, not on the first window alone: a window
        // dropped as silent or unlikely heard its sound all the same (multilingual base gave 30 s of espeak-ng
        // French no-speech 0.64, and the 1.2 s after it, detected alone, came out as English).
        transcript.heard.add(window.ownLanguageProbabilities, window.soundingSeconds);
        if (!options.language)
            windowOptions.heardBefore = transcript.heard;
        // Sound as loud as the speech already kept, for a second or more, is that speech going on: a window
        // that begins in the middle of a sentence reads unlikely at first (multilingual base over the last
        // 2.6 s of a French recording: -1.02 a token, no-speech 0.49), and it is kept unless the model is sure
        // there is no speech.
        const bool goesOnSpeaking = keptLoudest > 0
            && whisperFramesAtLeast(levels, 0, keptLoudest * whisperSoundingBelowLoudest) >= whisperMissedSpeechFrames;
        const bool silent = !window.soundsLikeSpeech
            && ((window.noSpeechProbability > options.noSpeechThreshold
                    && window.averageLogProbability < options.logProbabilityThreshold)
                || (window.unlikely && window.noSpeechProbability > options.unlikelyTextNoSpeechThreshold
                    && !goesOnSpeaking));
        if (silent) {
            seek += segmentFrames;
            continue;
        }
        ++keptWindows;
        keptLoudest = std::max(keptLoudest, loudest);
        if (!options.language && !window.language.isEmpty()) {
            keptLanguages.append(
                {window.language, window.languageUnsure, window.heardLanguage, window.languageProbabilities});
        }
        logProbabilitySum += window.averageLogProbability;
        transcript.temperature = std::max(transcript.temperature, window.temperature);
        transcript.unsure = transcript.unsure || window.everyAttemptFailed;
        const auto addSegment = [&](double start, double end, const QList<int>& tokens, bool decoderTimes) {
            QList<int> text;
            for (int token : tokens) {
                if (token < r.endOfTextToken && !tokenizer.isAdded(token))
                    text.append(token);
            }
            const QString words = tokenizer.decode(text).trimmed();
            if (words.isEmpty() || isOnlyAnnotation(words))
                return;
            // Text timed wholly over quiet (30 dB under the speech), or past the audio's end, is the model going on
            // after the speech: "Was it a good man?" after a recording that ended at "young man." and a second of
            // quiet. A little either side, for timestamps rounded to the step.
            const qsizetype from = std::clamp<qsizetype>(
                qsizetype(std::floor(start * 100.0)) - whisperTimingSlackFrames, 0, levels.size());
            const qsizetype to = std::clamp<qsizetype>(
                qsizetype(std::ceil(end * 100.0)) + whisperTimingSlackFrames, from, levels.size());
            const double quiet = std::max(loudest, keptLoudest) * whisperQuietBelowLoudest;
            if (quiet > 0 && whisperFramesAtLeast(levels.mid(from, to - from), 0, quiet) == 0)
                return;
            // Text after which nothing sounds is the model going on after the speech when its words come far too
            // fast for anyone to say them on the decoder's own times ("CHAPTER XXI." squeezed into 0.1 s over
            // the fading end of "man."), or when its own times hold nothing within 20 dB of the speech.
            const double sounding = std::max(loudest, keptLoudest) * whisperSoundingBelowLoudest;
            const qsizetype ownFrom = std::clamp<qsizetype>(qsizetype(std::floor(start * 100.0)), 0, levels.size());
            const qsizetype ownTo = std::clamp<qsizetype>(
                std::max(qsizetype(std::ceil(end * 100.0)), ownFrom + 1), ownFrom, levels.size());
            if (sounding > 0
                && ((decoderTimes && whisperTextTooFastForSpeech(words, end - start))
                    || whisperFramesAtLeast(levels.mid(ownFrom, ownTo - ownFrom), 0, sounding) == 0)
                && !whisperSoundsAfter(
                    samples, offset + qsizetype(std::ceil(end * 100.0)) * WhisperLogMel::hopLength, count, sounding))
                return;
            const double contentEnd = double(available) / WhisperLogMel::sampleRate;
            transcript.segments.append(
                {windowStart + std::min(start, contentEnd), windowStart + std::min(end, contentEnd), words, text});
        };
        const QList<int>& tokens = window.tokens;
        if (!timed) {
            addSegment(0, double(available) / WhisperLogMel::sampleRate, tokens, false);
            seek += segmentFrames;
            continue;
        }
        const int begin = r.timestampBeginToken;
        const auto isTimestamp = [&](qsizetype i) { return tokens[i] >= begin; };
        const qsizetype n = tokens.size();
        const bool singleTimestampEnding = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
        QList<qsizetype> slices;
        for (qsizetype i = 1; i < n; ++i) {
            if (isTimestamp(i - 1) && isTimestamp(i))
                slices.append(i);
        }
        const double step = 0.02;
        // Where the window's text closed its last segment (frames from the window's start), 0 when it never did,
        // and the text after it, which the next window reads again.
        qsizetype closedFrames = 0;
        QList<int> unclosed;
        if (!slices.isEmpty()) {
            if (singleTimestampEnding)
                slices.append(n);
            qsizetype last = 0;
            for (qsizetype slice : slices) {
                const QList<int> piece = tokens.mid(last, slice - last);
                addSegment((piece.first() - begin) * step, (piece.last() - begin) * step, piece, true);
                last = slice;
            }
            closedFrames = qsizetype(tokens[last - 1] - begin) * whisperFramesPerTimestamp;
            unclosed = tokens.mid(last);
            const qsizetype advance = singleTimestampEnding ? segmentFrames : closedFrames;
            // A window that ends at its first timestamp still moves on.
            seek += advance > 0 && !(options.singleWindow && count <= fullWindow) ? std::min(advance, segmentFrames)
                                                                                  : segmentFrames;
        } else {
            // One segment at most, from the window's start: closed only by a timestamp after its text. Text after
            // its only timestamp runs to the audio's end: taken as closed there, base.en's "<|1.00|> He might even
            // have been made amiable himself." over 4.1 s was written, then read again from 1 s and pasted twice.
            double end = double(segmentFrames) / 100.0;
            if (n >= 2 && isTimestamp(n - 1) && !isTimestamp(n - 2) && tokens[n - 1] != begin) {
                end = (tokens[n - 1] - begin) * step;
                closedFrames = qsizetype(tokens[n - 1] - begin) * whisperFramesPerTimestamp;
            }
            addSegment(0, end, tokens, false);
            seek += segmentFrames;
        }
        // A window's text can end before its audio does: the model closes its last segment (a single timestamp
        // and the end of text) with speech still to come, or the token limit cuts it. Taken at its word, that
        // moves on a whole window (multilingual base over 30.2 s of French closed at 27.6 s and lost the last
        // sentence), or ends a window read once for a caller that cuts at pauses. Whatever sounds on after the
        // last closed segment is read again from there, rather than lost.
        // A second or more on (but for the first reading on in a window read once, whose caller cuts the audio
        // short enough), and in a window read once at most `whisperMostReadingsOn` times: a model that closes early
        // over and over (noise, a generated checkpoint) would otherwise read a window for every few timestamps.
        // Not only once there: a reading on that closes early in its turn would lose what sounds after it (the
        // last words of a dictation of one window, read on from its last sentence's start).
        const bool oneWindow = options.singleWindow && count <= fullWindow;
        const bool movesPastItsText
            = closedFrames > 0 && closedFrames < segmentFrames && seek - windowSeek > closedFrames;
        const bool readsOn = movesPastItsText
            && (oneWindow ? readOn == 0 || (readOn < whisperMostReadingsOn && closedFrames >= whisperMissedSpeechFrames)
                          : closedFrames >= whisperMissedSpeechFrames)
            && (window.truncated
                || whisperFramesAtLeast(levels, closedFrames, loudest * whisperSoundingBelowLoudest)
                    >= whisperMissedSpeechFrames);
        if (readsOn && !options.readOnAfterTheText)
            transcript.readingOnLeftOut = true;
        if (readsOn && options.readOnAfterTheText) {
            seek = windowSeek + closedFrames;
            ++readOn;
            keepWhatTheReadingOnLeftOut();
            QList<int> text;
            for (int token : std::as_const(unclosed)) {
                if (token < r.endOfTextToken && !tokenizer.isAdded(token))
                    text.append(token);
            }
            if (const QString words = tokenizer.decode(text).trimmed(); !words.isEmpty() && !isOnlyAnnotation(words))
                leftUnclosed = LeftUnclosed{transcript.segments.size(), windowsBegun + 1,
                    {windowStart + double(closedFrames) / 100.0,
                        windowStart + double(available) / WhisperLogMel::sampleRate, words, text}};
        } else if (movesPastItsText) {
            // No window reads the rest again: the text begun after the last closed segment (base: the last
            // four words of 28.5 s of French) runs to the audio's end.
            addSegment(double(closedFrames) / 100.0, double(available) / WhisperLogMel::sampleRate, unclosed, false);
        }
    }
    keepWhatTheReadingOnLeftOut();
    QStringList texts;
    for (const WhisperSegment& segment : std::as_const(transcript.segments))
        texts.append(segment.text);
    transcript.text = texts.join(u' ');
    transcript.averageLogProbability = keptWindows > 0 ? logProbabilitySum / keptWindows : 0;
    if (!keptLanguages.isEmpty()) {
        // The last window chose on all of the speech: the text is written in its language throughout, the
        // windows that chose otherwise on less of it read again under it.
        const ChosenLanguage& last = keptLanguages.last();
        transcript.language = last.language;
        transcript.languageUnsure = last.unsure;
        transcript.heardLanguage = last.heard;
        transcript.languageProbabilities = last.probabilities;
        const bool agree = std::all_of(keptLanguages.cbegin(), keptLanguages.cend(),
            [&](const ChosenLanguage& window) { return window.language == last.language; });
        if (!agree) {
            WhisperDecodingOptions again = options;
            again.language = last.language;
            again.draft.clear();
            WhisperTranscript reread = transcribe(samples, count, again, buffers);
            // Kept, as a window's readings are, when it is likelier: the last window's language may be a choice
            // among the allowed ones that the others' speech does not fit.
            const QString written = whisperTextLanguage(reread.text);
            if (reread.text.isEmpty()
                || whisperLikelihoodAdvantage(
                       whisperTranscriptLikelihood(reread), whisperTranscriptLikelihood(transcript))
                    < 0
                || (!written.isEmpty() && written != last.language)
                || whisperTextMixesLanguages(reread.text, last.language)) {
                transcript.times.add(reread.times);
                transcript.windows += reread.windows;
                transcript.decoderPasses += reread.decoderPasses;
                transcript.temperaturesRanOut = transcript.temperaturesRanOut || reread.temperaturesRanOut;
                transcript.readingOnLeftOut = transcript.readingOnLeftOut || reread.readingOnLeftOut;
                transcript.language = keptLanguages.first().language;
                transcript.languageUnsure = keptLanguages.first().unsure;
                transcript.heardLanguage = keptLanguages.first().heard;
                transcript.languageProbabilities = keptLanguages.first().probabilities;
                return transcript;
            }
            reread.times.add(transcript.times);
            reread.windows += transcript.windows;
            reread.decoderPasses += transcript.decoderPasses;
            reread.temperaturesRanOut = reread.temperaturesRanOut || transcript.temperaturesRanOut;
            reread.readingOnLeftOut = reread.readingOnLeftOut || transcript.readingOnLeftOut;
            reread.languageUnsure = transcript.languageUnsure;
            reread.heardLanguage = transcript.heardLanguage;
            reread.languageProbabilities = transcript.languageProbabilities;
            reread.heard = transcript.heard;
            return reread;
        }
    }
    return transcript;
}

} // namespace orvix
