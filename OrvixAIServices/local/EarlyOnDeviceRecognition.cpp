#include "EarlyOnDeviceRecognition.h"

#include "Error.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <map>
#include <thread>
#include <vector>

namespace orvix {

void HeardSamples::add(const float* samples, qsizetype sampleCount)
{
    constexpr quint64 prime = 1099511628211ULL;
    for (qsizetype i = 0; i < sampleCount; ++i) {
        const quint16 value = quint16(onDeviceDecoderSample(samples[i]));
        hash = (hash ^ (value & 0xff)) * prime;
        hash = (hash ^ (value >> 8)) * prime;
    }
    count += sampleCount;
}

HeardSamples HeardSamples::of(const QList<float>& samples)
{
    HeardSamples heard;
    heard.add(samples.constData(), samples.size());
    return heard;
}

namespace {

// The recognitions' threads still running. Never destroyed: a thread ends after every static object of the
// process may have gone.
struct EarlyRecognitionThreads {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    // How to cancel each recognition whose thread runs, by its thread's state.
    std::map<const void*, std::function<void(const QString&)>> cancels;
};

EarlyRecognitionThreads& earlyRecognitionThreads()
{
    static EarlyRecognitionThreads* threads = new EarlyRecognitionThreads;
    return *threads;
}

} // namespace

EarlyOnDeviceRecognition::EarlyOnDeviceRecognition(Begin begin)
{
    EarlyRecognitionThreads& threads = earlyRecognitionThreads();
    const void* key = m_state.get();
    {
        std::lock_guard lock(threads.mutex);
        ++threads.running;
        threads.cancels[key] = [weak = std::weak_ptr<State>(m_state)](const QString& reason) {
            if (const std::shared_ptr<State> state = weak.lock())
                state->cancel(reason);
        };
    }
    std::thread([state = m_state, begin = std::move(begin), &threads, key]() mutable {
        state->run(std::move(begin));
        // The decoder and the model go before the thread counts as ended.
        begin = nullptr;
        state.reset();
        std::lock_guard lock(threads.mutex);
        threads.cancels.erase(key);
        --threads.running;
        threads.ended.notify_all();
    }).detach();
}

void EarlyOnDeviceRecognition::cancelAll(const QString& reason)
{
    EarlyRecognitionThreads& threads = earlyRecognitionThreads();
    std::vector<std::function<void(const QString&)>> cancels;
    {
        std::lock_guard lock(threads.mutex);
        for (const auto& [key, cancel] : threads.cancels)
            cancels.push_back(cancel);
    }
    // Outside the lock: a thread that ends meanwhile takes it to leave the list.
    for (const auto& cancel : cancels)
        cancel(reason);
}

bool EarlyOnDeviceRecognition::waitForThreads(std::chrono::milliseconds bound)
{
    EarlyRecognitionThreads& threads = earlyRecognitionThreads();
    std::unique_lock lock(threads.mutex);
    return threads.ended.wait_for(lock, bound, [&threads] { return threads.running == 0; });
}

EarlyOnDeviceRecognition::~EarlyOnDeviceRecognition()
{
    m_state->cancel(QStringLiteral("the recognition was dropped"));
}

void EarlyOnDeviceRecognition::append(const QByteArray& pcm16, qint64 sampleRate)
{
    // The saved file is read as 16 kHz samples: audio at another rate would be converted differently.
    if (sampleRate != 16000) {
        cancel(QStringLiteral("the microphone frames are at %1 Hz").arg(sampleRate));
        return;
    }
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    if (state.cancelled || state.audioEnded)
        return;
    state.jobs.push_back({Job::Kind::audio, pcm16});
    state.changed.notify_all();
}

void EarlyOnDeviceRecognition::endAudio()
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    if (state.audioEnded)
        return;
    state.audioEnded = true;
    state.audioEndedAt = std::chrono::steady_clock::now();
    state.queuedAtEnd = int(state.jobs.size());
    // A draft of the text still being made would hold the finish up behind it; the finish itself need not wait
    // for the recording to be saved and read again, which only says whether its result stands.
    if (state.decoding)
        state.decoding->finishing();
    if (!state.cancelled)
        state.jobs.push_back({Job::Kind::finish, {}});
    state.changed.notify_all();
}

void EarlyOnDeviceRecognition::cancel(const QString& reason)
{
    m_state->cancel(reason);
}

void EarlyOnDeviceRecognition::State::cancel(const QString& reason)
{
    std::lock_guard lock(mutex);
    if (!cancelled)
        cancelled = reason;
    // A decoding in progress stops at its next step rather than running to its end for nobody.
    if (decoding)
        decoding->interrupt();
    changed.notify_all();
}

void EarlyOnDeviceRecognition::State::release(bool cancelFirst)
{
    {
        std::lock_guard lock(mutex);
        decoding = nullptr;
    }
    if (recognition && cancelFirst)
        recognition->cancel();
    recognition.reset();
}

EarlyOnDeviceRecognition::Outcome EarlyOnDeviceRecognition::finishIfHeard(
    const QList<float>& samples, std::chrono::milliseconds endLimit)
{
    const HeardSamples expected = HeardSamples::of(samples);
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    if (std::exchange(state.finishRequested, true))
        return {std::nullopt, QStringLiteral("the recognition was already finished"), 0};
    state.expected = expected;
    // A draft of the text still being made would hold the finish up behind it.
    if (state.decoding)
        state.decoding->finishing();
    state.changed.notify_all();
    const bool ended = state.changed.wait_for(lock, endLimit, [&state] { return state.audioEnded || state.cancelled; });
    if (!ended) {
        state.cancelled = QStringLiteral("the microphone frames did not end");
        if (state.decoding)
            state.decoding->interrupt();
    }
    state.changed.notify_all();
    state.changed.wait(lock, [&state] { return state.outcome.has_value(); });
    return *state.outcome;
}

