#pragma once

#include "store/PersistentModel.h"
#include "ui/Color.h"

#include <QDateTime>
#include <QUuid>

namespace orvix {

class SpeakerSegment;
class Transcript;

// One distinct voice that diarization found in one transcript: its number,
// the name and colour the user sees, its place, two flags and statistics
// summed from its segments (current only after updateStatistics()).
class Speaker : public store::Model<Speaker> {
    ORVIX_MODEL(Speaker)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(qint64, speakerId, setSpeakerId)
    ORVIX_ATTRIBUTE(QString, displayName, setDisplayName)
    ORVIX_ATTRIBUTE(QString, colorHex, setColorHex, QStringLiteral("#007AFF"))
    ORVIX_ATTRIBUTE(qint64, displayOrder, setDisplayOrder)
    ORVIX_ATTRIBUTE(bool, isPrimary, setIsPrimary)
    ORVIX_ATTRIBUTE(bool, isActive, setIsActive, true)
    ORVIX_ATTRIBUTE(double, totalSpeakingTime, setTotalSpeakingTime)
    ORVIX_ATTRIBUTE(qint64, totalWordCount, setTotalWordCount)
    ORVIX_ATTRIBUTE(double, averageConfidence, setAverageConfidence)
    ORVIX_ATTRIBUTE(QDateTime, firstDetected, setFirstDetected, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, lastActive, setLastActive, QDateTime::currentDateTimeUtc())
    ORVIX_TO_ONE(Transcript, transcript, setTranscript)
    ORVIX_TO_MANY(SpeakerSegment, segments, setSegments, .deleteRule = DeleteRule::cascade, .inverse = "speaker")

    // A new speaker, in no store. Absent name, colour and display order take
    // the defaults of the speaker number.
    static std::shared_ptr<Speaker> make(qint64 speakerId, std::optional<QString> displayName = std::nullopt,
        std::optional<QString> colorHex = std::nullopt, std::optional<qint64> displayOrder = std::nullopt,
        bool isPrimary = false, bool isActive = true, double totalSpeakingTime = 0, qint64 totalWordCount = 0,
        double averageConfidence = 0);
    // A speaker with the defaults of its number, linked to the transcript.
    static std::shared_ptr<Speaker> createFromBackend(qint64 speakerId, const std::shared_ptr<Transcript>& transcript,
        std::optional<QString> displayName = std::nullopt);

    // The palette entry of a speaker number (ten entries, by number mod 10;
    // negative numbers wrap into it too).
    static QString defaultColorForSpeaker(qint64 speakerId);
    // "Speaker " and the number plus one: number 0 is "Speaker 1".
    static QString defaultName(qint64 speakerId);
    // What a speaker's avatar shows for a name or a label: the number of a speaker that has no name of its own
    // ("Speaker 2", "speaker_2" and "2" give "2"), so that unnamed speakers tell apart; else the name's first
    // character in upper case when it is a letter; empty (the person symbol) for anything else.
    static QString avatarInitial(const QString& nameOrLabel);

    Color color() const; // gray when colorHex does not read
    QString formattedSpeakingTime() const;
    // Share of the transcript's diarized duration, in percent, not clamped.
    double speakingTimePercentage() const;
    bool hasSpokenContent() const;
    std::optional<double> firstSpeakingTime() const;
    std::optional<double> lastSpeakingTime() const;

    void updateDisplayName(const QString& name) { setDisplayName(name); }
    void updateDisplayOrder(qint64 order) { setDisplayOrder(order); }
    void markAsPrimary() { setIsPrimary(true); }
    void toggleActive() { setIsActive(!isActive()); }
    // Recomputes the statistics from the segments; without segments they stay.
    void updateStatistics();

    bool operator==(const Speaker& other) const { return id() == other.id(); }
};

inline size_t qHash(const Speaker& speaker, size_t seed = 0)
{
    return qHash(speaker.id(), seed);
}

} // namespace orvix
