/*
 * Binds the version-2 transcript to the shared record operations, which do nearly all the work on
 * the record passed to them. Calls that must create records or follow a version's own policy also
 * receive RecordTraits, while the others need just the transcript. Text grouping builds on the
 * sorted segment list, so a change to that order changes the groups too.
 */
#include "schema/v2/Transcript.h"

#include "schema/v2/AudioRecording.h"
#include "schema/v2/RecordTraits.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/SpeakerSegment.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/TranscriptionMode.h"

namespace orvix::AppSchema2 {

std::shared_ptr<Transcript> Transcript::make(Arguments a, Settings& settings)
{
    return records::makeTranscript<Transcript>(a, settings);
}

int Transcript::wordCount() const
{
    return records::finalTextWordCount(*this);
}

// Reads the seconds field, the one duration this version stores, so the helper that takes seconds
// has to be used.
QString Transcript::formattedTranscriptionDuration() const
{
    return records::formattedTranscriptionDurationOfSeconds(transcriptionDuration());
}

std::optional<int> Transcript::wordCountFromWords() const
{
    return records::storedWordCount(*this);
}

// RecordTraits carries the version's rule for which duration completion writes; the shared
// template cannot tell it from the transcript alone.
void Transcript::complete(const QString& t)
{
    records::complete<RecordTraits>(*this, t);
}

void Transcript::setProcessedText(const QString& t, const std::optional<QString>& p)
{
    records::setProcessedText(*this, t, p);
}

void Transcript::markAsFailed(const QString& error)
{
    records::markAsFailed(*this, error);
}

void Transcript::updateStatus(TranscriptionStatus s)
{
    records::updateStatus(*this, s);
}

bool Transcript::matchesSearchQuery(const QString& query) const
{
    return records::transcriptMatchesSearchQuery(*this, query);
}

void Transcript::markAsSuperseded()
{
    records::markAsSuperseded(*this);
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

QList<std::shared_ptr<SpeakerSegment>> Transcript::sortedSpeakerSegments() const
{
    return records::segmentsByOrderIndex(*this);
}

// Grouping is given the segments already in orderIndex order and not in the relation's own order,
// so the text reads in sequence. The template argument makes the result this version's own
// SpeakerText.
QList<Transcript::SpeakerText> Transcript::getTextGroupedBySpeaker() const
{
    return records::textGroupedBySpeaker<SpeakerText>(sortedSpeakerSegments());
}

void Transcript::updateSpeakerName(const QString& label, const QString& name)
{
    records::updateSpeakerName(*this, label, name);
}

// Acts on the speaker object itself, without looking up a label or checking that the speaker
// belongs to this transcript. A null pointer is ignored.
void Transcript::updateSpeakerName(const std::shared_ptr<Speaker>& speaker, const QString& name)
{
    if (speaker)
        speaker->setDisplayName(name);
}

std::shared_ptr<Speaker> Transcript::findOrCreateSpeaker(qint64 speakerId)
{
    return records::findOrCreateSpeaker<RecordTraits>(*this, speakerId);
}

void Transcript::createSegmentFromWords(
    const QList<WordData>& words, const std::shared_ptr<Speaker>& speaker, qint64 orderIndex)
{
    records::createSegmentFromWords<RecordTraits>(*this, words, speaker, orderIndex);
}

void Transcript::createSegmentsFromWords(const QList<WordData>& words)
{
    records::createSegmentsFromWords<RecordTraits>(*this, words);
}

// Hands over to the shared operation with the traits, since the result may call for this version's
// speaker and segment types; setDiarizedTranscriptValue is the attribute's plain setter.
void Transcript::setDiarizedTranscript(const DiarizedTranscript& result)
{
    records::setDiarizedTranscript<RecordTraits>(*this, result);
}

ORVIX_DEFINE_MODEL(Transcript)

} // namespace orvix::AppSchema2
