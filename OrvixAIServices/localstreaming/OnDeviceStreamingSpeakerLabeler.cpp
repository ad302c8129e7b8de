/*
 * Names the speaker of a slice of audio. The samples are checked and clamped, given to a diarizer,
 * and the segments it returns are cut to the slice, merged into spans and reduced to one dominant
 * speaker. The diarizer is shared state guarded by a mutex and used from a one-thread worker. It
 * is there only once prepare has finished loading it; until then slices get no label. Resetting
 * forgets the speakers but keeps the diarizer. A second, simpler labeler gives the same speaker to
 * all non-empty audio.
 */
#include "localstreaming/OnDeviceStreamingSpeakerLabeler.h"

#include "common/BackgroundWork.h"
#include "logging/AppLogger.h"
#include "routing/StableSort.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace orvix {

namespace {

// Converts between seconds and sample offsets and is also the rate passed to the diarizer, so the
// slices have to be recorded at it.
constexpr double kLabelerSampleRate = 16000.0;
// Sample offsets beyond this cannot come from a real session; times that reach it are left out.
constexpr double kLargestSampleOffset = 9.0e18;

// The logger is built on first use, so it does not depend on the order in which static objects are
// initialized.
const Logger& labelerLog()
{
    static const Logger logger{QString(onDeviceStreamingLogCategory)};
    return logger;
}

// Used to compare and test identifiers, with blank and absent counting as the same. Spans and
// labels still store the identifier as the diarizer gave it.
std::optional<QString> trimmedIdentifier(const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    const QString trimmed = id->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The check comes before the cast because converting a NaN or an out-of-range double to an integer
// is undefined behaviour. The limit lies just under the largest qint64, about 9.22e18.
std::optional<qint64> sampleOffset(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= kLargestSampleOffset)
        return std::nullopt;
    return qint64(value);
}

// Only whitespace starts a new word, and all other letters are lowered: "SPEAKER one-two" becomes
// "Speaker One-two".
QString capitalizedWords(const QString& text)
{
    QString result;
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            result.append(c);
            wordStart = true;
            continue;
        }
        result.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = false;
    }
    return result;
}

} // namespace

OnDeviceStreamingSpeakerLabeler::OnDeviceStreamingSpeakerLabeler(
    std::shared_ptr<SpeakerDiarizationEngine> engine, std::function<QString()> modelsDirectory)
    : m_engine(std::move(engine))
    , m_modelsDirectory(std::move(modelsDirectory))
{
    // With one thread, resets and labelling jobs cannot run side by side on the diarizer, which
    // carries its speakers over from one slice to the next.
    m_worker.setMaxThreadCount(1);
}

// Labelling holds the same mutex while it diarizes, so this call can wait for a slice in progress.
bool OnDeviceStreamingSpeakerLabeler::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_diarizer != nullptr;
}

// One missing file is enough to request the whole set again. Files are checked for existence only,
// not for content. The download gets the parent directory, while the result is the engine's folder
// inside it.
QString OnDeviceStreamingSpeakerLabeler::ensureDiarizationModels() const
{
    const QString models = m_modelsDirectory();
    const QString folder = QDir(models).filePath(m_engine->repositoryFolderName());
    bool complete = true;
    for (const QString& file : m_engine->requiredModelFiles())
        complete = complete && QFileInfo::exists(QDir(folder).filePath(file));
    if (complete)
        return folder;
    labelerLog().info(QStringLiteral("Downloading on-device diarization models"));
    m_engine->downloadModels(models);
    return folder;
}

