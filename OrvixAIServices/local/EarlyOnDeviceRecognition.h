#pragma once

#include "capture/AudioRecordingFrames.h"
#include "local/OnDeviceSpeechToolkit.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvix {

// What a recognition heard: the number of samples and a hash of them, as the decoder's 16-bit samples.
struct HeardSamples {
    qint64 count = 0;
    quint64 hash = 14695981039346656037ULL; // FNV-1a over each sample's two bytes, low byte first
    void add(const float* samples, qsizetype count);
    bool operator==(const HeardSamples&) const = default;
    static HeardSamples of(const QList<float>& samples);
};

// A dictation recognised on this computer while it is recorded, so that its end leaves only the last
// moments to decode. It is fed the recorder's 16 kHz frames in order on a thread of its own, and keeps
// what it heard. The recognition finishes as soon as the audio ends, while the recording is still being
// saved and read; then the saved file's samples decide: the same samples give its result, anything else
// discards it. Dropping it, finished or not, returns at once; its thread gives the decoder back as soon as it
// has stopped.
class EarlyOnDeviceRecognition {
public:
    // Takes the decoder, on the recognition's thread; none when the engine cannot recognise piece by piece.
    using Begin = std::function<std::unique_ptr<OnDeviceIncrementalRecognition>()>;

    struct Outcome {
        std::optional<OnDeviceRecognition> recognition; // adopted
        QString reason; // why it was not
        double finishSeconds = 0;
        // From the audio's end to the finish's start (the audio still queued then, and a draft stopping), and how
        // many pieces of audio were still queued when it ended: for the log.
        double finishWaitSeconds = 0;
        int queuedAtEnd = 0;
    };

    explicit EarlyOnDeviceRecognition(Begin begin);
    ~EarlyOnDeviceRecognition();
    EarlyOnDeviceRecognition(const EarlyOnDeviceRecognition&) = delete;
    EarlyOnDeviceRecognition& operator=(const EarlyOnDeviceRecognition&) = delete;

    // From one thread at a time, in the recording's order: mono signed 16-bit little-endian samples.
    void append(const QByteArray& pcm16, qint64 sampleRate);
    // No more audio comes: work that only prepares the finish stops, and the finish begins once what came is
    // decoded.
    void endAudio();
    void cancel(const QString& reason);

    // Blocks until the audio has ended (at most `endLimit`) and the recognition has finished, then gives its
    // result when it heard exactly `samples`, and none otherwise. Once only.
    Outcome finishIfHeard(const QList<float>& samples, std::chrono::milliseconds endLimit = std::chrono::seconds(10));

    // On the thread `feed` reads on, once the recorder has ended `frames`: what they still hold is appended and the
    // audio ended at once, so that the finish need not wait for the feed's wake-up behind the rest of the stop's work
    // on that thread. False, changing nothing, when the frames have not ended so (the feed then goes on as before).
    bool takeEndedFrames(AudioRecordingFrameStream& frames);

    // Feeds it the frames until they end, it is cancelled or it is gone.
    static QCoro::Task<void> feed(
        std::shared_ptr<AudioRecordingFrameStream> frames, std::weak_ptr<EarlyOnDeviceRecognition> recognition);

    // Expires once the recognition is dropped and its thread has given the decoder back: while it lives, the
    // recognition holds the model it decodes with.
    std::weak_ptr<const void> activity() const { return m_state; }

    // Waits at most `bound` for the threads of every recognition, dropped ones too, to end; false when some
    // still decode. A thread left decoding reads objects that go when the process ends (the kernels' thread pool,
    // the tokenizer's tables): the application waits here before it returns from main.
    static bool waitForThreads(std::chrono::milliseconds bound);
    // Cancels every recognition whose thread still runs, dropped ones too, stopping their decodings at the next
    // step: at the quit, before it waits for the threads.
    static void cancelAll(const QString& reason);

private:
    struct Job {
        enum class Kind { audio, finish } kind = Kind::audio;
        QByteArray pcm16;
    };
    // Shared with the recognition's thread, which outlives a dropped recognition until it has given its decoder
    // back: so that dropping one never waits, not even for a decoder the pool has yet to free.
    struct State {
        void cancel(const QString& reason);
        void run(Begin begin);
        void decode(const QByteArray& pcm16);
        // The finish at the audio's end; its result is given once the saved samples are known to be those heard.
        void finishAndCompare();
        // Gives the decoder back (cancelled first when asked), no longer to be interrupted.
        void release(bool cancelFirst);

        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Job> jobs;
        bool audioEnded = false;
        std::chrono::steady_clock::time_point audioEndedAt;
        int queuedAtEnd = 0;
        bool finishRequested = false;
        std::optional<HeardSamples> expected; // the saved file's, once the finish is asked for
        std::optional<QString> cancelled; // why; also a failure of the engine
        std::optional<Outcome> outcome;
        // The recognition while it may decode, for a cancel from another thread to interrupt.
        OnDeviceIncrementalRecognition* decoding = nullptr;
        // The recognition's thread only.
        std::unique_ptr<OnDeviceIncrementalRecognition> recognition;
        HeardSamples heard;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace orvix
