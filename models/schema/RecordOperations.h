#pragma once

// The operations that the records of every schema version share: recordings
// (display values, file metadata, tags, search, versions), speakers,
// segments, transcripts (status, text, search, supersession, diarization) and
// tools (copy, default model). Each is written once, as a function template
// over a record class and its version's traits (AppSchema6::RecordTraits for
// the current records), and a record declares its operation and forwards to
// it from its .cpp:
//
//     void Transcript::markAsSuperseded() { records::markAsSuperseded(*this); }
//
// A version that lacks an operation does not declare it. Only record .cpp
// files include this file, so the templates are instantiated there, once.
// Times come from RecordClock.

#include "UnicodeText.h"
#include "providers/ModelConfig.h"
#include "schema/RecordArguments.h"
#include "schema/RecordClock.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/DiarizedTranscript.h"
#include "transcripts/TranscriptionStatus.h"
#include "transcripts/WordData.h"
#include "ui/Color.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

namespace orvix {
class Settings;
}

namespace orvix::records {

// What differs between versions, named by each version's traits.

// How completing a transcript records the time it took: seconds, written
// every time, or milliseconds, filled only when still 0.
enum class CompletionDuration { secondsEveryTime, millisecondsWhenUnset };
// How a transcript makes a speaker it does not have yet: the speaker's own
// `make` (then listed by the transcript), or its `createFromBackend` (linked
// to the transcript by the speaker).
enum class SpeakerCreation { make, createFromBackend };
// How a segment made from words joins their texts: with single spaces
// (except where a word brings its own), or run together as given.
enum class SegmentWordJoin { spaced, asGiven };

// Values of their own, shared by every version's display texts.

// Whole seconds of a duration, cut toward zero; what no 64-bit count holds
// (not a number, infinite, huge) reads as zero.
qint64 wholeSeconds(double seconds);
QString formattedRecordingDuration(double seconds); // "45s", "1:01", "1:02:05"
QString shortFormattedRecordingDuration(double seconds); // "62:05"
QString formattedFileSize(qint64 bytes); // decimal units up to MB
QString formattedDateCreated(const QDateTime& created); // "Today, 3:45 PM", "Mar 5, 3:45 PM", …
QString audioFormatDisplayName(const QString& format);
QString formattedSampleRate(double rate);
QString formattedBitRate(qint64 rate);
QString channelDescription(qint64 channels);
// The palette entry of a speaker number (ten entries, by number mod 10;
// negative numbers wrap into it too).
QString defaultSpeakerColor(qint64 speakerId);
// "Speaker " and the number plus one, without overflow.
QString defaultSpeakerName(qint64 speakerId);
// Case-insensitive substring; an empty query matches nothing.
bool containsLowercased(const QString& haystack, const QString& loweredQuery);
// "< 1 second", "%.0f seconds" under a minute, else "%lld:%02lld" of the whole
// seconds; from the milliseconds of version 4 on, from the seconds before.
QString formattedTranscriptionDuration(qint64 milliseconds);
QString formattedTranscriptionDurationOfSeconds(double seconds);
// The speaker number a label names ("speaker_2", "2", "+2"): every
// "speaker_" removed, then a decimal integer with an optional sign and
// nothing else; none otherwise.
std::optional<qint64> speakerNumberOfLabel(QString label);

// Speakers

template <class Speaker>
std::shared_ptr<Speaker> makeSpeaker(qint64 speakerId, std::optional<QString> displayName,
    std::optional<QString> colorHex, std::optional<qint64> displayOrder, bool isPrimary, bool isActive,
    double totalSpeakingTime, qint64 totalWordCount, double averageConfidence)
{
    auto s = std::make_shared<Speaker>();
    s->setId(QUuid::createUuid());
    s->setSpeakerId(speakerId);
    s->setDisplayName(displayName.value_or(defaultSpeakerName(speakerId)));
    s->setColorHex(colorHex.value_or(defaultSpeakerColor(speakerId)));
    s->setDisplayOrder(displayOrder.value_or(speakerId));
    s->setIsPrimary(isPrimary);
    s->setIsActive(isActive);
    s->setTotalSpeakingTime(totalSpeakingTime);
    s->setTotalWordCount(totalWordCount);
    s->setAverageConfidence(averageConfidence);
    s->setFirstDetected(RecordClock::now());
    s->setLastActive(RecordClock::now());
    return s;
}

template <class Speaker, class Transcript>
std::shared_ptr<Speaker> createSpeakerFromBackend(
    qint64 speakerId, const std::shared_ptr<Transcript>& transcript, std::optional<QString> displayName)
{
    auto s = makeSpeaker<Speaker>(speakerId, std::move(displayName), std::nullopt, std::nullopt, false, true, 0, 0, 0);
    s->setTranscript(transcript);
    return s;
}

template <class Speaker>
Color speakerColor(const Speaker& speaker)
{
    return Color::fromHex(speaker.colorHex()).value_or(Color::systemGray());
}

template <class Speaker>
double speakingTimePercentage(const Speaker& speaker)
{
    const auto t = speaker.transcript();
    if (!t)
        return 0;
    const auto diarized = t->diarizedTranscript();
    if (!diarized || !(diarized->totalDuration > 0))
        return 0;
    return speaker.totalSpeakingTime() / diarized->totalDuration * 100;
}

template <class Speaker>
std::optional<double> firstSpeakingTime(const Speaker& speaker)
{
    std::optional<double> first;
    for (const auto& segment : speaker.segments()) {
        if (!first || segment->startTime() < *first)
            first = segment->startTime();
    }
    return first;
}

template <class Speaker>
std::optional<double> lastSpeakingTime(const Speaker& speaker)
{
    std::optional<double> last;
    for (const auto& segment : speaker.segments()) {
        if (!last || segment->endTime() > *last)
            last = segment->endTime();
    }
    return last;
}

// Recomputes the statistics from the segments; without segments they stay.
template <class Speaker>
void updateStatistics(Speaker& speaker)
{
    const auto list = speaker.segments();
    if (list.isEmpty())
        return;
    double time = 0, confidence = 0;
    qint64 words = 0;
    for (const auto& segment : list) {
        time += segment->endTime() - segment->startTime();
        words += segment->wordCount();
        confidence += segment->avgConfidence();
    }
    speaker.setTotalSpeakingTime(time);
    speaker.setTotalWordCount(words);
    speaker.setAverageConfidence(confidence / double(list.size()));
    auto earliest = list.first(), latest = list.first();
    for (const auto& segment : list) {
        if (segment->startTime() < earliest->startTime())
            earliest = segment;
        if (segment->endTime() > latest->endTime())
            latest = segment;
    }
    speaker.setFirstDetected(earliest->createdAt());
    speaker.setLastActive(latest->createdAt());
}

// Segments

template <class Segment>
std::shared_ptr<Segment> makeSegment(
    const QString& text, double startTime, double endTime, qint64 wordCount, double avgConfidence, qint64 orderIndex)
{
    auto s = std::make_shared<Segment>();
    s->setId(QUuid::createUuid());
    s->setText(text);
    s->setStartTime(startTime);
    s->setEndTime(endTime);
    s->setWordCount(wordCount);
    s->setAvgConfidence(avgConfidence);
    s->setCreatedAt(RecordClock::now());
    s->setOrderIndex(orderIndex);
    return s;
}

template <class Segment>
QString segmentSpeakerName(const Segment& segment)
{
    const auto s = segment.speaker();
    return s ? s->displayName() : QStringLiteral("Unknown Speaker");
}

template <class Segment>
std::optional<qint64> segmentSpeakerId(const Segment& segment)
{
    const auto s = segment.speaker();
    return s ? std::optional<qint64>(s->speakerId()) : std::nullopt;
}

template <class Segment>
Color segmentSpeakerColor(const Segment& segment)
{
    const auto s = segment.speaker();
    return s ? s->color() : Color::systemGray();
}

// Transcripts: making one

template <class Transcript, class Arguments>
std::shared_ptr<Transcript> makeTranscript(const Arguments& a, Settings& settings)
{
    auto t = std::make_shared<Transcript>();
    t->setId(QUuid::createUuid());
    t->setAudioRecording(a.audioRecording);
    t->setTranscriptionMode(a.transcriptionMode);
    t->setText(a.text);
    t->setProcessedText(a.processedText);
    t->setPrompt(a.prompt);
    t->setLanguage(a.language);
    // The mode's configuration is in its version's form; only the two texts are read.
    QString providerId = ModelConfig::defaultSTTModel().providerId, modelId = ModelConfig::defaultSTTModel().modelId;
    if (a.transcriptionMode) {
        const auto config = a.transcriptionMode->effectiveSTTModelConfig(settings);
        providerId = config.providerId;
        modelId = config.modelId;
    }
    const bool modeFlag = a.transcriptionMode && a.transcriptionMode->identifySpeakers();
    t->setProvider(a.sttProviderId.value_or(providerId));
    t->setModel(a.sttModelId.value_or(modelId));
    t->setEnableDiarization(a.enableDiarization.value_or(modeFlag));
    t->setIncludeTimestamps(a.includeTimestamps.value_or(modeFlag));
    t->setNumberOfSpeakers(a.numberOfSpeakers);
    t->setStatus(a.status);
    t->setJobId(a.jobId);
    t->setIsActive(a.isActive);
    t->setVersion(a.version);
    t->setParentTranscriptionId(a.parentTranscriptionId);
    t->setCreatedAt(a.createdAt);
    return t;
}

// Transcripts: status, text, search, supersession

// Pieces of the final text between U+0020 spaces; no other space separates.
template <class Transcript>
int finalTextWordCount(const Transcript& transcript)
{
    return int(transcript.finalText().split(u' ', Qt::SkipEmptyParts).size());
}

// The number of stored words; none when no list is stored.
template <class Transcript>
std::optional<int> storedWordCount(const Transcript& transcript)
{
    const auto list = transcript.words();
    return list ? std::optional<int>(int(list->size())) : std::nullopt;
}

// Case-insensitive substring of text or processedText; an empty query matches nothing.
template <class Transcript>
bool transcriptMatchesSearchQuery(const Transcript& transcript, const QString& query)
{
    const QString q = unicode::lowercased(query);
    if (containsLowercased(transcript.text(), q))
        return true;
    const auto processed = transcript.processedText();
    return processed && containsLowercased(*processed, q);
}

// The text that stands for a transcript in text embedding: the submitted
// text, else the processed one, else the text (presence alone decides), after
// the task when there is a prompt.
template <class Transcript>
QString embedDoc(const Transcript& transcript)
{
    const QString body = transcript.submittedText().value_or(transcript.processedText().value_or(transcript.text()));
    const auto prompt = transcript.prompt();
    if (prompt && !prompt->isEmpty())
        return QStringLiteral("TASK: ") + *prompt + QStringLiteral("\nTEXT:\n") + body;
    return body;
}

template <class Transcript>
void updateStatus(Transcript& transcript, TranscriptionStatus status)
{
    transcript.setStatus(status);
    if (status == TranscriptionStatus::processing && transcript.jobId())
        transcript.setErrorMessage(std::nullopt);
}

template <class Traits, class Transcript>
void complete(Transcript& transcript, const QString& text)
{
    transcript.setText(text);
    transcript.setStatus(TranscriptionStatus::completed);
    const QDateTime now = RecordClock::now();
    transcript.setCompletedAt(now);
    transcript.setErrorMessage(std::nullopt);
    if constexpr (Traits::completionDuration == CompletionDuration::millisecondsWhenUnset) {
        if (transcript.transcriptionDurationMs() == 0)
            transcript.setTranscriptionDurationMs(transcript.createdAt().msecsTo(now));
    } else {
        transcript.setTranscriptionDuration(double(transcript.createdAt().msecsTo(now)) / 1000);
    }
}

template <class Transcript>
void markAsFailed(Transcript& transcript, const QString& error)
{
    transcript.setStatus(TranscriptionStatus::failed);
    transcript.setErrorMessage(error);
    transcript.setCompletedAt(RecordClock::now());
}

template <class Transcript>
void setProcessedText(Transcript& transcript, const QString& text, const std::optional<QString>& prompt)
{
    transcript.setProcessedText(std::optional<QString>(text));
    transcript.setPrompt(prompt);
    transcript.setProcessedAt(RecordClock::now());
}

template <class Transcript>
void markAsSuperseded(Transcript& transcript)
{
    transcript.setIsActive(false);
    transcript.setSupersededAt(RecordClock::now());
}

// Transcripts: speakers and diarization

template <class Transcript>
auto sortedSpeakers(const Transcript& transcript)
{
    auto list = transcript.speakers();
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return a->displayOrder() < b->displayOrder(); });
    return list;
}