QCoro::Task<void> OnDeviceStreamingSpeakerLabeler::prepare()
{
    // A loaded diarizer only forgets its speakers; the models stay.
    QCoro::Task<bool> forgetting = runInBackground<bool>(
        [this] {
            std::lock_guard lock(m_mutex);
            if (!m_diarizer)
                return false;
            m_diarizer->resetSpeakers();
            return true;
        },
        &m_worker);
    // True means a diarizer was already loaded and has now forgotten its speakers, so there is
    // nothing to load.
    if (co_await std::move(forgetting))
        co_return;
    // The download and the loading run without holding the labeler: a slice labelled meanwhile finds no
    // diarizer and gets no label.
    QCoro::Task<std::shared_ptr<OnlineSpeakerDiarizer>> loading
        = runInBackground<std::shared_ptr<OnlineSpeakerDiarizer>>(
            [this] { return m_engine->loadDiarizer(ensureDiarizationModels()); });
    std::shared_ptr<OnlineSpeakerDiarizer> diarizer = co_await std::move(loading);
    // The lock is taken only after the await: a coroutine may resume on another thread, and a
    // mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(m_mutex);
    m_diarizer = std::move(diarizer);
}

// Does nothing when no diarizer is loaded. The job's result is ignored; awaiting it only ensures
// that the speakers are forgotten before the caller goes on.
QCoro::Task<void> OnDeviceStreamingSpeakerLabeler::reset()
{
    QCoro::Task<bool> forgetting = runInBackground<bool>(
        [this] {
            std::lock_guard lock(m_mutex);
            if (m_diarizer)
                m_diarizer->resetSpeakers();
            return true;
        },
        &m_worker);
    co_await std::move(forgetting);
}

// The samples move into the job, so it does not depend on the caller's buffer. The job also
// captures this, so the labeler has to outlive it.
QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> OnDeviceStreamingSpeakerLabeler::labelSpeaker(
    QList<float> samples, qint64 startSampleOffset)
{
    QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> labelling
        = runInBackground<std::optional<LocalStreamingSpeakerLabel>>(
            [this, samples = std::move(samples), startSampleOffset]() -> std::optional<LocalStreamingSpeakerLabel> {
                std::lock_guard lock(m_mutex);
                if (!m_diarizer)
                    return std::nullopt;
                const std::optional<QList<float>> prepared = prepareDiarizationSamples(samples, startSampleOffset);
                if (!prepared)
                    return std::nullopt;
                // The slice start goes in as seconds because makeSpeakerSpans compares the
                // returned times with session offsets. A slice at 32000 is passed as 2.0.
                const QList<OnDeviceDiarizerSegment> segments = m_diarizer->diarize(
                    *prepared, int(kLabelerSampleRate), double(startSampleOffset) / kLabelerSampleRate);
                return labelFromSegments(segments, startSampleOffset, prepared->size());
            },
            &m_worker);
    co_return co_await std::move(labelling);
}

// The label comes from the spans inside the slice when there are any, and otherwise from the
// longest raw segment.
std::optional<LocalStreamingSpeakerLabel> OnDeviceStreamingSpeakerLabeler::labelFromSegments(
    const QList<OnDeviceDiarizerSegment>& segments, qint64 startSampleOffset, qint64 sampleCount)
{
    const QList<LocalStreamingSpeakerSpan> spans
        = makeSpeakerSpans(segments, startSampleOffset, startSampleOffset + sampleCount);
    if (spans.size() >= 2) {
        QStringList described;
        for (const LocalStreamingSpeakerSpan& span : spans)
            described.append(spanLogDescription(span));
        labelerLog().debug(QStringLiteral("On-device diarization produced %1 spans for committed slice at %2: %3")
                               .arg(spans.size())
                               .arg(startSampleOffset)
                               .arg(described.join(QStringLiteral(", "))));
    } else if (spans.size() == 1 && !trimmedIdentifier(spans.first().speakerId)) {
        labelerLog().debug(
            QStringLiteral("On-device diarization produced a blank speaker identifier for committed slice at %1")
                .arg(startSampleOffset));
    }
    if (!spans.isEmpty()) {
        // The longest single span wins, not the speaker with the most time in total, and the
        // earliest one wins a tie. Spans of A 10000, B 16000 and A 10000 samples give B.
        const LocalStreamingSpeakerSpan* dominant = &spans.first();
        for (const LocalStreamingSpeakerSpan& span : spans) {
            if (span.sampleCount > dominant->sampleCount)
                dominant = &span;
        }
        return LocalStreamingSpeakerLabel{dominant->speakerId, dominant->speakerName, spans};
    }
    // Every segment fell outside the slice: the longest one (with times that can be measured) still names it.
    const OnDeviceDiarizerSegment* longest = nullptr;
    for (const OnDeviceDiarizerSegment& segment : segments) {
        const double length = double(segment.endTime) - double(segment.startTime);
        // An infinite or NaN length would upset the comparison below, so such a segment cannot be
        // chosen.
        if (!std::isfinite(length))
            continue;
        if (!longest || length > double(longest->endTime) - double(longest->startTime))
            longest = &segment;
    }
    if (!longest)
        return std::nullopt;
    // The span list is left out because no position inside the slice is known; only the speaker
    // is.
    return LocalStreamingSpeakerLabel{longest->speakerLabel, speakerDisplayName(longest->speakerLabel), std::nullopt};
}

