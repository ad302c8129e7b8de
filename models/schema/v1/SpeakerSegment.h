/*
 * Declares a stored stretch of speech: its text, its start and end in seconds, and links to a
 * speaker and a transcript. Both factories leave those links unset, so the caller attaches the
 * segment afterwards, with updateSpeaker for the speaker. Duration and formatted times are
 * computed from the stored times on each call.
 */
#pragma once

#include "store/PersistentModel.h"
#include "ui/Color.h"

#include <QDateTime>
#include <QUuid>

namespace orvix::AppSchema1 {

class Speaker;
class Transcript;

// A timed stretch of a transcript spoken by one speaker, as version 1 stores it.
class SpeakerSegment : public store::Model<SpeakerSegment> {
    ORVIX_MODEL(SpeakerSegment)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_ATTRIBUTE(double, startTime, setStartTime)
    ORVIX_ATTRIBUTE(double, endTime, setEndTime)
    ORVIX_ATTRIBUTE(qint64, wordCount, setWordCount)
    ORVIX_ATTRIBUTE(double, avgConfidence, setAvgConfidence)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(qint64, orderIndex, setOrderIndex)
    ORVIX_TO_ONE(Speaker, speaker, setSpeaker)
    ORVIX_TO_ONE(Transcript, transcript, setTranscript)

    SpeakerSegment() = default;

    static std::shared_ptr<SpeakerSegment> make(const QString& text, double startTime, double endTime, qint64 wordCount,
        double avgConfidence, qint64 orderIndex);
    // Same result as make; it takes no speaker or transcript, so neither is linked yet.
    static std::shared_ptr<SpeakerSegment> createFromBackend(const QString& text, double startTime, double endTime,
        qint64 wordCount, double avgConfidence, qint64 orderIndex)
    {
        return make(text, startTime, endTime, wordCount, avgConfidence, orderIndex);
    }

    // Plain difference without clamping: 12.5 to 15.0 gives 2.5, and an end before the start gives
    // a negative value.
    double duration() const { return endTime() - startTime(); }
    QString startFormatted() const { return formatTime(startTime()); }
    QString endFormatted() const { return formatTime(endTime()); }
    QString speakerName() const; // "Unknown Speaker" without a speaker
    std::optional<qint64> speakerId() const;
    Color speakerColor() const; // gray without a speaker or readable colour
    // Tests only whether a speaker is linked; that speaker may still carry the default name of its
    // number.
    bool hasIdentifiedSpeaker() const { return speaker() != nullptr; }
    static QString formatTime(double seconds); // "%02d:%02d"; minutes grow past 59
    QString truncatedText(int maxLength) const;
    void updateSpeaker(const std::shared_ptr<Speaker>& speaker) { setSpeaker(speaker); }

    bool operator==(const SpeakerSegment& other) const { return id() == other.id(); }
};

// Must stay in step with operator==, which also uses the id alone, so two segments with the same
// text and times remain distinct keys.
inline size_t qHash(const SpeakerSegment& segment, size_t seed = 0)
{
    return qHash(segment.id(), seed);
}

} // namespace orvix::AppSchema1
