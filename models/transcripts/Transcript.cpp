/*
 * Creates transcripts and carries out their changes of state, speakers, segments and metadata.
 * Status, search and diarization work is passed to the `records::` templates. Two parts live here.
 * The sorted segment list is built on first use, kept in `m_sortedSegments` and dropped by
 * observers when its inputs are written. The small metadata values share one JSON object in
 * `metadataJson`: every accessor parses the whole object, and every setter reads it, changes its
 * own keys and writes it back, so the other keys survive.
 */
#include "transcripts/Transcript.h"

#include "UnicodeText.h"
#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema6RecordTraits.h"
#include "store/ModelContext.h"
#include "store/Observation.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"

#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace orvix {

std::shared_ptr<Transcript> Transcript::make(Arguments a, Settings& settings)
{
    auto t = std::make_shared<Transcript>();
    t->setId(QUuid::createUuid());
    t->setAudioRecording(a.audioRecording);
    t->setTranscriptionMode(a.transcriptionMode);
    t->setText(a.text);
    // The one-argument overload is the plain attribute setter; the two-argument one further down
    // goes through `records::setProcessedText`.
    t->setProcessedText(a.processedText);
    t->setPrompt(a.prompt);
    t->setSpeakerSegments({});
    t->setSpeakers({});
    t->setLanguage(a.language);

    // Absent choices come from the mode, else from the default transcription model.
    ModelConfig config
        = a.transcriptionMode ? a.transcriptionMode->effectiveSTTModelConfig(settings) : ModelConfig::defaultSTTModel();
    // One mode setting feeds both flags below. An explicit argument wins even when it is false:
    // with a mode that identifies speakers, `enableDiarization = false` stays false, while an
    // absent value becomes true.
    const bool modeFlag = a.transcriptionMode && a.transcriptionMode->identifySpeakers();
    t->setProvider(a.sttProviderId.value_or(config.providerId));
    t->setModel(a.sttModelId.value_or(config.modelId));
    t->setEnableDiarization(a.enableDiarization.value_or(modeFlag));
    t->setIncludeTimestamps(a.includeTimestamps.value_or(modeFlag));

    t->setNumberOfSpeakers(a.numberOfSpeakers);
    t->setCompletedAt(std::nullopt);
    t->setProcessedAt(std::nullopt);
    t->setStatus(a.status);
    t->setJobId(a.jobId);
    t->setErrorMessage(std::nullopt);
    t->setTranscriptionDurationMs(0);
    t->setLlmDurationMs(0);
    t->setIsActive(a.isActive);
    t->setVersion(a.version);
    t->setParentTranscriptionId(a.parentTranscriptionId);
    t->setSupersededAt(std::nullopt);
    t->setCreatedAt(a.createdAt);
    t->setLocalFilePath(std::nullopt);
    t->setIsExportedToFile(false);
    return t;
}

// Text and status

bool Transcript::isMeeting() const
{
    // Both conditions are read afresh, so a transcript stops being a meeting when its segments are
    // removed or its status changes.
    return isCompleted() && !speakerSegments().isEmpty();
}

int Transcript::wordCount() const
{
    // Line breaks do not separate words here: "one\ntwo  three" splits into "one\ntwo", an empty
    // piece and "three", which counts as 2.
    return int(finalText().split(u' ', Qt::SkipEmptyParts).size());
}

QString Transcript::embedDoc() const
{
    return records::embedDoc(*this);
}

std::optional<int> Transcript::wordCountFromWords() const
{
    const auto list = words();
    // No word list gives no count, whereas an empty list gives 0; callers can tell the two apart.
    return list ? std::optional<int>(int(list->size())) : std::nullopt;
}

bool Transcript::matchesSearchQuery(const QString& query) const
{
    return records::transcriptMatchesSearchQuery(*this, query);
}

// Status, completion and timings

void Transcript::updateStatus(TranscriptionStatus s)
{
    records::updateStatus(*this, s);
}

void Transcript::complete(const QString& t)
{
    records::complete<AppSchema6::RecordTraits>(*this, t);
}

void Transcript::markAsFailed(const QString& error)
{
    records::markAsFailed(*this, error);
}

void Transcript::setProcessedText(const QString& t, const std::optional<QString>& p)
{
    records::setProcessedText(*this, t, p);
}