// Returns a clamped copy of the same length, or nullopt when the slice is too short, holds a
// non-finite sample or is too quiet to label.
std::optional<QList<float>> OnDeviceStreamingSpeakerLabeler::prepareDiarizationSamples(
    const QList<float>& samples, qint64 startSampleOffset)
{
    const qsizetype n = samples.size();
    // 16000 samples are one second at the labeler's rate. The test also rules out an empty slice,
    // which would make the division for the rms a division by zero.
    if (n < 16000) {
        labelerLog().debug(QStringLiteral("Skipping on-device speaker labeling for short segment at %1: %2 samples")
                               .arg(startSampleOffset)
                               .arg(n));
        return std::nullopt;
    }
    QList<float> prepared;
    prepared.reserve(n);
    float sum = 0;
    for (const float sample : samples) {
        if (!std::isfinite(sample)) {
            labelerLog().debug(QStringLiteral("Skipping on-device speaker labeling for non-finite audio at %1")
                                   .arg(startSampleOffset));
            return std::nullopt;
        }
        // Clamping comes before the sum, so a stray sample of 3.0 counts as 1.0 and cannot make a
        // quiet slice look loud.
        const float clamped = std::clamp(sample, -1.0f, 1.0f);
        prepared.append(clamped);
        sum += clamped * clamped;
    }
    const float rms = std::sqrt(sum / float(n));
    // A slice with a constant level of 0.005 has an rms of 0.005 and is skipped; one at 0.02 goes
    // on.
    if (rms < 0.01f) {
        labelerLog().debug(QStringLiteral("Skipping on-device speaker labeling for quiet segment at %1: rms=%2")
                               .arg(startSampleOffset)
                               .arg(double(rms), 0, 'f', 6));
        return std::nullopt;
    }
    return prepared;
}

// Turns segment times into session offsets cut to [sliceStart, sliceEnd). The sort by start time
// is needed because mergeAdjacentSpeakerSpans only looks at neighbours.
QList<LocalStreamingSpeakerSpan> OnDeviceStreamingSpeakerLabeler::makeSpeakerSpans(
    const QList<OnDeviceDiarizerSegment>& segments, qint64 sliceStart, qint64 sliceEnd)
{
    if (segments.isEmpty())
        return {};
    QList<OnDeviceDiarizerSegment> sorted = segments;
    stableSortIndirect(sorted, [](const OnDeviceDiarizerSegment& a, const OnDeviceDiarizerSegment& b) {
        if (a.startTime != b.startTime)
            return a.startTime < b.startTime;
        return a.endTime < b.endTime;
    });
    QList<LocalStreamingSpeakerSpan> spans;
    for (const OnDeviceDiarizerSegment& segment : sorted) {
        // The start is rounded down and the end up, so a partly covered sample is included:
        // 0.25003 to 0.50003 seconds becomes 4000 to 8001.
        const std::optional<qint64> start = sampleOffset(std::floor(double(segment.startTime) * kLabelerSampleRate));
        const std::optional<qint64> end = sampleOffset(std::ceil(double(segment.endTime) * kLabelerSampleRate));
        // Times that are not finite, or too large for a sample offset, cannot be placed in the slice.
        if (!start || !end)
            continue;
        const qint64 from = std::max(*start, sliceStart);
        const qint64 to = std::min(*end, sliceEnd);
        if (to - from < 1)
            continue;
        const std::optional<QString> trimmed = trimmedIdentifier(segment.speakerLabel);
        spans.append({QUuid::createUuid(), segment.speakerLabel,
            trimmed ? std::optional<QString>(speakerDisplayName(*trimmed)) : std::nullopt, from, to - from});
    }
    return mergeAdjacentSpeakerSpans(spans);
}

