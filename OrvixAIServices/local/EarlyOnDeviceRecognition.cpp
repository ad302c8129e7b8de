#include "EarlyOnDeviceRecognition.h"

#include "Error.h"

#include <QElapsedTimer>
#include <QtEndian>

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

EarlyOnDeviceRecognition::EarlyOnDeviceRecognition(Begin begin)
    : m_thread([this, begin = std::move(begin)]() mutable { run(std::move(begin)); })
{
}

EarlyOnDeviceRecognition::~EarlyOnDeviceRecognition()
{
    cancel(QStringLiteral("the recognition was dropped"));
    m_thread.join();
}

void EarlyOnDeviceRecognition::append(const QByteArray& pcm16, qint64 sampleRate)
{
    // The saved file is read as 16 kHz samples: audio at another rate would be converted differently.
    if (sampleRate != 16000) {
        cancel(QStringLiteral("the microphone frames are at %1 Hz").arg(sampleRate));
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_cancelled || m_audioEnded)
        return;
    m_jobs.push_back({Job::Kind::audio, pcm16, {}});
    m_changed.notify_all();
}

void EarlyOnDeviceRecognition::endAudio()
{
    std::lock_guard lock(m_mutex);
    m_audioEnded = true;
    m_changed.notify_all();
}

void EarlyOnDeviceRecognition::cancel(const QString& reason)
{
    std::lock_guard lock(m_mutex);
    if (!m_cancelled)
        m_cancelled = reason;
    m_changed.notify_all();
}

EarlyOnDeviceRecognition::Outcome EarlyOnDeviceRecognition::finishIfHeard(
    const QList<float>& samples, std::chrono::milliseconds endLimit)
{
    const HeardSamples expected = HeardSamples::of(samples);
    std::unique_lock lock(m_mutex);
    if (std::exchange(m_finishRequested, true))
        return {std::nullopt, QStringLiteral("the recognition was already finished"), 0};
    const bool ended = m_changed.wait_for(lock, endLimit, [this] { return m_audioEnded || m_cancelled; });
    if (!ended)
        m_cancelled = QStringLiteral("the microphone frames did not end");
    if (!m_cancelled)
        m_jobs.push_back({Job::Kind::finish, {}, expected});
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_outcome.has_value(); });
    return *m_outcome;
}

void EarlyOnDeviceRecognition::run(Begin begin)
{
    try {
        m_recognition = begin();
        if (!m_recognition)
            cancel(QStringLiteral("the engine recognises whole recordings only"));
    } catch (...) {
        cancel(QStringLiteral("the engine could not begin: ") + describeError(std::current_exception()));
    }
    while (true) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_jobs.empty() || m_cancelled; });
        if (m_cancelled)
            break;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        if (job.kind == Job::Kind::finish) {
            finishOrCancel(job.expected);
            break;
        }
        decode(job.pcm16);
    }
    // Whatever ended it, the decoder goes back before the thread ends.
    if (m_recognition)
        m_recognition->cancel();
    m_recognition.reset();
    std::lock_guard lock(m_mutex);
    m_jobs.clear();
    if (!m_outcome)
        m_outcome = Outcome{std::nullopt, m_cancelled.value_or(QString()), 0};
    m_changed.notify_all();
}

void EarlyOnDeviceRecognition::decode(const QByteArray& pcm16)
{
    const qsizetype count = pcm16.size() / 2;
    std::vector<float> samples(static_cast<size_t>(count));
    const uchar* bytes = reinterpret_cast<const uchar*>(pcm16.constData());
    // As the file reader normalises 16-bit samples.
    for (qsizetype i = 0; i < count; ++i)
        samples[size_t(i)] = float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0f;
    m_heard.add(samples.data(), count);
    try {
        m_recognition->append(samples.data(), count);
    } catch (...) {
        m_recognition.reset();
        cancel(QStringLiteral("the engine failed: ") + describeError(std::current_exception()));
    }
}

void EarlyOnDeviceRecognition::finishOrCancel(const HeardSamples& expected)
{
    Outcome outcome;
    if (m_heard == expected) {
        QElapsedTimer timer;
        timer.start();
        try {
            outcome.recognition = m_recognition->finish();
        } catch (...) {
            outcome.reason = QStringLiteral("the engine failed: ") + describeError(std::current_exception());
        }
        outcome.finishSeconds = double(timer.nsecsElapsed()) / 1e9;
    } else if (m_heard.count != expected.count) {
        outcome.reason = QStringLiteral("it heard %1 samples and the file has %2").arg(m_heard.count).arg(expected.count);
    } else if (m_heard != expected) {
        outcome.reason = QStringLiteral("the samples it heard differ from the file's");
    }
    // The decoder is back before the caller hears the outcome, so that it can decode the file on it.
    if (!outcome.recognition)
        m_recognition->cancel();
    m_recognition.reset();
    std::lock_guard lock(m_mutex);
    m_outcome = std::move(outcome);
    m_changed.notify_all();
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