void Transcript::markAsSuperseded()
{
    records::markAsSuperseded(*this);
}

QString Transcript::formattedTranscriptionDuration() const
{
    return records::formattedTranscriptionDuration(transcriptionDurationMs());
}

// Speakers and diarization

bool Transcript::hasSpeakerIdentification() const
{
    return !speakers().isEmpty();
}

int Transcript::speakerCount() const
{
    return int(speakers().size());
}

QStringList Transcript::uniqueSpeakerIds() const
{
    return records::uniqueSpeakerIds(*this);
}

std::shared_ptr<Speaker> Transcript::primarySpeaker() const
{
    return records::primarySpeaker(*this);
}

QList<std::shared_ptr<Speaker>> Transcript::sortedSpeakers() const
{
    return records::sortedSpeakers(*this);
}

// The segments as last sorted, and the observers that let them go: one on the transcript's list of segments,
// one on each segment's id, order and start time, the values the order is made of. The first write to any of
// them drops the list and every observer, so nothing is kept that could show an old order.
struct Transcript::SortedSegments {
    // Holds strong references, so a segment in the list lives at least until the list is dropped.
    QList<std::shared_ptr<SpeakerSegment>> segments;
    // Becomes true only when all observers are in place; a list that is not current is rebuilt by
    // the next reader.
    bool isCurrent = false;
    // The transcript's own registrar outlives this (the transcript owns it and its registrar is in its base).
    store::ObservationRegistrar* owner = nullptr;
    int ownerToken = 0;
    // Weak, so that watching alone does not keep a segment alive; one that is gone by the time the
    // watch ends is skipped.
    QList<std::pair<std::weak_ptr<SpeakerSegment>, int>> watched;

    ~SortedSegments() { stopWatching(); }

    // Can be called repeatedly: `owner` is cleared and `watched` is emptied before its loop
    // starts, so a second call, such as the destructor's after a drop, finds nothing left to
    // remove.
    void stopWatching()
    {
        if (owner)
            owner->removeObserver(ownerToken);
        owner = nullptr;
        for (const auto& [segment, token] : std::exchange(watched, {})) {
            if (const std::shared_ptr<SpeakerSegment> alive = segment.lock())
                alive->observationRegistrar().removeObserver(token);
        }
    }
};

QList<std::shared_ptr<SpeakerSegment>> Transcript::sortedSpeakerSegments() const
{
    // A scope that tracks reads must see this one's: a kept list would hide them.
    if (store::isTrackingObservations())
        return records::sortedSpeakerSegments(*this);
    if (m_sortedSegments && m_sortedSegments->isCurrent)
        return m_sortedSegments->segments;

    const QList<std::shared_ptr<SpeakerSegment>> all = speakerSegments();
    // The keys are read once per segment, not once per comparison: each read goes through the store's
    // accessors, and comparisons are a dozen times more.
    struct Key {
        qint64 order;
        double start;
        // Index into `all`. Sorting moves these small keys, and the segments are fetched by
        // position afterwards.
        qsizetype position;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(all.size()));
    QSet<QUuid> seen;
    seen.reserve(all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const std::shared_ptr<SpeakerSegment>& segment = all.at(i);
        const QUuid id = segment->id();
        // When an id occurs twice, the first occurrence in the stored list wins.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        keys.push_back({segment->orderIndex(), segment->startTime(), i});
    }
    // Stable, so segments equal in both order and start time keep their place in the stored list.
    // Keys (order 1, start 5), (order 0, start 9) and (order 1, start 2) at positions 0, 1 and 2
    // come out as positions 1, 2, 0: the start time counts only within the same order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.start < b.start;
    });

    // Ends the watches of the earlier list before a new one takes its place, so a segment does not
    // gather one observer per rebuild.
    if (m_sortedSegments)
        m_sortedSegments->stopWatching();
    auto kept = std::make_shared<SortedSegments>();
    kept->segments.reserve(qsizetype(keys.size()));
    for (const Key& key : keys)
        kept->segments.append(all.at(key.position));
    // The callback holds the list weakly. A strong reference would make a cycle: the segment's
    // registrar would hold the callback, the callback the list, and the list the segment. Locking
    // it keeps the list alive until `stopWatching()` has returned.
    const store::ObservationRegistrar::Callback drop = [weak = std::weak_ptr<SortedSegments>(kept)](int) {
        if (const std::shared_ptr<SortedSegments> sorted = weak.lock()) {
            sorted->isCurrent = false;
            sorted->segments.clear();
            sorted->stopWatching();
        }
    };
    // The method is const for its readers and writes no attribute; the cast serves only to
    // register the observer that guards the kept list.
    kept->owner = &const_cast<Transcript*>(this)->observationRegistrar();
    kept->ownerToken = kept->owner->addObserver({speakerSegmentsIndex}, drop);
    const QList<int> orderValues{
        SpeakerSegment::idIndex, SpeakerSegment::orderIndexIndex, SpeakerSegment::startTimeIndex};
    kept->watched.reserve(all.size());
    // Watches `all`, not just the segments kept: a duplicate left out above becomes a segment of
    // its own as soon as its id is written, and that must drop the list too.
    for (const std::shared_ptr<SpeakerSegment>& segment : all)
        kept->watched.append({segment, segment->observationRegistrar().addObserver(orderValues, drop)});
    kept->isCurrent = true;
    m_sortedSegments = kept;
    return kept->segments;
}

