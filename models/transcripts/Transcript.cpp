#include "transcripts/Transcript.h"

#include "UnicodeText.h"
#include "assistant/ConversationSession.h"
#include "modes/TranscriptionMode.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace orvix {

std::shared_ptr<Transcript> Transcript::make(Arguments a, Settings& settings)
{
    auto t = std::make_shared<Transcript>();
    t->setId(QUuid::createUuid());
    t->setAudioRecording(a.audioRecording);
    t->setTranscriptionMode(a.transcriptionMode);
    t->setText(a.text);
    t->setProcessedText(a.processedText);
    t->setPrompt(a.prompt);
    t->setSpeakerSegments({});
    t->setSpeakers({});
    t->setLanguage(a.language);

    // Absent choices come from the mode, else from the default transcription model.
    ModelConfig config
        = a.transcriptionMode ? a.transcriptionMode->effectiveSTTModelConfig(settings) : ModelConfig::defaultSTTModel();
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
    return isCompleted() && !speakerSegments().isEmpty();
}

int Transcript::wordCount() const
{
    return int(finalText().split(u' ', Qt::SkipEmptyParts).size());
}

QString Transcript::embedDoc() const
{
    const QString body = submittedText().value_or(processedText().value_or(text()));
    const auto p = prompt();
    if (p && !p->isEmpty())
        return QStringLiteral("TASK: ") + *p + QStringLiteral("\nTEXT:\n") + body;
    return body;
}

std::optional<int> Transcript::wordCountFromWords() const
{
    const auto list = words();
    return list ? std::optional<int>(int(list->size())) : std::nullopt;
}

namespace {
bool containsLowercased(const QString& haystack, const QString& loweredQuery)
{
    return !loweredQuery.isEmpty() && unicode::lowercased(haystack).contains(loweredQuery);
}
} // namespace

bool Transcript::matchesSearchQuery(const QString& query) const
{
    const QString q = unicode::lowercased(query);
    if (containsLowercased(text(), q))
        return true;
    const auto processed = processedText();
    return processed && containsLowercased(*processed, q);
}

// Status, completion and timings

void Transcript::updateStatus(TranscriptionStatus s)
{
    setStatus(s);
    if (s == TranscriptionStatus::processing && jobId())
        setErrorMessage(std::nullopt);
}

void Transcript::complete(const QString& t)
{
    setText(t);
    setStatus(TranscriptionStatus::completed);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setCompletedAt(now);
    setErrorMessage(std::nullopt);
    if (transcriptionDurationMs() == 0)
        setTranscriptionDurationMs(createdAt().msecsTo(now));
}

void Transcript::markAsFailed(const QString& error)
{
    setStatus(TranscriptionStatus::failed);
    setErrorMessage(error);
    setCompletedAt(QDateTime::currentDateTimeUtc());
}

void Transcript::setProcessedText(const QString& t, const std::optional<QString>& p)
{
    setProcessedText(std::optional<QString>(t));
    setPrompt(p);
    setProcessedAt(QDateTime::currentDateTimeUtc());
}

void Transcript::markAsSuperseded()
{
    setIsActive(false);
    setSupersededAt(QDateTime::currentDateTimeUtc());
}

QString Transcript::formattedTranscriptionDuration() const
{
    const double s = transcriptionDuration();
    if (s < 1)
        return QStringLiteral("< 1 second");
    if (s < 60)
        return QString::asprintf("%.0f seconds", s);
    const qint64 n = qint64(s);
    return QString::asprintf("%lld:%02lld", n / 60, n % 60);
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
    QStringList labels;
    for (const auto& s : speakers())
        labels.append(QStringLiteral("speaker_") + QString::number(s->speakerId()));
    std::sort(labels.begin(), labels.end());
    return labels;
}

std::shared_ptr<Speaker> Transcript::primarySpeaker() const
{
    for (const auto& s : speakers()) {
        if (s->isPrimary())
            return s;
    }
    return nullptr;
}

QList<std::shared_ptr<Speaker>> Transcript::sortedSpeakers() const
{
    auto list = speakers();
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    return list;
}