// Segments by orderIndex, then start time, each once.
template <class Transcript>
auto sortedSpeakerSegments(const Transcript& transcript)
{
    decltype(transcript.speakerSegments()) unique;
    QSet<QUuid> seen;
    for (const auto& segment : transcript.speakerSegments()) {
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

// By orderIndex alone, stable: the order of the versions before the current one.
template <class Transcript>
auto segmentsByOrderIndex(const Transcript& transcript)
{
    auto list = transcript.speakerSegments();
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return a->orderIndex() < b->orderIndex(); });
    return list;
}

// "speaker_" and each speaker's number, in text order, repeats kept.
template <class Transcript>
QStringList uniqueSpeakerIds(const Transcript& transcript)
{
    QStringList labels;
    for (const auto& s : transcript.speakers())
        labels.append(QStringLiteral("speaker_") + QString::number(s->speakerId()));
    std::sort(labels.begin(), labels.end());
    return labels;
}

template <class Transcript>
auto primarySpeaker(const Transcript& transcript)
{
    for (const auto& s : transcript.speakers()) {
        if (s->isPrimary())
            return s;
    }
    return typename decltype(transcript.speakers())::value_type();
}

// One row per segment in the given order, each with its speaker's name.
template <class Row, class Segments>
QList<Row> textGroupedBySpeaker(const Segments& segments)
{
    QList<Row> result;
    for (const auto& segment : segments) {
        const auto s = segment->speaker();
        result.append({s ? s->displayName() : QStringLiteral("Unknown Speaker"), segment->text(), segment->startTime(),
            segment->endTime()});
    }
    return result;
}