// Joins neighbours with the same trimmed identifier that touch or overlap; two blank identifiers
// count as the same. A at 0..16000 and A at 16000..24000 become 0..24000, while a gap of one
// sample keeps them apart. The input has to be ordered by start, since a merge never moves the
// start back.
QList<LocalStreamingSpeakerSpan> OnDeviceStreamingSpeakerLabeler::mergeAdjacentSpeakerSpans(
    const QList<LocalStreamingSpeakerSpan>& spans)
{
    if (spans.isEmpty())
        return {};
    QList<LocalStreamingSpeakerSpan> merged;
    LocalStreamingSpeakerSpan current = spans.first();
    for (qsizetype i = 1; i < spans.size(); ++i) {
        const LocalStreamingSpeakerSpan& next = spans[i];
        const qint64 currentEnd = current.startSampleOffset + current.sampleCount;
        if (trimmedIdentifier(current.speakerId) == trimmedIdentifier(next.speakerId)
            && next.startSampleOffset <= currentEnd) {
            if (!current.speakerName)
                current.speakerName = next.speakerName;
            // The maximum keeps the outer end when the next span lies wholly inside the current
            // one.
            const qint64 end = std::max(currentEnd, next.startSampleOffset + next.sampleCount);
            current.sampleCount = end - current.startSampleOffset;
            continue;
        }
        merged.append(current);
        current = next;
    }
    merged.append(current);
    return merged;
}

// The tests go from the narrowest form to the widest: "3" gives "Speaker 3", "speaker_01" gives
// "Speaker 01", "SPEAKER two" gives "Speaker Two", and "guest" gives "Speaker guest". The
// underscore form has to be tested before the plain prefix, which would match it too.
QString OnDeviceStreamingSpeakerLabeler::speakerDisplayName(const QString& identifier)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = identifier.trimmed();
    if (t.isEmpty())
        return QStringLiteral("Speaker");
    if (integer.match(t).hasMatch())
        return QStringLiteral("Speaker ") + t;
    const QString lower = t.toLower();
    if (lower.startsWith(QStringLiteral("speaker_"))) {
        const QStringList pieces = t.split(u'_', Qt::SkipEmptyParts);
        // The list cannot be empty, since the text before the first underscore is always a piece.
        // With several underscores only the last piece is used: "speaker_a_2" gives "Speaker 2".
        return QStringLiteral("Speaker ") + pieces.last();
    }
    if (lower.startsWith(QStringLiteral("speaker")))
        return capitalizedWords(t);
    return QStringLiteral("Speaker ") + t;
}

// Gives the form A[16000-24000], where the second number is the offset just past the span.
QString OnDeviceStreamingSpeakerLabeler::spanLogDescription(const LocalStreamingSpeakerSpan& span)
{
    return trimmedIdentifier(span.speakerId).value_or(QStringLiteral("<blank>")) + QStringLiteral("[")
        + QString::number(span.startSampleOffset) + QStringLiteral("-")
        + QString::number(span.startSampleOffset + span.sampleCount) + QStringLiteral("]");
}

// Any slice with samples gets the configured speaker and one span over its full length, without
// looking at the audio. An empty slice gets no label, so no span of zero samples is made.
QCoro::Task<std::optional<LocalStreamingSpeakerLabel>> FixedLocalStreamingSpeakerLabeler::labelSpeaker(
    QList<float> samples, qint64 startSampleOffset)
{
    if (samples.isEmpty())
        co_return std::nullopt;
    co_return LocalStreamingSpeakerLabel{m_speakerId, m_speakerName,
        QList<LocalStreamingSpeakerSpan>{
            {QUuid::createUuid(), m_speakerId, m_speakerName, startSampleOffset, qint64(samples.size())}}};
}

} // namespace orvix
