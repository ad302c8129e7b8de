/*
 * Implements the recording as a thin layer: every method here makes one call into the records
 * namespace and hands back its result, if there is one. Methods that work on the record as a whole
 * pass the object itself, while the display helpers pass a single stored attribute and so see
 * nothing else of the record.
 */
#include "schema/v1/AudioRecording.h"

#include "schema/v1/RecordTraits.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"

namespace orvix::AppSchema1 {

std::shared_ptr<AudioRecording> AudioRecording::make(Arguments a)
{
    // The class is named explicitly because Arguments belongs to orvix::AudioRecording and so
    // cannot tell the template which schema's type to build.
    return records::makeRecording<AudioRecording>(a);
}

std::shared_ptr<Transcript> AudioRecording::activeTranscription() const
{
    return records::activeTranscription(*this);
}

bool AudioRecording::isTranscribed() const
{
    return records::recordingIsTranscribed(*this);
}

std::optional<QString> AudioRecording::transcriptionText() const
{
    return records::recordingTranscriptionText(*this);
}

QList<std::shared_ptr<Transcript>> AudioRecording::transcriptionVersions() const
{
    return records::transcriptionVersions(*this);
}

QString AudioRecording::formattedDuration() const
{
    return records::formattedRecordingDuration(duration());
}

QString AudioRecording::formattedFileSize() const
{
    return records::formattedFileSize(fileSize());
}

QString AudioRecording::formattedDateCreated() const
{
    return records::formattedDateCreated(dateCreated());
}

QString AudioRecording::shortFormattedDuration() const
{
    return records::shortFormattedRecordingDuration(duration());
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
    return records::recordingFileExists(*this);
}

void AudioRecording::updateFileMetadata()
{
    records::updateFileMetadata(*this);
}

void AudioRecording::setTranscription(
    const QString& text, const std::shared_ptr<TranscriptionMode>& mode, Settings& settings)
{
    // RecordTraits is given explicitly since none of the arguments has that type. Text comes
    // before mode here, whereas retranscribe takes mode first; swapping them fails to compile
    // because neither type converts to the other.
    records::setTranscription<RecordTraits>(*this, text, mode, settings);
}

std::shared_ptr<Transcript> AudioRecording::retranscribe(
    const std::shared_ptr<TranscriptionMode>& mode, const QString& text, Settings& settings)
{
    return records::retranscribe<RecordTraits>(*this, mode, text, settings);
}

void AudioRecording::activateTranscription(const std::shared_ptr<Transcript>& transcript)
{
    records::activateTranscription(*this, transcript);
}

void AudioRecording::clearTranscriptions()
{
    records::clearTranscriptions(*this);
}

void AudioRecording::addTag(const QString& tag)
{
    // The tag is passed on exactly as given. hasTag compares exact spelling, so it finds whatever
    // form the called function stores.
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

// Pairs with ORVIX_MODEL in the class body. It names the class unqualified, so it has to stay
// inside this namespace.
ORVIX_DEFINE_MODEL(AudioRecording)

} // namespace orvix::AppSchema1
