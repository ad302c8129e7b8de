#pragma once

#include "local/SpeakerDiarization.h"
#include "localstreaming/LocalStreamingTranscription.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvix {

// Says who spoke in each committed slice of a streamed dictation with an online diarizer, whose database of
// speakers lasts the session: a person who speaks in several slices keeps one identifier. One operation runs
// at a time; the diarization of a slice runs on a worker thread of the labeler's own, so slices are diarized in
// the order they were asked for, and comes back on the caller's thread.
class OnDeviceStreamingSpeakerLabeler : public LocalStreamingSpeakerLabeling {
public:
    // `modelsDirectory` gives the Models folder, created when missing.
    OnDeviceStreamingSpeakerLabeler(
        std::shared_ptr<SpeakerDiarizationEngine> engine, std::function<QString()> modelsDirectory);

    QCoro::Task<void> prepare() override;
    QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> labelSpeaker(
        QList<float> samples, qint64 startSampleOffset) override;
    QCoro::Task<void> reset() override;

    bool isLoaded() const;

    // The pure steps, for the tests of their rules.
    // The slice clamped to ±1, or nothing when it is shorter than a second, holds a non-finite sample or is
    // quieter than RMS 0.01.
    static std::optional<QList<float>> prepareDiarizationSamples(const QList<float>& samples, qint64 startSampleOffset);
    static QList<LocalStreamingSpeakerSpan> makeSpeakerSpans(
        const QList<OnDeviceDiarizerSegment>& segments, qint64 sliceStart, qint64 sliceEnd);
    static QList<LocalStreamingSpeakerSpan> mergeAdjacentSpeakerSpans(const QList<LocalStreamingSpeakerSpan>& spans);
    static QString speakerDisplayName(const QString& identifier);
    static QString spanLogDescription(const LocalStreamingSpeakerSpan& span);
    // The label of a diarized slice: the longest span's speaker, or the longest segment's when no span is left.
    static std::optional<LocalStreamingSpeakerLabel> labelFromSegments(
        const QList<OnDeviceDiarizerSegment>& segments, qint64 startSampleOffset, qint64 sampleCount);

private:
    // The diarization models' folder, fetched when a required file is missing. Blocks; throws.
    QString ensureDiarizationModels() const;

    std::shared_ptr<SpeakerDiarizationEngine> m_engine;
    std::function<QString()> m_modelsDirectory;
    mutable std::mutex m_mutex; // one operation at a time touches the diarizer
    std::shared_ptr<OnlineSpeakerDiarizer> m_diarizer;
    QThreadPool m_worker; // one thread: the speaker database sees the slices in order
};

// Gives every slice one fixed speaker: the microphone side of source-separated streaming is the user.
class FixedLocalStreamingSpeakerLabeler : public LocalStreamingSpeakerLabeling {
public:
    FixedLocalStreamingSpeakerLabeler(QString speakerId, QString speakerName)
        : m_speakerId(std::move(speakerId))
        , m_speakerName(std::move(speakerName))
    {
    }

    QCoro::Task<void> prepare() override { co_return; }
    QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> labelSpeaker(
        QList<float> samples, qint64 startSampleOffset) override;
    QCoro::Task<void> reset() override { co_return; }

private:
    QString m_speakerId;
    QString m_speakerName;
};

} // namespace orvix