bool Transcript::hasDiarizationData() const
{
    // Either list is enough, unlike `hasSpeakerIdentification()`, which needs speakers, and
    // `isMeeting()`, which needs segments and a completed status.
    return !speakers().isEmpty() || !speakerSegments().isEmpty();
}

QList<Transcript::SpeakerText> Transcript::getTextGroupedBySpeaker() const
{
    // Works on the sorted list, so the grouping sees the segments in reading order and not in
    // stored order.
    return records::textGroupedBySpeaker<SpeakerText>(sortedSpeakerSegments());
}

void Transcript::updateSpeakerName(const QString& label, const QString& name)
{
    records::updateSpeakerName(*this, label, name);
}

void Transcript::updateSpeakerName(const std::shared_ptr<Speaker>& speaker, const QString& name)
{
    // A null speaker is ignored.
    if (speaker)
        speaker->setDisplayName(name);
}

std::shared_ptr<Speaker> Transcript::findOrCreateSpeaker(qint64 speakerId)
{
    return records::findOrCreateSpeaker<AppSchema6::RecordTraits>(*this, speakerId);
}

void Transcript::createSegmentFromWords(
    const QList<WordData>& words, const std::shared_ptr<Speaker>& speaker, qint64 orderIndex)
{
    records::createSegmentFromWords<AppSchema6::RecordTraits>(*this, words, speaker, orderIndex);
}

void Transcript::removeSpeakersAndSegments()
{
    records::removeSpeakersAndSegments(*this);
}

void Transcript::createSegmentsFromWords(const QList<WordData>& words)
{
    records::createSegmentsFromWords<AppSchema6::RecordTraits>(*this, words);
}

// Shares its name with the `diarizedTranscript` attribute but does not write it;
// `setDiarizedTranscriptValue` does that. A caller that wants both the records and the stored
// value needs both calls.
void Transcript::setDiarizedTranscript(const DiarizedTranscript& result)
{
    records::setDiarizedTranscript<AppSchema6::RecordTraits>(*this, result);
}

// The metadata document

namespace {
// These names are part of the stored data: changing the spelling of one makes the values already
// saved under it read as absent.
const QString mediaDurationKey = QStringLiteral("mediaDurationSeconds");
const QString scratchNotesKey = QStringLiteral("meetingScratchNotes");
const QString generatedAtKey = QStringLiteral("meetingNotesGeneratedAt");
const QString editedAtKey = QStringLiteral("meetingNotesEditedAt");
const QString nameSnapshotKey = QStringLiteral("meetingTypeNameSnapshot");
const QString promptSnapshotKey = QStringLiteral("meetingTypePromptSnapshot");
const QString meetingTypeIDKey = QStringLiteral("meetingTypeID");
const QString recoveredAtKey = QStringLiteral("recoveredAfterInterruptionAt");
const QString unsureOutsideLanguageKey = QStringLiteral("unsureOutsideLanguage");

bool isBlank(const QString& text)
{
    return unicode::trimmed(text).isEmpty();
}

// JSON has no form for infinity or NaN. The check goes down through arrays and objects, so one
// such number at any depth rejects the whole document.
bool isSerializable(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return isSerializable(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return isSerializable(v); });
    }
    return true;
}
} // namespace

