#pragma once

#include "WhisperTranscriber.h"
#include "local/OnDeviceSpeechToolkit.h"
#include "localstreaming/StreamingSpeechGate.h"
#include "localstreaming/StreamingVoiceDetector.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace orvix {

// The prompt a window is decoded after: the Vocabulary's words, most important first, in as much of the
// decoder's prompt room as they take (half of it when earlier text follows them), then the end of the text
// recognised before this window, whole words, in what is left. Fits what the decoder keeps of a prompt, so
// that nothing of it is cut there.
QString whisperPrompt(const WhisperModel& model, const QStringList& vocabulary, const QString& previousText = {});

// Sets the language a recognition reports from the language its windows were decoded in (empty when none was
// decoded): that one, else the one the request fixed, else English on an English-only checkpoint; detected
// when a multilingual checkpoint chose it itself.
void setWhisperRecognitionLanguage(OnDeviceRecognition& recognition, const QString& decoded,
    const std::optional<QString>& requested, bool multilingual);
// Marks a recognition whose text is written in a language outside the allowed ones (none: every language is) with
// that language, whether detection was sure of it or not; a text in an allowed language is left unmarked.
void setWhisperUnsureLanguage(
    OnDeviceRecognition& recognition, const WhisperTranscript& transcript, const QStringList& allowedLanguages);

// When a Whisper recognition fed as the audio arrives decodes and commits.
struct WhisperIncrementalPacing {
    // Chosen by the word error and the release's wait on the LibriVox utterances (the whisper README).
    double closingSilenceSeconds = 0.4;
    double openingVoiceSeconds = 0.1;
    double commitSeconds = 20.0;
    double longestPendingSeconds = 28.0;
    // While speech goes on, what `finish` would decode is decoded again after this much more audio (0: never),
    // and its tokens kept as the release's draft: the release then checks them in one decoder pass and steps only
    // where the text has changed since. At least this many times as long as the last such decoding took passes
    // between two (0: the audio's time alone), so that they never fall behind the speech.
    double hypothesisSeconds = 1.0;
    double hypothesisCostFactor = 2.0;
    // Once the voice has been quiet this long (0: never), one more draft is made of what was said since the last,
    // whatever `hypothesisSeconds` asks, when the last draft took less than what is left of a closing pause: a
    // release in the quiet after the speech then takes that reading whole and decodes nothing. The spacing of
    // `hypothesisCostFactor` still holds: the draft waits for it, within the quiet that drafts are made in.
    double voiceEndDraftSeconds = 0.1;
};

// A Whisper recognition fed as the audio arrives, so that the release of a dictation leaves almost nothing to
// decode. The audio is kept from the last committed point on; voice detection finds stretches of speech, and
// when one closes (a pause of `closingSilenceSeconds`) everything since the committed point is decoded in
// advance. When no speech follows before `finish`, that decoding is the result; otherwise `finish` decodes
// what came after the committed point. Audio waiting longer than `commitSeconds` commits the text decoded up
// to the last closed stretch and goes on from there with that text as the next window's prompt, so that a long
// dictation stays well inside the decoder's 30 s window and its words are neither lost nor said twice. Speech
// without any pause for `longestPendingSeconds` is committed up to its last timed segment.
//
// The decoding (and its guards against silence and noise) is the transcriber's; the recognition adds no
// thread of its own: `append` decodes on the caller's thread. Used by one thread at a time.
class WhisperIncrementalRecognition : public OnDeviceIncrementalRecognition {
public:
    using Pacing = WhisperIncrementalPacing;
    // What the recognition did, for tests and measurements.
    struct Work {
        int decodes = 0; // windows decoded, in advance or not
        int finishDecodes = 0; // of those, decoded by `finish`
        int commits = 0;
        // Of those, a pause's reading committed because the next pause's reading of the same start left out its
        // opening words.
        int openingsKept = 0;
        qint64 longestDecodedSamples = 0;
        qint64 lastAdvanceEnd = 0; // the stream's sample at which the last stretch closed and was decoded
        double lastAdvanceSeconds = 0; // how long that decoding took
        QString lastAdvanceText; // what it heard since the committed point
        WhisperDecodingTimes lastAdvanceTimes;
        int lastAdvanceDraftTokens = 0; // tokens fed that its draft's pass had decoded
        int lastAdvanceDecodes = 0; // windows (a second one reads speech the first left out)
        double lastAdvanceTemperature = 0;
        int hypotheses = 0; // decodings during speech that only made a draft
        // The last of them: how long the voice had been quiet when it began, and how long it took.
        double lastHypothesisQuietSeconds = 0;
        double lastHypothesisSeconds = 0;
        // What `finish` decoded: tokens sampled; of the tokens fed, those a draft's pass had decoded; and the
        // times the decoder ran (one token's steps and passes over the draft).
        int finishDecodedTokens = 0;
        int finishDraftTokens = 0;
        int finishDecoderPasses = 0;
        WhisperDecodingTimes finishTimes;
        int finishWindows = 0; // a second one reads speech the first left out
        // The release found the speech since the committed point read whole by the last draft, with nothing voiced
        // after it, and took that reading (`finishDecodes` stays 0); the stream's sample that reading reaches, the
        // quiet after it left out.
        bool finishTookDraft = false;
        qint64 finishTakenEnd = 0;
        bool finishLanguageDetected = false; // no language fixed by the request
        // Committed parts read again at the release in the language the whole dictation settled on.
        int languageRereads = 0;
        // The language each part of the release's text was decoded in before that, with what its first step heard
        // pooled with the parts before it ("fr 0.62").
        QStringList partLanguages;
        // Parts of the release's text left in more than one language after that (a reading in the last part's
        // language was less likely).
        bool partsInSeveralLanguages = false;
        double finishSeconds = 0; // the whole of that decoding, with the word times
    };