// Renames the first speaker whose number the label names.
template <class Transcript>
void updateSpeakerName(Transcript& transcript, const QString& label, const QString& name)
{
    const std::optional<qint64> number = speakerNumberOfLabel(label);
    if (!number)
        return;
    for (const auto& s : transcript.speakers()) {
        if (s->speakerId() == *number) {
            s->setDisplayName(name);
            return;
        }
    }
}

// A speaker of this number made for the transcript, in the version's way.
template <class Traits, class Transcript>
std::shared_ptr<typename Traits::Speaker> newSpeakerOf(Transcript& transcript, qint64 number, const QString& name)
{
    using Speaker = typename Traits::Speaker;
    if constexpr (Traits::speakerCreation == SpeakerCreation::make) {
        auto s = Speaker::make(number, name, Speaker::defaultColorForSpeaker(number), number, false, true, 0, 0, 0);
        transcript.modify(Transcript::speakersKey, [&](auto& list) { list.append(s); });
        return s;
    } else {
        return Speaker::createFromBackend(
            number, std::static_pointer_cast<Transcript>(transcript.shared_from_this()), name);
    }
}

template <class Traits, class Transcript>
std::shared_ptr<typename Traits::Speaker> findOrCreateSpeaker(Transcript& transcript, qint64 speakerId)
{
    for (const auto& s : transcript.speakers()) {
        if (s->speakerId() == speakerId)
            return s;
    }
    return newSpeakerOf<Traits>(transcript, speakerId, Traits::Speaker::defaultName(speakerId));
}