QJsonObject Transcript::metadataDocument() const
{
    const auto bytes = metadataJson();
    if (!bytes)
        return {};
    // Bytes that do not parse, or that hold an array at the top, read as an empty object, so the
    // accessors need no error path of their own.
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

void Transcript::writeMetadataDocument(const QJsonObject& document)
{
    // Removing the last key clears the attribute instead of storing "{}", so a transcript without
    // metadata has a single form.
    if (document.isEmpty()) {
        setMetadataJson(std::nullopt);
        return;
    }
    if (!isSerializable(document))
        return; // kept as it was: the change cannot be written
    setMetadataJson(QJsonDocument(document).toJson(QJsonDocument::Compact));
}

std::optional<QString> Transcript::metadataText(QStringView key) const
{
    const QJsonValue v = metadataDocument().value(key);
    // Blank text counts as absent, but text that passes is returned with its surrounding spaces.
    if (!v.isString() || isBlank(v.toString()))
        return std::nullopt;
    return v.toString();
}

// Absent and blank values both remove the key, which matches how `metadataText` reads them.
void Transcript::setMetadataText(QStringView key, const std::optional<QString>& value)
{
    QJsonObject document = metadataDocument();
    if (value && !isBlank(*value))
        document.insert(key, *value);
    else
        document.remove(key);
    writeMetadataDocument(document);
}

std::optional<QDateTime> Transcript::metadataDate(QStringView key) const
{
    const QJsonValue v = metadataDocument().value(key);
    if (!v.isDouble())
        return std::nullopt;
    // Dates are stored as seconds since the epoch with a fraction. Rounding, not cutting, restores
    // the exact millisecond: 1700000000123 ms is stored as 1700000000.123, and multiplying by 1000
    // may land just below the whole number.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(v.toDouble() * 1000)), Qt::UTC);
}

void Transcript::setMetadataDate(QStringView key, const std::optional<QDateTime>& value)
{
    QJsonObject document = metadataDocument();
    if (value)
        document.insert(key, double(value->toMSecsSinceEpoch()) / 1000);
    else
        document.remove(key);
    writeMetadataDocument(document);
}

std::optional<double> Transcript::mediaDurationSeconds() const
{
    // The linked recording wins when it has a positive duration; the metadata value serves
    // transcripts without a recording or with one whose duration is zero.
    if (const auto recording = audioRecording(); recording && recording->duration() > 0)
        return recording->duration();
    const QJsonValue v = metadataDocument().value(mediaDurationKey);
    double seconds;
    // A stored boolean is accepted as a number, true as 1 second and false as 0, which the last
    // line then turns into no duration.
    if (v.isDouble())
        seconds = v.toDouble();
    else if (v.isBool())
        seconds = v.toBool() ? 1 : 0;
    else
        return std::nullopt;
    return seconds > 0 ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<QString> Transcript::formattedMediaDuration() const
{
    const auto duration = mediaDurationSeconds();
    if (!duration)
        return std::nullopt;
    // Converting a double outside the range of qint64 is undefined, so infinite or huge durations
    // become 0 and show as "0s". Fractions are cut: 59.9 gives "59s", 75 gives "1:15" and 3725
    // gives "1:02:05".
    const qint64 s = std::isfinite(*duration) && *duration < 9.2e18 ? qint64(*duration) : 0;
    if (s < 60)
        return QString::number(s) + u's';
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

void Transcript::setMediaDurationSeconds(double seconds)
{
    // Written as a negation so that NaN is refused along with zero and negative values. Infinity
    // passes here but is stopped in `writeMetadataDocument`, which leaves the stored document as
    // it was.
    if (!(seconds > 0))
        return;
    QJsonObject document = metadataDocument();
    document.insert(mediaDurationKey, seconds);
    writeMetadataDocument(document);
}

std::optional<QString> Transcript::meetingNotesText() const
{
    // The notes are the processed text itself, not a metadata entry; only the times, scratch notes
    // and type details around them live in the document.
    const auto processed = processedText();
    if (!processed || isBlank(*processed))
        return std::nullopt;
    return processed;
}

std::optional<QString> Transcript::meetingScratchNotes() const
{
    return metadataText(scratchNotesKey);
}
// As with the other text setters below, passing nothing or blank text clears the entry.
void Transcript::setMeetingScratchNotes(const std::optional<QString>& v)
{
    setMetadataText(scratchNotesKey, v);
}
std::optional<QDateTime> Transcript::meetingNotesGeneratedAt() const
{
    return metadataDate(generatedAtKey);
}
void Transcript::setMeetingNotesGeneratedAt(const std::optional<QDateTime>& v)
{
    setMetadataDate(generatedAtKey, v);
}
std::optional<QString> Transcript::unsureOutsideLanguage() const
{
    return metadataText(unsureOutsideLanguageKey);
}
void Transcript::setUnsureOutsideLanguage(const std::optional<QString>& value)
{
    setMetadataText(unsureOutsideLanguageKey, value);
}
std::optional<QDateTime> Transcript::recoveredAt() const
{
    return metadataDate(recoveredAtKey);
}
void Transcript::setRecoveredAt(const std::optional<QDateTime>& v)
{
    setMetadataDate(recoveredAtKey, v);
}
std::optional<QDateTime> Transcript::meetingNotesEditedAt() const
{
    return metadataDate(editedAtKey);
}
void Transcript::setMeetingNotesEditedAt(const std::optional<QDateTime>& v)
{
    setMetadataDate(editedAtKey, v);
}
std::optional<QString> Transcript::meetingTypeNameSnapshot() const
{
    return metadataText(nameSnapshotKey);
}
void Transcript::setMeetingTypeNameSnapshot(const std::optional<QString>& v)
{
    setMetadataText(nameSnapshotKey, v);
}
std::optional<QString> Transcript::meetingTypePromptSnapshot() const
{
    return metadataText(promptSnapshotKey);
}
void Transcript::setMeetingTypePromptSnapshot(const std::optional<QString>& v)
{
    setMetadataText(promptSnapshotKey, v);
}

std::optional<QString> Transcript::meetingTypeID() const
{
    const auto v = metadataText(meetingTypeIDKey);
    // Trimmed on reading as well as on writing, because `resolvedMeetingType` compares ids exactly
    // and a stray space in a stored value would prevent the match.
    return v ? std::optional<QString>(unicode::trimmed(*v)) : std::nullopt;
}

void Transcript::setMeetingTypeID(const std::optional<QString>& value)
{
    setMetadataText(meetingTypeIDKey, value ? std::optional<QString>(unicode::trimmed(*value)) : std::nullopt);
}

bool Transcript::hasMeetingNotes() const
{
    // Processed text alone is not enough, since an ordinary dictation can have it too. The
    // transcript must also be a completed one with speaker segments or have a meeting type
    // assigned.
    return (isMeeting() || hasAssignedMeetingType()) && meetingNotesText().has_value();
}

// Stores only the id and keeps no pointer to the definition; null clears the assignment. The name
// and prompt are recorded separately by `captureMeetingTypeSnapshot`.
void Transcript::assignMeetingType(const MeetingTypeDefinition* definition)
{
    setMeetingTypeID(definition ? std::optional<QString>(definition->id) : std::nullopt);
}

// Copies the name and the resolved prompt as text, so they stay readable when the definition is
// later edited or removed.
void Transcript::captureMeetingTypeSnapshot(const MeetingTypeDefinition& definition)
{
    setMeetingTypeNameSnapshot(definition.name);
    setMeetingTypePromptSnapshot(definition.template_.resolvedPrompt());
}

void Transcript::clearMeetingType()
{
    // Only the id goes; the name and prompt snapshots remain in the document.
    QJsonObject document = metadataDocument();
    document.remove(meetingTypeIDKey);
    writeMetadataDocument(document);
}

std::optional<MeetingTypeDefinition> Transcript::resolvedMeetingType(
    const QList<MeetingTypeDefinition>& definitions) const
{
    const auto typeId = meetingTypeID();
    if (!typeId)
        return std::nullopt;
    for (const auto& definition : definitions) {
        if (definition.id == *typeId)
            return definition;
    }
    // An id that matches no definition gives nothing here, although `hasAssignedMeetingType()`
    // stays true, so callers must not treat the two as equivalent.
    return std::nullopt;
}

ORVIX_DEFINE_MODEL(Transcript)

} // namespace orvix