QList<std::shared_ptr<SpeakerSegment>> Transcript::sortedSpeakerSegments() const
{
    QList<std::shared_ptr<SpeakerSegment>> unique;
    QSet<QUuid> seen;
    for (const auto& segment : speakerSegments()) {
        if (!seen.contains(segment->id())) {
            seen.insert(segment->id());
            unique.append(segment);
        }
    }
    std::stable_sort(unique.begin(), unique.end(), [](const auto& a, const auto& b) {
        if (a->orderIndex() != b->orderIndex())
            return a->orderIndex() < b->orderIndex();
        return a->startTime() < b->startTime();
    });
    return unique;
}

bool Transcript::hasDiarizationData() const
{
    return !speakers().isEmpty() || !speakerSegments().isEmpty();
}

QList<Transcript::SpeakerText> Transcript::getTextGroupedBySpeaker() const
{
    QList<SpeakerText> result;
    for (const auto& segment : sortedSpeakerSegments()) {
        const auto s = segment->speaker();
        result.append({s ? s->displayName() : QStringLiteral("Unknown Speaker"), segment->text(), segment->startTime(),
            segment->endTime()});
    }
    return result;
}

void Transcript::updateSpeakerName(const QString& label, const QString& name)
{
    QString rest = label;
    rest.remove(QStringLiteral("speaker_"));
    if (rest.isEmpty())
        return;
    // A decimal integer with an optional sign and nothing else.
    static const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype start = (rest[0] == u'+' || rest[0] == u'-') ? 1 : 0;
    if (start == rest.size() || !std::all_of(rest.begin() + start, rest.end(), isDigit))
        return;
    bool ok = false;
    const qint64 number = (rest[0] == u'+' ? rest.mid(1) : rest).toLongLong(&ok, 10);
    if (!ok)
        return;
    for (const auto& s : speakers()) {
        if (s->speakerId() == number) {
            s->setDisplayName(name);
            return;
        }
    }
}

void Transcript::updateSpeakerName(const std::shared_ptr<Speaker>& speaker, const QString& name)
{
    if (speaker)
        speaker->setDisplayName(name);
}

namespace {
std::shared_ptr<Speaker> newSpeaker(qint64 number, const QString& name)
{
    return Speaker::make(number, name, Speaker::defaultColorForSpeaker(number), number, false, true, 0, 0, 0);
}
} // namespace

std::shared_ptr<Speaker> Transcript::findOrCreateSpeaker(qint64 speakerId)
{
    for (const auto& s : speakers()) {
        if (s->speakerId() == speakerId)
            return s;
    }
    auto s = newSpeaker(speakerId, Speaker::defaultName(speakerId));
    modify(speakersKey, [&](auto& list) { list.append(s); });
    return s;
}

void Transcript::createSegmentFromWords(
    const QList<WordData>& words, const std::shared_ptr<Speaker>& speaker, qint64 orderIndex)
{
    if (words.isEmpty())
        return; // nothing to time or average
    // Words are joined with single spaces, except where a word already brings its own.
    QString text;
    double confidenceSum = 0;
    for (const auto& word : words) {
        if (!text.isEmpty() && !word.text.isEmpty() && !word.text.front().isSpace() && !text.back().isSpace())
            text += u' ';
        text += word.text;
        confidenceSum += word.confidence.value_or(0);
    }
    auto segment = SpeakerSegment::make(text, words.first().startTime, words.last().endTime, words.size(),
        confidenceSum / double(words.size()), orderIndex);
    segment->setSpeaker(speaker);
    modify(speakerSegmentsKey, [&](auto& list) {
        if (!list.contains(segment))
            list.append(segment);
    });
}

void Transcript::removeSpeakersAndSegments()
{
    // A rebuild replaces them as a whole; the old ones would otherwise stay
    // in the store, belonging to nothing.
    const auto oldSpeakers = speakers();
    const auto oldSegments = speakerSegments();
    setSpeakers({});
    setSpeakerSegments({});
    for (const auto& s : oldSpeakers) {
        if (auto* context = s->modelContext())
            context->remove(s);
    }
    for (const auto& s : oldSegments) {
        if (auto* context = s->modelContext())
            context->remove(s);
    }
}