// A segment of a run of words: their text joined in the version's way, their
// times and mean confidence.
template <class Traits, class Transcript>
void createSegmentFromWords(Transcript& transcript, const QList<WordData>& words,
    const std::shared_ptr<typename Traits::Speaker>& speaker, qint64 orderIndex)
{
    if (words.isEmpty())
        return; // nothing to time or average
    QString text;
    double confidenceSum = 0;
    for (const auto& word : words) {
        if constexpr (Traits::segmentWordJoin == SegmentWordJoin::spaced) {
            if (!text.isEmpty() && !word.text.isEmpty() && !word.text.front().isSpace() && !text.back().isSpace())
                text += u' ';
        }
        text += word.text;
        confidenceSum += word.confidence.value_or(0);
    }
    auto segment = Traits::SpeakerSegment::make(text, words.first().startTime, words.last().endTime, words.size(),
        confidenceSum / double(words.size()), orderIndex);
    segment->setSpeaker(speaker);
    transcript.modify(Transcript::speakerSegmentsKey, [&](auto& list) {
        if (!list.contains(segment))
            list.append(segment);
    });
}

// A rebuild replaces speakers and segments as a whole; the old ones would
// otherwise stay in the store, belonging to nothing.
template <class Transcript>
void removeSpeakersAndSegments(Transcript& transcript)
{
    const auto oldSpeakers = transcript.speakers();
    const auto oldSegments = transcript.speakerSegments();
    transcript.setSpeakers({});
    transcript.setSpeakerSegments({});
    for (const auto& s : oldSpeakers) {
        if (auto* context = s->modelContext())
            context->remove(s);
    }
    for (const auto& s : oldSegments) {
        if (auto* context = s->modelContext())
            context->remove(s);
    }
}