void EarlyOnDeviceRecognition::State::run(Begin begin)
{
    try {
        recognition = begin();
        if (!recognition)
            cancel(QStringLiteral("the engine recognises whole recordings only"));
    } catch (...) {
        cancel(QStringLiteral("the engine could not begin: ") + describeError(std::current_exception()));
    }
    if (recognition) {
        std::lock_guard lock(mutex);
        decoding = recognition.get();
        // Cancelled while it began: nothing is decoded, and the loop below ends at once.
        if (cancelled)
            decoding->interrupt();
    }
    while (true) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !jobs.empty() || cancelled; });
        if (cancelled)
            break;
        Job job = std::move(jobs.front());
        jobs.pop_front();
        // Behind the microphone (a slow start, a long decoding at a pause), everything queued is read in one
        // step: the engine then decodes for the newest audio only, not once for each piece in turn.
        while (job.kind == Job::Kind::audio && !jobs.empty() && jobs.front().kind == Job::Kind::audio) {
            job.pcm16 += jobs.front().pcm16;
            jobs.pop_front();
        }
        lock.unlock();
        if (job.kind == Job::Kind::finish) {
            finishAndCompare();
            break;
        }
        decode(job.pcm16);
    }
    // Whatever ended it, the decoder goes back before the thread ends.
    release(true);
    std::lock_guard lock(mutex);
    jobs.clear();
    if (!outcome)
        outcome = Outcome{std::nullopt, cancelled.value_or(QString()), 0};
    changed.notify_all();
}

void EarlyOnDeviceRecognition::State::decode(const QByteArray& pcm16)
{
    const qsizetype count = pcm16.size() / 2;
    std::vector<float> samples(static_cast<size_t>(count));
    const uchar* bytes = reinterpret_cast<const uchar*>(pcm16.constData());
    // As the file reader normalises 16-bit samples.
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] = float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0f;
    heard.add(samples.data(), count);
    try {
        recognition->append(samples.data(), count);
    } catch (const OnDeviceRecognitionCancelled&) {
        // Interrupted by a cancel, whose reason stands.
        release(false);
        cancel(QStringLiteral("the recognition was stopped"));
    } catch (...) {
        release(false);
        cancel(QStringLiteral("the engine failed: ") + describeError(std::current_exception()));
    }
}

void EarlyOnDeviceRecognition::State::finishAndCompare()
{
    Outcome result;
    {
        std::lock_guard lock(mutex);
        result.finishWaitSeconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - audioEndedAt).count();
        result.queuedAtEnd = queuedAtEnd;
    }
    QElapsedTimer timer;
    timer.start();
    try {
        result.recognition = recognition->finish();
    } catch (const OnDeviceRecognitionCancelled&) {
        std::lock_guard lock(mutex);
        result.reason = cancelled.value_or(QStringLiteral("the recognition was stopped"));
    } catch (...) {
        result.reason = QStringLiteral("the engine failed: ") + describeError(std::current_exception());
    }
    result.finishSeconds = double(timer.nsecsElapsed()) / 1e9;
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return expected.has_value() || cancelled.has_value(); });
    if (cancelled) {
        // Cancelled before the saved file's samples were compared: nothing to give.
        result.recognition.reset();
        result.reason = *cancelled;
    } else if (heard.count != expected->count) {
        result.recognition.reset();
        result.reason = QStringLiteral("it heard %1 samples and the file has %2").arg(heard.count).arg(expected->count);
    } else if (heard != *expected) {
        result.recognition.reset();
        result.reason = QStringLiteral("the samples it heard differ from the file's");
    }
    lock.unlock();
    // The decoder is back before the caller hears the outcome, so that it can decode the file on it. The finish
    // ended the recognition, whatever became of its result.
    release(false);
    lock.lock();
    outcome = std::move(result);
    changed.notify_all();
}

bool EarlyOnDeviceRecognition::takeEndedFrames(AudioRecordingFrameStream& frames)
{
    std::optional<std::deque<AudioRecordingFrame>> rest = frames.takeRestIfFinished();
    if (!rest)
        return false;
    for (const AudioRecordingFrame& frame : *rest)
        append(frame.pcm16Data, frame.sampleRate);
    // The feed, woken later, finds the end and ends nothing twice.
    endAudio();
    return true;
}

QCoro::Task<void> EarlyOnDeviceRecognition::feed(
    std::shared_ptr<AudioRecordingFrameStream> frames, std::weak_ptr<EarlyOnDeviceRecognition> recognition)
{
    while (!recognition.expired()) {
        std::optional<AudioRecordingFrame> frame;
        try {
            QCoro::Task<std::optional<AudioRecordingFrame>> next = frames->next();
            frame = co_await std::move(next);
        } catch (...) {
            if (const std::shared_ptr<EarlyOnDeviceRecognition> alive = recognition.lock())
                alive->cancel(QStringLiteral("the microphone frames ended with an error"));
            co_return;
        }
        const std::shared_ptr<EarlyOnDeviceRecognition> alive = recognition.lock();
        if (!alive)
            co_return;
        if (!frame) {
            alive->endAudio();
            co_return;
        }
        alive->append(frame->pcm16Data, frame->sampleRate);
    }
}

} // namespace orvix
