/*
 * Builds recording records and hands most of their formatting, tagging and version work to the
 * functions in records, passing either the record itself or one attribute. isTranscribed() and
 * transcriptionText() both start from activeTranscription(), so they answer for the active version
 * alone. retranscribe() does more than forward: it picks up the active version first, lets records
 * open the next one, then carries the recording's date and context over to it.
 */
#include "transcripts/AudioRecording.h"

#include "modes/TranscriptionMode.h"
#include "schema/AppSchema6RecordTraits.h"
#include "transcripts/Transcript.h"

#include <QFileInfo>

namespace orvix {

std::shared_ptr<AudioRecording> AudioRecording::make(Arguments a)
{
    auto r = std::make_shared<AudioRecording>();
    r->setId(QUuid::createUuid());
    r->setFilename(a.filename);
    // Only an absent original name falls back to the filename; an empty string that was passed in
    // is kept as it is.
    r->setOriginalFilename(a.originalFilename.value_or(a.filename));
    r->setFilePath(a.filePath);
    r->setDuration(a.duration);
    // The clock is read once, so a new record's creation and modification dates are equal; two
    // readings could differ. It also replaces the system time that the attributes start with.
    const QDateTime now = RecordClock::now();
    r->setDateCreated(now);
    r->setDateModified(now);
    r->setFileSize(a.fileSize);
    r->setSampleRate(a.sampleRate);
    r->setBitRate(a.bitRate);
    r->setNumberOfChannels(a.numberOfChannels);
    r->setAudioFormat(a.audioFormat);
    r->setTags(a.tags);
    r->setNotes(a.notes);
    r->setIsBookmarked(a.isBookmarked);
    r->setWaveformSamples(a.waveformSamples);
    r->setTranscripts({});
    return r;
}

std::shared_ptr<Transcript> AudioRecording::activeTranscription() const
{
    return records::activeTranscription(*this);
}

bool AudioRecording::isTranscribed() const
{
    const auto t = activeTranscription();
    // Having an active version is not enough: a pending one, such as retranscribe() opens, still
    // gives false.
    return t && t->isCompleted();
}

std::optional<QString> AudioRecording::transcriptionText() const
{
    const auto t = activeTranscription();
    // No value means that no version is active. Completion is not checked, so an unfinished
    // version gives its finalText() while isTranscribed() is still false.
    return t ? std::optional<QString>(t->finalText()) : std::nullopt;
}

QList<std::shared_ptr<Transcript>> AudioRecording::transcriptionVersions() const
{
    return records::transcriptionVersions(*this);
}

QString AudioRecording::formattedDuration() const
{
    return records::formattedRecordingDuration(duration());
}

// Minutes run on past the hour: 3725 s reads "62:05" here and "1:02:05" from formattedDuration().
QString AudioRecording::shortFormattedDuration() const
{
    return records::shortFormattedRecordingDuration(duration());
}

QString AudioRecording::formattedFileSize() const
{
    return records::formattedFileSize(fileSize());
}

QString AudioRecording::formattedDateCreated() const
{
    return records::formattedDateCreated(dateCreated());
}

QString AudioRecording::audioFormatDisplayName() const
{
    return records::audioFormatDisplayName(audioFormat());
}

QString AudioRecording::formattedSampleRate() const
{
    return records::formattedSampleRate(sampleRate());
}

QString AudioRecording::formattedBitRate() const
{
    return records::formattedBitRate(bitRate());
}

QString AudioRecording::channelDescription() const
{
    return records::channelDescription(numberOfChannels());
}

bool AudioRecording::fileExists() const
{
    const QString path = filePath();
    // A recording without a path is answered without asking the file system. For a symbolic link,
    // exists() looks at the target, so a link whose target is gone counts as missing.
    return !path.isEmpty() && QFileInfo::exists(path);
}

void AudioRecording::updateFileMetadata()
{
    records::updateFileMetadata(*this);
}

void AudioRecording::addTag(const QString& tag)
{
    records::addTag(*this, tag);
}

void AudioRecording::removeTag(const QString& tag)
{
    records::removeTag(*this, tag);
}

bool AudioRecording::matchesSearchQuery(const QString& query) const
{
    return records::recordingMatchesSearchQuery(*this, query);
}

// Versions

void AudioRecording::addVersion(const std::shared_ptr<Transcript>& transcript)
{
    records::addVersion(*this, transcript);
}

void AudioRecording::setTranscription(
    const QString& text, const std::shared_ptr<TranscriptionMode>& mode, Settings& settings)
{
    records::setTranscription<AppSchema6::RecordTraits>(*this, text, mode, settings);
}

std::shared_ptr<Transcript> AudioRecording::retranscribe(
    const std::shared_ptr<TranscriptionMode>& mode, const QString& text, Settings& settings)
{
    // Must be read before the call below, which supersedes the active version; afterwards
    // activeTranscription() would no longer lead to the one to copy from. The shared pointer also
    // keeps it alive through the copying.
    const std::shared_ptr<Transcript> previous = activeTranscription();
    std::shared_ptr<Transcript> next = records::retranscribe<AppSchema6::RecordTraits>(*this, mode, text, settings);
    // Every version is dated by the recording: a retranscription does not move it to the day it ran.
    next->setCreatedAt(dateCreated());
    // What the user gave the recording, and where it came from, are the recording's, not the words': a meeting
    // transcribed again keeps its name, its type and the user's notes, and an imported file stays one.
    if (previous) {
        // With no earlier active version this block is skipped, and the new one keeps what
        // records::retranscribe gave it.
        next->setName(previous->name());
        next->setTranscriptionSource(previous->transcriptionSource());
        next->setSourceAppBundleId(previous->sourceAppBundleId());
        next->setSourceAppName(previous->sourceAppName());
        next->setSourceWindowTitle(previous->sourceWindowTitle());
        next->setSourceWebDomain(previous->sourceWebDomain());
        next->setSourceURL(previous->sourceURL());
        next->setMeetingScratchNotes(previous->meetingScratchNotes());
        // The type's id, name and prompt move together, so the snapshots keep describing the type
        // that the id points to.
        next->setMeetingTypeID(previous->meetingTypeID());
        next->setMeetingTypeNameSnapshot(previous->meetingTypeNameSnapshot());
        next->setMeetingTypePromptSnapshot(previous->meetingTypePromptSnapshot());
    }
    return next;
}

void AudioRecording::activateTranscription(const std::shared_ptr<Transcript>& transcript)
{
    records::activateTranscription(*this, transcript);
}

// The cascade rule on the transcripts concerns deleting the recording; clearing only cuts the
// link.
void AudioRecording::clearTranscriptions()
{
    records::clearTranscriptions(*this);
}

// Stands in the source file, where Transcript is a complete type; the header only forward-declares
// it.
ORVIX_DEFINE_MODEL(AudioRecording)

} // namespace orvix