template <class Traits, class Transcript>
void createSegmentsFromWords(Transcript& transcript, const QList<WordData>& words)
{
    removeSpeakersAndSegments(transcript);
    QList<WordData> run;
    std::shared_ptr<typename Traits::Speaker> current;
    qint64 orderIndex = 0;
    for (const auto& word : words) {
        auto speaker = word.speakerId ? findOrCreateSpeaker<Traits>(transcript, *word.speakerId) : nullptr;
        if (speaker == current) {
            run.append(word);
            continue;
        }
        if (!run.isEmpty() && current)
            createSegmentFromWords<Traits>(transcript, run, current, orderIndex++);
        run = {word};
        current = speaker;
    }
    if (!run.isEmpty() && current)
        createSegmentFromWords<Traits>(transcript, run, current, orderIndex);
    for (const auto& s : transcript.speakers())
        s->updateStatistics();
}

// Speakers and segments from a diarization result (which is not stored here).
template <class Traits, class Transcript>
void setDiarizedTranscript(Transcript& transcript, const DiarizedTranscript& result)
{
    removeSpeakersAndSegments(transcript);
    QHash<qint64, std::shared_ptr<typename Traits::Speaker>> byNumber;
    for (const auto& data : result.segments) {
        if (!data.speakerId || byNumber.contains(*data.speakerId))
            continue;
        byNumber.insert(*data.speakerId, newSpeakerOf<Traits>(transcript, *data.speakerId, data.speakerName));
    }
    qint64 position = 0;
    for (const auto& data : result.segments) {
        auto segment = Traits::SpeakerSegment::make(
            data.text, data.startTime, data.endTime, data.wordCount, data.avgConfidence, position++);
        if (data.speakerId)
            segment->setSpeaker(byNumber.value(*data.speakerId));
        transcript.modify(Transcript::speakerSegmentsKey, [&](auto& list) { list.append(segment); });
    }
    for (const auto& s : transcript.speakers())
        s->updateStatistics();
}

// Recordings: making one

// A new recording in no store; the original name is the file name when absent.
template <class Recording>
std::shared_ptr<Recording> makeRecording(const AudioRecording::Arguments& a)
{
    auto r = std::make_shared<Recording>();
    r->setId(QUuid::createUuid());
    r->setFilename(a.filename);
    r->setOriginalFilename(a.originalFilename.value_or(a.filename));
    r->setFilePath(a.filePath);
    r->setDuration(a.duration);
    r->setDateCreated(RecordClock::now());
    r->setDateModified(RecordClock::now());
    r->setFileSize(a.fileSize);
    r->setSampleRate(a.sampleRate);
    r->setBitRate(a.bitRate);
    r->setNumberOfChannels(a.numberOfChannels);
    r->setAudioFormat(a.audioFormat);
    r->setTags(a.tags);
    r->setNotes(a.notes);
    r->setIsBookmarked(a.isBookmarked);
    r->setWaveformSamples(a.waveformSamples);
    return r;
}

// Recordings: file metadata, tags, search

// Takes size and modification date from the file; no change when it is gone.
template <class Recording>
void updateFileMetadata(Recording& recording)
{
    if (!recording.fileExists())
        return;
    QFileInfo info(recording.filePath());
    info.setCaching(false);
    if (!info.exists()) {
        qCritical("Failed to update file metadata: %s", qPrintable(QStringLiteral("The file could not be read.")));
        return;
    }
    recording.setFileSize(info.size());
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        recording.setDateModified(modified.toUTC());
}

template <class Recording>
void addTag(Recording& recording, const QString& tag)
{
    const QString trimmed = unicode::trimmed(tag);
    if (trimmed.isEmpty() || recording.tags().contains(trimmed))
        return;
    recording.modify(Recording::tagsKey, [&](QStringList& list) { list.append(trimmed); });
    recording.setDateModified(RecordClock::now());
}