void Transcript::createSegmentsFromWords(const QList<WordData>& words)
{
    removeSpeakersAndSegments();
    QList<WordData> run;
    std::shared_ptr<Speaker> current;
    qint64 orderIndex = 0;
    for (const auto& word : words) {
        auto speaker = word.speakerId ? findOrCreateSpeaker(*word.speakerId) : nullptr;
        if (speaker == current) {
            run.append(word);
            continue;
        }
        if (!run.isEmpty() && current)
            createSegmentFromWords(run, current, orderIndex++);
        run = {word};
        current = speaker;
    }
    if (!run.isEmpty() && current)
        createSegmentFromWords(run, current, orderIndex);
    for (const auto& s : speakers())
        s->updateStatistics();
}

void Transcript::setDiarizedTranscript(const DiarizedTranscript& result)
{
    removeSpeakersAndSegments();
    QHash<qint64, std::shared_ptr<Speaker>> byNumber;
    for (const auto& data : result.segments) {
        if (!data.speakerId || byNumber.contains(*data.speakerId))
            continue;
        auto s = newSpeaker(*data.speakerId, data.speakerName);
        byNumber.insert(*data.speakerId, s);
        modify(speakersKey, [&](auto& list) { list.append(s); });
    }
    qint64 position = 0;
    for (const auto& data : result.segments) {
        auto segment = SpeakerSegment::make(
            data.text, data.startTime, data.endTime, data.wordCount, data.avgConfidence, position++);
        if (data.speakerId)
            segment->setSpeaker(byNumber.value(*data.speakerId));
        modify(speakerSegmentsKey, [&](auto& list) { list.append(segment); });
    }
    for (const auto& s : speakers())
        s->updateStatistics();
}

// The metadata document

namespace {
const QString mediaDurationKey = QStringLiteral("mediaDurationSeconds");
const QString scratchNotesKey = QStringLiteral("meetingScratchNotes");
const QString generatedAtKey = QStringLiteral("meetingNotesGeneratedAt");
const QString editedAtKey = QStringLiteral("meetingNotesEditedAt");
const QString nameSnapshotKey = QStringLiteral("meetingTypeNameSnapshot");
const QString promptSnapshotKey = QStringLiteral("meetingTypePromptSnapshot");
const QString meetingTypeIDKey = QStringLiteral("meetingTypeID");

bool isBlank(const QString& text)
{
    return unicode::trimmed(text).isEmpty();
}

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
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    return document.isObject() ? document.object() : QJsonObject();
}

void Transcript::writeMetadataDocument(const QJsonObject& document)
{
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
    if (!v.isString() || isBlank(v.toString()))
        return std::nullopt;
    return v.toString();
}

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
    if (const auto recording = audioRecording(); recording && recording->duration() > 0)
        return recording->duration();
    const QJsonValue v = metadataDocument().value(mediaDurationKey);
    double seconds;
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
    const qint64 s = std::isfinite(*duration) && *duration < 9.2e18 ? qint64(*duration) : 0;
    if (s < 60)
        return QString::number(s) + u's';
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

void Transcript::setMediaDurationSeconds(double seconds)
{
    if (!(seconds > 0))
        return;
    QJsonObject document = metadataDocument();
    document.insert(mediaDurationKey, seconds);
    writeMetadataDocument(document);
}

std::optional<QString> Transcript::meetingNotesText() const
{
    const auto processed = processedText();
    if (!processed || isBlank(*processed))
        return std::nullopt;
    return processed;
}

std::optional<QString> Transcript::meetingScratchNotes() const
{
    return metadataText(scratchNotesKey);
}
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
    return v ? std::optional<QString>(unicode::trimmed(*v)) : std::nullopt;
}

void Transcript::setMeetingTypeID(const std::optional<QString>& value)
{
    setMetadataText(meetingTypeIDKey, value ? std::optional<QString>(unicode::trimmed(*value)) : std::nullopt);
}

bool Transcript::hasMeetingNotes() const
{
    return (isMeeting() || hasAssignedMeetingType()) && meetingNotesText().has_value();
}

void Transcript::assignMeetingType(const MeetingTypeDefinition* definition)
{
    setMeetingTypeID(definition ? std::optional<QString>(definition->id) : std::nullopt);
}

void Transcript::captureMeetingTypeSnapshot(const MeetingTypeDefinition& definition)
{
    setMeetingTypeNameSnapshot(definition.name);
    setMeetingTypePromptSnapshot(definition.template_.resolvedPrompt());
}

void Transcript::clearMeetingType()
{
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
    return std::nullopt;
}

ORVIX_DEFINE_MODEL(Transcript)

} // namespace orvix