    // `options` with the language settled as the request asked; `vocabulary` starts every window's prompt.
    WhisperIncrementalRecognition(WhisperTranscriber transcriber, WhisperDecodingOptions options,
        QStringList vocabulary, Pacing pacing = Pacing());
    // Its decoder's state and the encoder's buffers the model kept are freed, and the memory given back, on a
    // thread of their own (releaseWhisperMemoryInBackground).
    ~WhisperIncrementalRecognition() override;

    void append(const float* samples, qsizetype count) override;
    OnDeviceRecognition finish() override;
    void cancel() override;
    // The decoding in progress on the recognition's thread ends at its next decoder step or window.
    void interrupt() override;
    // A decoding for a draft in progress ends at its next step, its draft unmade, and no more are made; but a draft
    // begun after the voice had stopped runs to its end, as the release may take its reading whole.
    void finishing() override;

    const Work& work() const { return m_work; }

private:
    struct Decoded {
        qint64 end = 0; // the stream's sample this decoding reaches
        WhisperTranscript transcript;
    };
    // Throws once the recognition has ended or been interrupted.
    void checkOpen();
    // The 10 ms frame just completed in m_frame; a draft may be made after it unless `mayDraft` is false, and one
    // as the voice ends unless `mayDraftVoiceEnd` is.
    void takeFrame(bool mayDraft, bool mayDraftVoiceEnd);
    // The pending audio's first `count` samples, timed, after the committed text; what the window left out of
    // the speech it heard is decoded after it. With `read`, that reading of those samples stands for the first
    // window's decoding.
    WhisperTranscript decodePending(qint64 count, const WhisperTranscript* read = nullptr);
    // One window over `count` pending samples from `offset`, prompted with `earlier` text; with the draft
    // made from the same point, and making the next one unless `keepsDraft` is false.
    // A decoding for the draft alone (`forDraft`) ends with WhisperDecodingCancelled once `finishing` is called,
    // unless `finishingStops` is false (a draft the release may take whole).
    WhisperTranscript decodeSpan(qint64 offset, qint64 count, const QString& earlier, bool keepsDraft = true,
        bool forDraft = false, bool finishingStops = true);
    // The transcriber over `count` samples, timed into the processing time; its errors as the engine's, a stop by
    // `interrupt` as a cancel, and one by `finishing` passed on for a draft (`forDraft`).
    WhisperTranscript transcribe(
        const float* samples, qint64 count, const WhisperDecodingOptions& options, bool forDraft = false);
    // The committed texts a window after them is prompted with (from the last one sampled warm or unsure on).
    QStringList promptTexts() const;
    // Decodes what `finish` would decode now, for its draft only.
    void hypothesize();
    void commit(const WhisperTranscript& transcript, qint64 end);
    void commitWithoutPause();
    OnDeviceRecognition result(const QList<WhisperTranscript>& finals) const;
    // The timed words of a decoding of the pending audio's first `count` samples, in the stream's seconds.
    QList<LocalStreamingTokenTiming> pendingWords(const WhisperTranscript& transcript, qint64 count) const;
    // The same over `count` samples that begin at the stream's sample `start`.
    static QList<LocalStreamingTokenTiming> wordsOver(
        const WhisperTranscript& transcript, const float* samples, qint64 count, qint64 start);
    // Whether the language is left to detection (no language requested, a multilingual checkpoint).
    bool detectsLanguage() const;
    // Reads the parts of `finals` written in another language than the last one's again in that one, with the
    // words' times; `lastCount` is the pending audio the last part after the committed ones was decoded from.
    void settleLanguage(QList<WhisperTranscript>& finals, QList<LocalStreamingTokenTiming>& words, qint64 lastCount);