template <class Recording>
void removeTag(Recording& recording, const QString& tag)
{
    QStringList list = recording.tags();
    const qsizetype index = list.indexOf(tag);
    if (index < 0)
        return;
    list.removeAt(index);
    recording.setTags(list);
    recording.setDateModified(RecordClock::now());
}

template <class Recording>
auto activeTranscription(const Recording& recording)
{
    for (const auto& t : recording.transcripts()) {
        if (t->isActive())
            return t;
    }
    return typename decltype(recording.transcripts())::value_type();
}

template <class Recording>
bool recordingIsTranscribed(const Recording& recording)
{
    const auto t = activeTranscription(recording);
    return t && t->isCompleted();
}

template <class Recording>
std::optional<QString> recordingTranscriptionText(const Recording& recording)
{
    const auto t = activeTranscription(recording);
    return t ? std::optional<QString>(t->finalText()) : std::nullopt;
}

template <class Recording>
bool recordingFileExists(const Recording& recording)
{
    const QString path = recording.filePath();
    return !path.isEmpty() && QFileInfo::exists(path);
}

template <class Recording>
bool recordingMatchesSearchQuery(const Recording& recording, const QString& query)
{
    const QString q = unicode::lowercased(query);
    if (!q.isEmpty()) {
        QStringList fields = {recording.filename(), recording.originalFilename(), recording.notes()};
        fields += recording.tags();
        for (const auto& field : fields) {
            if (unicode::lowercased(field).contains(q))
                return true;
        }
    }
    const auto active = activeTranscription(recording);
    return active && active->matchesSearchQuery(query);
}

// Recordings: versions

template <class Recording>
auto transcriptionVersions(const Recording& recording)
{
    auto list = recording.transcripts();
    std::stable_sort(
        list.begin(), list.end(), [](const auto& a, const auto& b) { return a->version() < b->version(); });
    return list;
}

template <class Recording, class Transcript>
void addVersion(Recording& recording, const std::shared_ptr<Transcript>& transcript)
{
    // Linking the recording in the transcript may already have listed it.
    recording.modify(Recording::transcriptsKey, [&](auto& list) {
        if (!list.contains(transcript))
            list.append(transcript);
    });
}

// Supersedes the active version and opens the next one, pending.
template <class Traits, class Recording>
std::shared_ptr<typename Traits::Transcript> retranscribe(Recording& recording,
    const std::shared_ptr<typename Traits::TranscriptionMode>& mode, const QString& text, Settings& settings)
{
    const auto previous = activeTranscription(recording);
    if (previous) {
        previous->markAsSuperseded();
        qInfo("Marking transcription v%lld as superseded", previous->version());
    }
    QList<qint64> versions;
    for (const auto& t : recording.transcripts())
        versions.append(t->version());
    const qint64 next = versions.isEmpty() ? 1 : *std::max_element(versions.begin(), versions.end()) + 1;
    qInfo("Creating new transcription version %lld with mode: %s", next, qPrintable(mode ? mode->name() : QString()));
    std::sort(versions.begin(), versions.end());
    QStringList listed;
    for (qint64 v : versions)
        listed.append(QString::number(v));
    qInfo("Current transcriptions count: %lld, versions: [%s]", qint64(versions.size()),
        qPrintable(listed.join(QStringLiteral(", "))));

    auto t = Traits::Transcript::make(
        {.audioRecording = std::static_pointer_cast<Recording>(recording.shared_from_this()),
            .transcriptionMode = mode,
            .text = text,
            .status = TranscriptionStatus::pending,
            .isActive = true,
            .version = next,
            .parentTranscriptionId = previous ? std::optional<QUuid>(previous->id()) : std::nullopt,
            .createdAt = RecordClock::now()},
        settings);
    addVersion(recording, t);
    recording.setDateModified(RecordClock::now());
    return t;
}

