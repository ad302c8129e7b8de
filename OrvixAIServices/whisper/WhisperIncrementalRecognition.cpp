#include "WhisperIncrementalRecognition.h"

#include "WhisperTextLanguage.h"
#include "WhisperWordTimes.h"
#include "local/OnDeviceSample.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace orvix {

namespace {

constexpr int incrementalFrameSamples = StreamingVoiceDetector::frameSamples;
// Voice this long after a window's last segment, and after a pause, is speech the decoding left out.
constexpr double missedSpeechSeconds = 1.0;
// Quiet this long between words is a pause the speech may be taken up again after.
constexpr double resumingPauseSeconds = 0.2;
// Text sampled this warm is not carried into later prompts, which it would lead astray.
constexpr double warmPromptTemperature = 0.5;
// A 10 ms frame this far under the loudest of the speech it follows is quiet (about -20 dB): the room, not words.
constexpr double quietBelowTheSpeech = 0.1;

int incrementalFrames(double seconds)
{
    return std::max(1, int(std::lround(seconds * 100.0)));
}

qint64 incrementalSamples(double seconds)
{
    return qint64(std::llround(seconds * WhisperLogMel::sampleRate));
}

QStringList incrementalWords(const QString& text)
{
    static const QRegularExpression separators(
        QStringLiteral("[^\\w']+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// Whether `rest` only says again, in order, words that `text` ends with (give or take a few the two read
// differently): a re-reading of the end of the text rather than speech it left out.
bool incrementalRepeatsTheEnd(const QString& text, const QString& rest)
{
    const QStringList said = incrementalWords(text);
    const QStringList again = incrementalWords(rest);
    if (again.isEmpty())
        return true;
    qsizetype next = 0;
    for (qsizetype i = std::max<qsizetype>(0, said.size() - again.size() - 3); i < said.size() && next < again.size();
         ++i) {
        if (said[i] == again[next])
            ++next;
    }
    return next == again.size();
}

// Whether `longer`, a reading of the audio `shorter` read and of more after it, leaves out the words `shorter` opens
// with: most of its first four are not found in order among the longer reading's first words (a word or two read
// otherwise, or put in, do not count).
bool incrementalLosesTheOpening(const QString& shorter, const QString& longer)
{
    const QStringList opening = incrementalWords(shorter).mid(0, 4);
    const QStringList read = incrementalWords(longer);
    qsizetype at = 0;
    qsizetype missed = 0;
    for (const QString& word : opening) {
        const auto end = read.cbegin() + std::min(read.size(), at + 3);
        const auto found = std::find(read.cbegin() + std::min(read.size(), at), end, word);
        if (found == end)
            ++missed;
        else
            at = found - read.cbegin() + 1;
    }
    return 2 * missed > opening.size();
}

} // namespace

QString whisperPrompt(const WhisperModel& model, const QStringList& vocabulary, const QString& previousText)
{
    const WhisperTokenizer& tokenizer = model.tokenizer();
    // What the decoder keeps of a prompt, less a little for the joins, which tokenise a token more or less
    // than the pieces counted one by one.
    const qsizetype room = model.dimensions().targetPositions / 2 - 1 - 4;
    const QStringList earlier = previousText.simplified().split(u' ', Qt::SkipEmptyParts);
    const qsizetype vocabularyRoom = earlier.isEmpty() ? room : room / 2;
    // The earlier text only carries the dictation on (its last sentence or two): more of it, and the decoder
    // begins to say it again.
    const qsizetype earlierRoom = room / 4;
    QStringList words;
    qsizetype used = 0;
    for (const QString& entry : vocabulary) {
        const QString word = entry.simplified();
        if (word.isEmpty() || words.contains(word, Qt::CaseInsensitive))
            continue;
        const qsizetype cost = tokenizer.encode(QStringLiteral(", ") + word).size();
        // The words come most important first: the first that does not fit ends the list.
        if (used + cost > vocabularyRoom)
            break;
        words.append(word);
        used += cost;
    }
    QString prompt = words.join(QStringLiteral(", "));
    if (!prompt.isEmpty()) {
        prompt += u'.';
        ++used;
    }
    qsizetype first = earlier.size();
    qsizetype earlierUsed = 0;
    while (first > 0) {
        const qsizetype cost = tokenizer.encode(u' ' + earlier[first - 1]).size();
        if (used + cost > room || earlierUsed + cost > earlierRoom)
            break;
        used += cost;
        earlierUsed += cost;
        --first;
    }
    const QString tail = earlier.mid(first).join(u' ');
    if (tail.isEmpty())
        return prompt;
    return prompt.isEmpty() ? tail : prompt + u' ' + tail;
}

void setWhisperRecognitionLanguage(OnDeviceRecognition& recognition, const QString& decoded,
    const std::optional<QString>& requested, bool multilingual)
{
    recognition.languageDetected = false;
    if (!decoded.isEmpty()) {
        recognition.language = decoded;
        recognition.languageDetected = multilingual && !requested;
    } else if (requested && multilingual) {
        recognition.language = requested;
    } else if (!multilingual) {
        recognition.language = QStringLiteral("en");
    } else {
        recognition.language.reset();
    }
}

void setWhisperUnsureLanguage(
    OnDeviceRecognition& recognition, const WhisperTranscript& transcript, const QStringList& allowedLanguages)
{
    // Only a text written outside the allowed languages is the user's to hear of. A text in one of them, sure or
    // not, is what they expect: a notice there was wrong far more often than the text was.
    if (transcript.text.isEmpty() || allowedLanguages.isEmpty() || transcript.language.isEmpty()
        || allowedLanguages.contains(transcript.language))
        return;
    recognition.unsureOutsideLanguage = transcript.language;
}

WhisperIncrementalRecognition::WhisperIncrementalRecognition(
    WhisperTranscriber transcriber, WhisperDecodingOptions options, QStringList vocabulary, Pacing pacing)
    : m_transcriber(std::move(transcriber))
    , m_options(std::move(options))
    , m_requestedLanguage(m_options.language)
    , m_vocabulary(std::move(vocabulary))
    , m_pacing(pacing)
    , m_voice(std::in_place)
    , m_gate(incrementalFrames(pacing.openingVoiceSeconds), 0, incrementalFrames(pacing.closingSilenceSeconds))
{
    freeReleasedWhisperMemory();
    m_options.prompt.clear();
    m_frame.reserve(incrementalFrameSamples);
    std::function<bool()> asked = std::move(m_options.stopRequested);
    m_options.stopRequested = [stopped = m_stopped, asked = std::move(asked)] {
        return stopped->load(std::memory_order_relaxed) || (asked && asked());
    };
}

WhisperIncrementalRecognition::~WhisperIncrementalRecognition()
{
    // A 30 s window's decoder state and encoder buffers are some 40 MB, which an idle application would otherwise
    // keep until its next dictation.
    releaseWhisperMemoryInBackground(
        {std::shared_ptr<void>(std::move(m_buffers)), m_transcriber.model().takeEncoderBuffers()});
}

void WhisperIncrementalRecognition::checkOpen()
{
    if (m_stopped->load(std::memory_order_relaxed)) {
        cancel();
        throw OnDeviceRecognitionCancelled();
    }
    if (m_ended)
        throw OnDeviceEngineError(QStringLiteral("The recognition has already ended."));
}

void WhisperIncrementalRecognition::interrupt()
{
    m_stopped->store(true, std::memory_order_relaxed);
}

void WhisperIncrementalRecognition::finishing()
{
    m_finishing->store(true, std::memory_order_relaxed);
}

void WhisperIncrementalRecognition::append(const float* samples, qsizetype count)
{
    checkOpen();
    // A draft is for the newest audio: while more than a draft's step of these samples is still to come (the
    // caller read a queue that had fallen behind), none is made, as the next would supersede it at once.
    const qsizetype draftsFrom = count - incrementalSamples(std::max(m_pacing.hypothesisSeconds, 0.0));
    // Nor is the voice's end drafted in such a piece: what came after it is there already.
    const bool backlog = draftsFrom > 0;
    for (qsizetype i = 0; i < count; ++i) {
        m_pending.push_back(samples[i]);
        ++m_heard;
        m_frame.push_back(onDeviceDecoderSample(samples[i]));
        if (qsizetype(m_frame.size()) == incrementalFrameSamples) {
            takeFrame(i >= draftsFrom, !backlog);
            m_frame.clear();
        }
    }
}

void WhisperIncrementalRecognition::takeFrame(bool mayDraft, bool mayDraftVoiceEnd)
{
    const bool voiced = m_voice->isVoiced(m_frame.data());
    if (voiced) {
        if (m_quietFrames >= incrementalFrames(resumingPauseSeconds))
            m_resumptions.push_back(m_heard - incrementalFrameSamples);
        m_quietFrames = 0;
        m_lastVoiced = m_heard;
    } else {
        ++m_quietFrames;
    }
    const bool wasInSpeech = m_gate.inSpeech();
    const bool closed = m_gate.takeFrame(StreamingSpeechGate::Frame(m_frame.begin(), m_frame.end()), voiced);
    // The gate's copy of the audio is not needed: the samples are kept here.
    m_gate.releaseAll();
    if (!wasInSpeech && m_gate.inSpeech())
        m_spokeSinceAdvance = true;
    if (closed) {
        const double before = m_processingSeconds;
        const int decodesBefore = m_work.decodes;
        WhisperTranscript decoded = decodePending(m_heard - m_pendingStart);
        if (m_advance && m_advance->end > m_pendingStart && !m_advance->transcript.unsure
            && m_advance->transcript.temperature <= warmPromptTemperature
            && incrementalLosesTheOpening(m_advance->transcript.text, decoded.text)) {
            // The window read again to this pause left out words the last pause's reading of the same start
            // opened with (base over 16 s of a starved core's capture: "had then leisure …" where the reading to
            // 10.7 s began "And Mr. John Dashwood had then leisure"). Those words would be lost at the commit:
            // the last pause's reading is committed instead, and what followed it is decoded after it.
            const Decoded earlier = *m_advance;
            commit(earlier.transcript, earlier.end);
            ++m_work.openingsKept;
            decoded = decodePending(m_heard - m_pendingStart);
        }
        m_advance = Decoded{m_heard, std::move(decoded)};
        m_work.lastAdvanceEnd = m_heard;
        m_work.lastAdvanceSeconds = m_processingSeconds - before;
        m_work.lastAdvanceText = m_advance->transcript.text;
        m_work.lastAdvanceTimes = m_advance->transcript.times;
        m_work.lastAdvanceDraftTokens = m_advance->transcript.draftTokensTaken;
        m_work.lastAdvanceDecodes = m_work.decodes - decodesBefore;
        m_work.lastAdvanceTemperature = m_advance->transcript.temperature;
        m_spokeSinceAdvance = false;
    }
    const qint64 pending = m_heard - m_pendingStart;
    if (pending > incrementalSamples(m_pacing.commitSeconds) && m_advance && m_advance->end > m_pendingStart) {
        const Decoded advance = *m_advance;
        commit(advance.transcript, advance.end);
    } else if (pending > incrementalSamples(m_pacing.longestPendingSeconds)) {
        commitWithoutPause();
    } else if (mayDraft && m_pacing.hypothesisSeconds > 0 && m_spokeSinceAdvance && m_gate.inSpeech() && !closed
        && m_quietFrames < incrementalFrames(resumingPauseSeconds) && !m_finishing->load(std::memory_order_relaxed)) {
        // Not once the voice has paused a while: the pause may be closing, and its own decoding, which needs no
        // draft of the same audio, would wait behind this one (a draft begun 0.38 s into a pause held the text up
        // for 0.5 s). Speech taken up again gets its draft at once.
        const double wait
            = std::max(m_pacing.hypothesisSeconds, m_pacing.hypothesisCostFactor * m_lastHypothesisSeconds);
        // As the voice stops, the words said since the last draft are drafted (at once, or as soon as the spacing
        // allows), so that a release in the quiet after them takes that reading and decodes nothing; only when that
        // draft, as long as the last, ends before the pause would close.
        const double quiet = m_quietFrames / 100.0;
        const bool voiceEnded = mayDraftVoiceEnd && m_pacing.voiceEndDraftSeconds > 0
            && m_quietFrames >= incrementalFrames(m_pacing.voiceEndDraftSeconds) && m_lastVoiced > m_lastHypothesis
            && quiet + m_lastHypothesisSeconds < m_pacing.closingSilenceSeconds
            && m_heard - m_lastHypothesis
                >= incrementalSamples(m_pacing.hypothesisCostFactor * m_lastHypothesisSeconds);
        if (m_heard - m_lastHypothesis >= incrementalSamples(wait) || voiceEnded)
            hypothesize();
    }
}

QStringList WhisperIncrementalRecognition::promptTexts() const
{
    QStringList texts;
    for (const WhisperTranscript& transcript : std::as_const(m_committed)) {
        // As the publisher's decoding does after a window sampled warm: the prompt starts afresh after it. So it
        // does after text that failed at every temperature, which the publisher's kept from its warmest attempt.
        if (transcript.temperature > warmPromptTemperature || transcript.unsure)
            texts.clear();
        else
            texts.append(transcript.text);
    }
    return texts;
}

void WhisperIncrementalRecognition::hypothesize()
{
    // What `finish` would decode if the key were released now: after committing what the last pause decoded,
    // the speech since it, prompted and in the language as that commit leaves them.
    qint64 offset = 0;
    QStringList texts = promptTexts();
    const WhisperLanguageEvidence heardBefore = m_options.heardBefore;
    if (m_advance && m_advance->end > m_pendingStart) {
        offset = m_advance->end - m_pendingStart;
        const WhisperTranscript& advance = m_advance->transcript;
        if (!advance.text.isEmpty()) {
            if (advance.temperature > warmPromptTemperature || advance.unsure)
                texts.clear();
            else
                texts.append(advance.text);
            if (!m_options.language)
                m_options.heardBefore.add(advance.heard);
        }
    }
    QElapsedTimer timer;
    timer.start();
    m_lastHypothesis = m_heard;
    const qint64 count = qint64(m_pending.size()) - offset;
    // Begun once the voice had stopped, this draft reads all the speech so far: a release in the quiet that follows
    // takes its reading whole, so the release lets it run on rather than decode the same window again from nothing
    // (multilingual base on two slower cores: a draft of 0.33 s begun 20 ms after the voice's end, 0.2 s before the
    // release, had been stopped and the release's own decoding then took 0.33 s).
    const bool readsTheVoicesEnd = m_lastVoiced < m_heard;
    try {
        decodeSpan(offset, count, texts.join(u' '), true, true, !readsTheVoicesEnd);
    } catch (const WhisperDecodingCancelled&) {
        // `finishing` came: the draft made before stands.
        m_options.heardBefore = heardBefore;
        return;
    } catch (...) {
        m_options.heardBefore = heardBefore;
        throw;
    }
    m_options.heardBefore = heardBefore;
    m_lastHypothesisSeconds = double(timer.nsecsElapsed()) / 1e9;
    ++m_work.hypotheses;
    m_work.lastHypothesisQuietSeconds = m_quietFrames / 100.0;
    m_work.lastHypothesisSeconds = m_lastHypothesisSeconds;
}

WhisperTranscript WhisperIncrementalRecognition::decodeSpan(
    qint64 offset, qint64 count, const QString& earlier, bool keepsDraft, bool forDraft, bool finishingStops)
{
    WhisperDecodingOptions options = m_options;
    if (forDraft) {
        if (finishingStops)
            options.stopRequested = [finishing = m_finishing, asked = m_options.stopRequested] {
                return finishing->load(std::memory_order_relaxed) || asked();
            };
        // Only a decoding's first attempt takes a draft: the warmer ones, after text that failed its checks, would
        // make the draft late (a draft that sampled warm took 1 s and held up the pause's decoding behind it).
        options.temperatures = {options.temperatures.value(0, 0.0)};
        // The draft is the first window's tokens.
        options.readOnAfterTheText = false;
    }
    options.prompt = whisperPrompt(m_transcriber.model(), m_vocabulary, earlier);
    const qint64 start = m_pendingStart + offset;
    const auto draft
        = std::find_if(m_drafts.begin(), m_drafts.end(), [start](const Draft& made) { return made.start == start; });
    if (draft != m_drafts.end())
        options.draft = draft->tokens;
    // Timed, as Whisper reads long audio: without timestamps a window of several sentences lost words. One
    // window: the pauses cut the audio here, and a second window over a tail said its words again.
    options.timestamps = true;
    options.singleWindow = true;
    // Several sentences in a window cut to their length lose and garble words (tiny at a 20 s window: 12 to 21 %
    // word error where the full window makes 5.6 %): past 15 s the transcriber reads the model's whole window.
    const WhisperTranscript transcript = transcribe(m_pending.data() + offset, count, options, forDraft);
    if (keepsDraft) {
        // Only the starts decodings are still made from: the committed point and where the pending audio's
        // last decoding at a pause ended.
        const qint64 afterPause = m_advance ? m_advance->end : -1;
        std::erase_if(m_drafts, [&](const Draft& made) {
            return made.start == start || (made.start != m_pendingStart && made.start != afterPause);
        });
        // A draft's reading is the release's when its one temperature and its leaving out the reading on changed
        // nothing.
        std::optional<Reading> reading;
        if (!forDraft
            || (!transcript.readingOnLeftOut && (!transcript.temperaturesRanOut || m_options.temperatures.size() <= 1)))
            reading = Reading{count, options.prompt, options.language, options.heardBefore, transcript};
        m_drafts.push_back({start, transcript.draft, std::move(reading)});
    }
    return transcript;
}

const WhisperIncrementalRecognition::Reading* WhisperIncrementalRecognition::quietlyReadPending() const
{
    const auto made = std::find_if(
        m_drafts.cbegin(), m_drafts.cend(), [this](const Draft& draft) { return draft.start == m_pendingStart; });
    if (made == m_drafts.cend() || !made->reading || made->reading->count > qint64(m_pending.size()))
        return nullptr;
    const Reading& reading = *made->reading;
    // Nothing after the reading's end that the voice detection heard as voice, nor a frame of it within 20 dB of
    // the speech read: the fading end of a word stays for the release to decode with the rest.
    if (m_lastVoiced > m_pendingStart + reading.count)
        return nullptr;
    const qsizetype frame = WhisperLogMel::hopLength;
    double loudest = 0;
    for (qsizetype at = 0; at < reading.count; at += frame)
        loudest
            = std::max(loudest, onDeviceLevel(m_pending.data(), at, std::min<qsizetype>(reading.count, at + frame)));
    const qsizetype pending = qsizetype(m_pending.size());
    for (qsizetype at = reading.count; at < pending; at += frame) {
        if (onDeviceLevel(m_pending.data(), at, std::min(pending, at + frame)) >= loudest * quietBelowTheSpeech)
            return nullptr;
    }
    // Decoded as the release would decode those samples: after the same text, in the same language, and, when the
    // language is detected, on the same evidence.
    if (reading.prompt != whisperPrompt(m_transcriber.model(), m_vocabulary, promptTexts().join(u' '))
        || reading.language != m_options.language
        || (!m_options.language && m_transcriber.model().rules().multilingual
            && !(reading.heardBefore == m_options.heardBefore)))
        return nullptr;
    return &reading;
}

WhisperTranscript WhisperIncrementalRecognition::transcribe(
    const float* samples, qint64 count, const WhisperDecodingOptions& options, bool forDraft)
{
    QElapsedTimer timer;
    timer.start();
    WhisperTranscript transcript;
    try {
        transcript = m_transcriber.transcribe(samples, count, options, *m_buffers);
    } catch (const WhisperModelError& error) {
        throw OnDeviceEngineError(error.errorDescription());
    } catch (const WhisperDecodingCancelled&) {
        // A draft given up for `finishing` only: the recognition goes on.
        if (forDraft && !m_options.stopRequested())
            throw;
        // Stopped by `interrupt`: what it holds goes now, as at a cancel.
        cancel();
        throw OnDeviceRecognitionCancelled();
    }
    m_processingSeconds += double(timer.nsecsElapsed()) / 1e9;
    return transcript;
}

WhisperTranscript WhisperIncrementalRecognition::decodePending(qint64 count, const WhisperTranscript* read)
{
    QStringList texts = promptTexts();
    WhisperTranscript transcript;
    if (read) {
        transcript = *read;
    } else {
        transcript = decodeSpan(0, count, texts.join(u' '));
        m_work.decodes += std::max(transcript.windows, 1);
        m_work.longestDecodedSamples = std::max(m_work.longestDecodedSamples, count);
    }
    if (transcript.text.isEmpty() && m_cutOff
        && std::min(m_lastVoiced - m_pendingStart, count) >= incrementalSamples(missedSpeechSeconds)) {
        // The speech a commit without a pause cut off, read again alone from its segment's start, came back as
        // silence (base over the last 2 s of 28.5 s of French: no-speech 0.61): a window that begins inside a
        // sentence can sound so to the model. The voice went on there, so the first reading stands.
        transcript.segments = m_cutOff->segments;
        transcript.text = m_cutOff->text;
        transcript.averageLogProbability = m_cutOff->averageLogProbability;
        transcript.temperature = std::max(transcript.temperature, m_cutOff->temperature);
        transcript.unsure = transcript.unsure || m_cutOff->unsure;
        if (transcript.language.isEmpty())
            transcript.language = m_cutOff->language;
    }
    if (transcript.segments.isEmpty())
        return transcript;
    // The model sometimes ends a window's text before its last sentence (base dropped one of the LibriVox
    // sentences so): voice taken up after a pause past the last segment's end, and going on a while, is
    // decoded once more, after what was said. Only after a pause: the segments' ends are often early (tiny
    // put whole seconds), and the voice just after one is the end of its own words, which a window from
    // there said again ("…near a station. The shop near a station.").
    const qint64 covered = std::min(count, incrementalSamples(transcript.segments.last().end));
    const qint64 lastVoice = std::min(m_lastVoiced - m_pendingStart, count);
    const auto resumed = std::find_if(
        m_resumptions.cbegin(), m_resumptions.cend(), [&](qint64 start) { return start - m_pendingStart >= covered; });
    if (resumed == m_resumptions.cend())
        return transcript;
    // A little of the pause before the voice detector heard the speech, for its first sound.
    const qint64 from = std::max(covered, *resumed - m_pendingStart - incrementalSamples(0.1));
    if (from >= count || lastVoice - from < incrementalSamples(missedSpeechSeconds))
        return transcript;
    if (transcript.temperature <= warmPromptTemperature && !transcript.unsure)
        texts.append(transcript.text);
    const WhisperTranscript rest = decodeSpan(from, count - from, texts.join(u' '), false);
    m_work.decodes += std::max(rest.windows, 1);
    m_work.longestDecodedSamples = std::max(m_work.longestDecodedSamples, count - from);
    if (rest.text.isEmpty() || incrementalRepeatsTheEnd(transcript.text, rest.text))
        return transcript;
    const double shift = double(from) / WhisperLogMel::sampleRate;
    for (WhisperSegment segment : rest.segments) {
        segment.start += shift;
        segment.end += shift;
        transcript.segments.append(segment);
    }
    transcript.text += u' ' + rest.text;
    transcript.averageLogProbability = (transcript.averageLogProbability + rest.averageLogProbability) / 2;
    transcript.decodedTokens += rest.decodedTokens;
    transcript.times.add(rest.times);
    transcript.temperature = std::max(transcript.temperature, rest.temperature);
    transcript.unsure = transcript.unsure || rest.unsure;
    transcript.heard.add(rest.heard);
    return transcript;
}

void WhisperIncrementalRecognition::commit(const WhisperTranscript& transcript, qint64 end)
{
    const qint64 dropped = std::clamp<qint64>(end - m_pendingStart, 0, qint64(m_pending.size()));
    if (!transcript.text.isEmpty()) {
        m_committed.append(transcript);
        m_committedWords.append(pendingWords(transcript, end - m_pendingStart));
        // What follows chooses its language on all that was heard so far, and the committed text is read again at
        // the release should the speech after it settle on another: its audio is kept while the language is open.
        if (detectsLanguage()) {
            m_options.heardBefore.add(transcript.heard);
            m_committedAudio.push_back(
                {m_pendingStart, std::vector<float>(m_pending.begin(), m_pending.begin() + dropped)});
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + dropped);
    m_pendingStart += dropped;
    m_resumptions.erase(std::remove_if(m_resumptions.begin(), m_resumptions.end(),
                            [this](qint64 start) { return start < m_pendingStart; }),
        m_resumptions.end());
    m_advance.reset();
    m_cutOff.reset();
    ++m_work.commits;
}

void WhisperIncrementalRecognition::commitWithoutPause()
{
    // No pause to cut at: the segments' times say where the last whole sentence ends. The last segment may be
    // cut off by the window's end, so it is decoded again with what follows.
    WhisperTranscript timed = decodePending(qint64(m_pending.size()));
    qint64 end = m_heard;
    std::optional<WhisperTranscript> cutOff;
    if (timed.segments.size() >= 2) {
        const WhisperSegment last = timed.segments.takeLast();
        end = m_pendingStart + incrementalSamples(last.start);
        cutOff = timed;
        cutOff->segments = {{0, last.end - last.start, last.text, last.tokens}};
        cutOff->text = last.text;
    } else if (timed.segments.isEmpty()) {
        // Nothing heard: the last second stays, in case speech is starting.
        end = m_heard - incrementalSamples(1.0);
    }
    QStringList texts;
    for (const WhisperSegment& segment : std::as_const(timed.segments))
        texts.append(segment.text);
    timed.text = texts.join(u' ');
    commit(timed, end);
    m_cutOff = std::move(cutOff);
    // What is left was cut off mid-speech.
    m_spokeSinceAdvance = true;
}

bool WhisperIncrementalRecognition::detectsLanguage() const
{
    return !m_requestedLanguage && m_transcriber.model().rules().multilingual;
}

void WhisperIncrementalRecognition::settleLanguage(
    QList<WhisperTranscript>& finals, QList<LocalStreamingTokenTiming>& words, qint64 lastCount)
{
    // The last decoding chose its language on everything heard before it as well as its own stretch: text
    // committed earlier in another language, chosen on less, is read again in it before anything is pasted.
    QString language;
    m_work.partLanguages.clear();
    for (const WhisperTranscript& transcript : std::as_const(finals)) {
        if (!transcript.text.isEmpty() && !transcript.language.isEmpty())
            language = transcript.language;
        if (!transcript.text.isEmpty())
            m_work.partLanguages.append(QStringLiteral("%1 (heard %2 %3)")
                                            .arg(transcript.language, transcript.languageProbabilities.value(0).first)
                                            .arg(transcript.languageProbabilities.value(0).second, 0, 'f', 2));
    }
    // Every part's audio is at hand: the committed ones' and, after them, the pending audio's.
    const qsizetype pieces = qsizetype(m_committedAudio.size()) + (lastCount >= 0 ? 1 : 0);
    if (language.isEmpty() || finals.size() != pieces)
        return;
    const auto audio = [&](qsizetype i) -> std::tuple<const float*, qint64, qint64> {
        if (i < qsizetype(m_committedAudio.size()))
            return {m_committedAudio[size_t(i)].samples.data(), qint64(m_committedAudio[size_t(i)].samples.size()),
                m_committedAudio[size_t(i)].start};
        return {m_pending.data(), lastCount, m_pendingStart};
    };
    bool reread = false;
    QStringList texts;
    for (qsizetype i = 0; i < finals.size(); ++i) {
        WhisperTranscript& transcript = finals[i];
        if (!transcript.text.isEmpty() && !transcript.language.isEmpty() && transcript.language != language) {
            const auto [samples, count, start] = audio(i);
            WhisperDecodingOptions options = m_options;
            options.language = language;
            options.heardBefore = {};
            options.prompt = whisperPrompt(m_transcriber.model(), m_vocabulary, texts.join(u' '));
            options.timestamps = true;
            options.singleWindow = true;
            WhisperTranscript again = transcribe(samples, count, options);
            ++m_work.languageRereads;
            m_work.decodes += std::max(again.windows, 1);
            // As between readings of one window, the likelier reading in its own words is kept: the last part's
            // language may be a choice among the allowed ones that does not fit this part's speech, and a reading
            // that hears nothing leaves the text as it was.
            const QString written = whisperTextLanguage(again.text);
            if (!again.text.isEmpty()
                && whisperLikelihoodAdvantage(
                       whisperTranscriptLikelihood(again), whisperTranscriptLikelihood(transcript))
                    >= 0
                && (written.isEmpty() || written == language) && !whisperTextMixesLanguages(again.text, language)) {
                again.heard = transcript.heard;
                transcript = again;
                reread = true;
            }
        }
        if (transcript.temperature > warmPromptTemperature || transcript.unsure)
            texts.clear();
        else if (!transcript.text.isEmpty())
            texts.append(transcript.text);
    }
    m_work.partsInSeveralLanguages = std::any_of(finals.cbegin(), finals.cend(), [&](const WhisperTranscript& part) {
        return !part.text.isEmpty() && !part.language.isEmpty() && part.language != language;
    });
    if (!reread)
        return;
    words.clear();
    for (qsizetype i = 0; i < finals.size(); ++i) {
        const auto [samples, count, start] = audio(i);
        words.append(wordsOver(finals[i], samples, count, start));
    }
}

OnDeviceRecognition WhisperIncrementalRecognition::finish()
{
    checkOpen();
    QList<WhisperTranscript> finals = m_committed;
    QList<LocalStreamingTokenTiming> words = m_committedWords;
    // The pending audio the last of `finals` after the committed ones was decoded from, when there is one.
    qint64 lastCount = -1;
    if (!m_spokeSinceAdvance && !m_gate.inSpeech()) {
        // Nothing but the pause since the last decoding (committed, or not yet).
        if (m_advance) {
            finals.append(m_advance->transcript);
            words.append(pendingWords(m_advance->transcript, m_advance->end - m_pendingStart));
            lastCount = std::clamp<qint64>(m_advance->end - m_pendingStart, 0, qint64(m_pending.size()));
        }
    } else if (!m_pending.empty()) {
        // What was decoded at the last pause stands: only the speech after it is left to decode, so that the
        // release never waits for the whole dictation to be decoded a second time.
        QElapsedTimer timer;
        timer.start();
        if (m_advance && m_advance->end > m_pendingStart) {
            const Decoded advance = *m_advance;
            commit(advance.transcript, advance.end);
            finals = m_committed;
            words = m_committedWords;
        }
        if (const Reading* read = quietlyReadPending()) {
            // The last draft read all the speech and nothing sounds after it: the release decodes nothing but what
            // that window left out after a pause, as any release would.
            m_work.finishTookDraft = true;
            m_work.finishTakenEnd = m_pendingStart + read->count;
            const int decodesBefore = m_work.decodes;
            finals.append(decodePending(read->count, &read->transcript));
            m_work.finishWindows = m_work.decodes - decodesBefore;
            words.append(pendingWords(finals.last(), read->count));
            lastCount = read->count;
            m_work.finishSeconds = double(timer.nsecsElapsed()) / 1e9;
        } else if (!m_pending.empty()) {
            ++m_work.finishDecodes;
            const int decodesBefore = m_work.decodes;
            m_work.finishLanguageDetected = !m_options.language.has_value();
            finals.append(decodePending(qint64(m_pending.size())));
            m_work.finishWindows = m_work.decodes - decodesBefore;
            m_work.finishDecodedTokens = finals.last().decodedTokens;
            m_work.finishDraftTokens = finals.last().draftTokensTaken;
            m_work.finishDecoderPasses = finals.last().decoderPasses;
            m_work.finishTimes = finals.last().times;
            words.append(pendingWords(finals.last(), qint64(m_pending.size())));
            lastCount = qint64(m_pending.size());
            m_work.finishSeconds = double(timer.nsecsElapsed()) / 1e9;
        }
    }
    if (detectsLanguage())
        settleLanguage(finals, words, lastCount);
    m_ended = true;
    OnDeviceRecognition recognition = result(finals);
    if (m_work.finishDecodes > 0) {
        const WhisperDecodingTimes& times = m_work.finishTimes;
        // What the parts leave of the windows' decodings is the sampling and its rules; of the finish, the prompt,
        // the word times and the result.
        const double parts = times.frontEndSeconds + times.encoderSeconds + times.decoderStartSeconds
            + times.draftPassSeconds + times.stepSeconds;
        recognition.timings
            = QStringLiteral("front end %1 ms, encoder %2 ms over %3 s, decoder start %9 ms, draft "
                             "pass %4 ms (%5 fed from it, %6 sampled), %7 steps %8 ms, sampling "
                             "%11 ms, the rest %12 ms, in all %10 ms; %13 windows, language %14, "
                             "%15 language readings, %16 ms of the steps and sampling")
                  .arg(times.frontEndSeconds * 1e3, 0, 'f', 1)
                  .arg(times.encoderSeconds * 1e3, 0, 'f', 1)
                  .arg(double(times.windowFrames) / 100.0, 0, 'f', 1)
                  .arg(times.draftPassSeconds * 1e3, 0, 'f', 1)
                  .arg(m_work.finishDraftTokens)
                  .arg(m_work.finishDecodedTokens)
                  .arg(times.steps)
                  .arg(times.stepSeconds * 1e3, 0, 'f', 1)
                  .arg(times.decoderStartSeconds * 1e3, 0, 'f', 1)
                  .arg(m_work.finishSeconds * 1e3, 0, 'f', 1)
                  .arg((times.windowSeconds - parts) * 1e3, 0, 'f', 1)
                  .arg((m_work.finishSeconds - times.windowSeconds) * 1e3, 0, 'f', 1)
                  .arg(m_work.finishWindows)
                  .arg(m_work.finishLanguageDetected ? QStringLiteral("detected") : QStringLiteral("fixed"))
                  .arg(times.languageReadings)
                  .arg(times.languageReadingSeconds * 1e3, 0, 'f', 1);
    } else if (m_work.finishTookDraft) {
        recognition.timings
            = QStringLiteral("the last draft's reading stands, nothing voiced after it (%1 ms; the draft "
                             "began after %2 ms of quiet and took %3 ms; %4 windows read on)")
                  .arg(m_work.finishSeconds * 1e3, 0, 'f', 1)
                  .arg(m_work.lastHypothesisQuietSeconds * 1e3, 0, 'f', 0)
                  .arg(m_work.lastHypothesisSeconds * 1e3, 0, 'f', 0)
                  .arg(m_work.finishWindows);
    } else {
        const WhisperDecodingTimes& times = m_work.lastAdvanceTimes;
        recognition.timings = QStringLiteral(
            "nothing decoded: the last pause's decoding stands (%1 ms: %4 windows, encoder %5 ms over "
            "%6 s, %7 steps %8 ms, draft pass %9 ms, temperature %10; the last draft began after %2 ms "
            "of quiet and took %3 ms)")
                                  .arg(m_work.lastAdvanceSeconds * 1e3, 0, 'f', 0)
                                  .arg(m_work.lastHypothesisQuietSeconds * 1e3, 0, 'f', 0)
                                  .arg(m_work.lastHypothesisSeconds * 1e3, 0, 'f', 0)
                                  .arg(m_work.lastAdvanceDecodes)
                                  .arg(times.encoderSeconds * 1e3, 0, 'f', 0)
                                  .arg(double(times.windowFrames) / 100.0, 0, 'f', 1)
                                  .arg(times.steps)
                                  .arg(times.stepSeconds * 1e3, 0, 'f', 0)
                                  .arg(times.draftPassSeconds * 1e3, 0, 'f', 0)
                                  .arg(m_work.lastAdvanceTemperature, 0, 'f', 1);
    }
    if (!words.isEmpty())
        recognition.tokenTimings = std::move(words);
    cancel();
    return recognition;
}

QList<LocalStreamingTokenTiming> WhisperIncrementalRecognition::pendingWords(
    const WhisperTranscript& transcript, qint64 count) const
{
    return wordsOver(
        transcript, m_pending.data(), std::clamp<qint64>(count, 0, qint64(m_pending.size())), m_pendingStart);
}

QList<LocalStreamingTokenTiming> WhisperIncrementalRecognition::wordsOver(
    const WhisperTranscript& transcript, const float* samples, qint64 count, qint64 start)
{
    if (transcript.text.isEmpty())
        return {};
    const float confidence = float(std::exp(transcript.averageLogProbability));
    QList<LocalStreamingTokenTiming> words = whisperWordTimings(transcript, samples, count, confidence);
    const double offset = double(start) / WhisperLogMel::sampleRate;
    for (LocalStreamingTokenTiming& word : words) {
        word.startTime += offset;
        word.endTime += offset;
    }
    return words;
}

OnDeviceRecognition WhisperIncrementalRecognition::result(const QList<WhisperTranscript>& finals) const
{
    QStringList texts;
    double logProbability = 0;
    int kept = 0;
    for (const WhisperTranscript& transcript : finals) {
        if (transcript.text.isEmpty())
            continue;
        texts.append(transcript.text);
        logProbability += transcript.averageLogProbability;
        ++kept;
    }
    OnDeviceRecognition recognition;
    recognition.text = texts.join(u' ');
    recognition.confidence = kept == 0 ? 0.0f : float(std::exp(logProbability / kept));
    recognition.duration = double(m_heard) / WhisperLogMel::sampleRate;
    recognition.processingTime = m_processingSeconds;
    // Every window after the first text kept its language: the first that has text says it.
    QString decoded;
    for (const WhisperTranscript& transcript : finals) {
        if (!transcript.text.isEmpty() && !transcript.language.isEmpty()) {
            decoded = transcript.language;
            setWhisperUnsureLanguage(recognition, transcript, m_options.allowedLanguages);
            break;
        }
    }
    setWhisperRecognitionLanguage(
        recognition, decoded, m_requestedLanguage, m_transcriber.model().rules().multilingual);
    return recognition;
}

void WhisperIncrementalRecognition::cancel()
{
    m_ended = true;
    // Everything it holds goes at once: the audio, the decodings and the voice detection.
    std::vector<float>().swap(m_pending);
    std::vector<qint16>().swap(m_frame);
    m_advance.reset();
    m_cutOff.reset();
    m_drafts.clear();
    m_committed.clear();
    m_committedWords.clear();
    m_committedAudio.clear();
    std::vector<qint64>().swap(m_resumptions);
    m_buffers = WhisperTranscriber::keepBuffers();
    m_gate.reset();
    m_voice.reset();
}

} // namespace orvix