    WhisperTranscriber m_transcriber;
    // Every decoding of the recognition's on them, one after another on its thread.
    WhisperTranscriber::KeptBuffers m_buffers = WhisperTranscriber::keepBuffers();
    WhisperDecodingOptions m_options;
    // The language the request fixed; m_options keeps the one heard first once text is committed.
    std::optional<QString> m_requestedLanguage;
    QStringList m_vocabulary;
    Pacing m_pacing;
    std::optional<StreamingVoiceDetector> m_voice;
    StreamingSpeechGate m_gate;
    std::vector<qint16> m_frame; // the part of a 10 ms frame still to come
    std::vector<float> m_pending; // samples since the committed point
    qint64 m_pendingStart = 0; // the stream's sample where m_pending begins
    qint64 m_heard = 0;
    qint64 m_lastVoiced = 0; // the stream's sample after the last voiced frame
    int m_quietFrames = 0; // unvoiced frames since the last voiced one
    std::vector<qint64> m_resumptions; // the pending audio's samples where voice came back after a pause
    std::optional<Decoded> m_advance; // decoded when the last stretch closed
    // The last segment a commit without a pause left to decode again with what follows, as that decoding read
    // it (timed from the committed point).
    std::optional<WhisperTranscript> m_cutOff;
    // The tokens of the last decoding from each of the stream's samples decodings start at (the committed point,
    // the end of the last pause's decoding), a draft for the next from there: a pause's decoding starts at the
    // committed point, the drafts while the speech after it goes on where the release's would.
    // A decoding that reads as the release's would (a draft's whose options cut nothing short) is kept whole as
    // well, with what it was decoded after: the release takes it when it would decode the same samples so.
    struct Reading {
        qint64 count = 0;
        QString prompt;
        std::optional<QString> language;
        WhisperLanguageEvidence heardBefore;
        WhisperTranscript transcript;
    };
    struct Draft {
        qint64 start = 0;
        QList<int> tokens;
        std::optional<Reading> reading;
    };
    std::vector<Draft> m_drafts;
    // The last draft's reading of the pending audio from its start, when nothing after that reading's end sounds
    // as speech, so that the release may take it rather than decode the quiet after it too.
    const Reading* quietlyReadPending() const;
    qint64 m_lastHypothesis = 0; // the stream's sample the last decoding during speech reached
    double m_lastHypothesisSeconds = 0;
    // Whether a stretch opened since the last decoding at a pause; until the first, whatever was heard counts.
    bool m_spokeSinceAdvance = true;
    QList<WhisperTranscript> m_committed;
    QList<LocalStreamingTokenTiming> m_committedWords;
    // The audio of each of m_committed while the language is detected, from the stream's sample `start`: a later
    // stretch that settles the dictation on another language reads it again.
    struct CommittedAudio {
        qint64 start = 0;
        std::vector<float> samples;
    };
    std::vector<CommittedAudio> m_committedAudio;
    double m_processingSeconds = 0;
    bool m_ended = false;
    // Set by `interrupt` from any thread; the decoding options ask it.
    std::shared_ptr<std::atomic<bool>> m_stopped = std::make_shared<std::atomic<bool>>(false);
    // Set by `finishing` from any thread.
    std::shared_ptr<std::atomic<bool>> m_finishing = std::make_shared<std::atomic<bool>>(false);
    Work m_work;
};

} // namespace orvix