// Completes the active version with the trimmed text, or creates version 1
// when none is active. An active version that is already completed is kept:
// the text becomes a new version.
template <class Traits, class Recording>
void setTranscription(Recording& recording, const QString& text,
    const std::shared_ptr<typename Traits::TranscriptionMode>& mode, Settings& settings)
{
    const QString trimmed = unicode::trimmed(text);
    const auto active = activeTranscription(recording);
    if (active && !active->isCompleted()) {
        active->complete(trimmed);
    } else if (active) {
        auto next = retranscribe<Traits>(recording, mode, trimmed, settings);
        next->complete(trimmed);
    } else {
        auto t = Traits::Transcript::make(
            {.audioRecording = std::static_pointer_cast<Recording>(recording.shared_from_this()),
                .transcriptionMode = mode,
                .text = trimmed,
                .status = TranscriptionStatus::completed,
                .isActive = true,
                .version = 1,
                .createdAt = RecordClock::now()},
            settings);
        t->setCompletedAt(RecordClock::now());
        addVersion(recording, t);
    }
    recording.setDateModified(RecordClock::now());
}

template <class Recording, class Transcript>
void activateTranscription(Recording& recording, const std::shared_ptr<Transcript>& transcript)
{
    const auto list = recording.transcripts();
    if (!transcript
        || std::none_of(list.begin(), list.end(), [&](const auto& t) { return t->id() == transcript->id(); }))
        return;
    for (const auto& t : list)
        t->setIsActive(false);
    transcript->setIsActive(true);
    transcript->setSupersededAt(std::nullopt);
    recording.setDateModified(RecordClock::now());
}

// Detaches every version: they stay in the store without a recording, and
// retention deletes them.
template <class Recording>
void clearTranscriptions(Recording& recording)
{
    recording.setTranscripts({});
    recording.setDateModified(RecordClock::now());
}

// Tools

// A new tool in no store and no mode, with a new id and the current time as
// its creation and change times.
template <class Tool, class Arguments>
std::shared_ptr<Tool> makeTool(const Arguments& a)
{
    auto tool = std::make_shared<Tool>();
    tool->setId(QUuid::createUuid());
    tool->setName(a.name);
    tool->setPrompt(a.prompt);
    if constexpr (requires { a.icon; })
        tool->setIcon(a.icon);
    tool->setToolType(a.toolType);
    tool->setModelConfig(a.modelConfig);
    tool->setIsEnabled(a.isEnabled);
    tool->setOrder(a.order);
    // Tools before version 4 have no scope and no writing-tool flag.
    if constexpr (requires { a.scope; }) {
        tool->setScope(a.scope);
        tool->setIsWritingToolEligible(a.isWritingToolEligible);
    }
    tool->setCreatedAt(RecordClock::now());
    tool->setModifiedAt(RecordClock::now());
    return tool;
}

template <class Tool>
void markAsModified(Tool& tool)
{
    tool.setModifiedAt(RecordClock::now());
}

// A new tool in no store and no mode, with a new id and times and every
// other value the version's tool has.
template <class Tool>
std::shared_ptr<Tool> copyTool(const Tool& tool)
{
    auto copy = std::make_shared<Tool>();
    copy->setId(QUuid::createUuid());
    copy->setName(tool.name());
    copy->setPrompt(tool.prompt());
    copy->setToolType(tool.toolType());
    copy->setModelConfig(tool.modelConfig());
    copy->setIsEnabled(tool.isEnabled());
    copy->setOrder(tool.order());
    if constexpr (requires { tool.icon(); })
        copy->setIcon(tool.icon());
    if constexpr (requires { tool.scope(); })
        copy->setScope(tool.scope());
    if constexpr (requires { tool.isWritingToolEligible(); })
        copy->setIsWritingToolEligible(tool.isWritingToolEligible());
    copy->setCreatedAt(RecordClock::now());
    // Read again, so it is never earlier than createdAt.
    copy->setModifiedAt(RecordClock::now());
    copy->setConfiguration(tool.configuration());
    if constexpr (requires { tool.isStarred(); })
        copy->setIsStarred(tool.isStarred());
    if constexpr (requires { tool.lastUsedAt(); })
        copy->setLastUsedAt(tool.lastUsedAt());
    if constexpr (requires { tool.shortcutName(); })
        copy->setShortcutName(tool.shortcutName());
    return copy;
}

// The tool's own model, else the version's default.
template <class Traits, class Tool>
typename Traits::ModelConfig effectiveModelConfig(const Tool& tool, Settings& settings)
{
    if (auto own = tool.modelConfig())
        return *own;
    return Traits::defaultToolModelConfig(settings);
}

} // namespace orvix::records
