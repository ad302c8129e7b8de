/*
 * Declares the stored form of a transcript's speaker, with its statistics kept as plain attributes
 * beside the segments they describe. A speaker is made from its number, linked to a transcript and
 * given segments; updateStatistics is a separate call, since the inline edits here set a single
 * attribute and recompute nothing. Deleting a speaker cascades to its segments.
 */
#pragma once

#include "store/PersistentModel.h"
#include "ui/Color.h"

#include <QDateTime>
#include <QUuid>

namespace orvix::AppSchema1 {

// Forward declarations are enough for the relationships and keep the headers from including each
// other, as SpeakerSegment.h names Speaker in the same way.
class SpeakerSegment;
class Transcript;

// One speaker of one transcript, as version 1 stores it.
class Speaker : public store::Model<Speaker> {
    ORVIX_MODEL(Speaker)
public:
    // Identity of the record, used by equality and hashing. It is separate from speakerId, the
    // number from which default names and colours are derived.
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

    Speaker() = default;

    // A new speaker, in no store; absent name, colour and order take the
    // defaults of the speaker number.
    static std::shared_ptr<Speaker> make(qint64 speakerId, std::optional<QString> displayName = std::nullopt,
        std::optional<QString> colorHex = std::nullopt, std::optional<qint64> displayOrder = std::nullopt,
        bool isPrimary = false, bool isActive = true, double totalSpeakingTime = 0, qint64 totalWordCount = 0,
        double averageConfidence = 0);
    // A speaker with the defaults of its number, linked to the transcript.
    static std::shared_ptr<Speaker> createFromBackend(qint64 speakerId, const std::shared_ptr<Transcript>& transcript,
        std::optional<QString> displayName = std::nullopt);
    static QString defaultColorForSpeaker(qint64 speakerId);
    static QString defaultName(qint64 speakerId);

    Color color() const;
    QString formattedSpeakingTime() const;
    double speakingTimePercentage() const;
    bool hasSpokenContent() const;
    // Both times are optional so that a speaker with no time to report differs from one who starts
    // at 0 seconds.
    std::optional<double> firstSpeakingTime() const;
    std::optional<double> lastSpeakingTime() const;
    void updateDisplayName(const QString& name) { setDisplayName(name); }
    void updateDisplayOrder(qint64 order) { setDisplayOrder(order); }
    // Sets the flag on this speaker only; another primary speaker of the same transcript keeps its
    // own flag.
    void markAsPrimary() { setIsPrimary(true); }
    void updateStatistics();
    void toggleActive() { setIsActive(!isActive()); }

    bool operator==(const Speaker& other) const { return id() == other.id(); }
};

// Hashes the same id that operator== compares, so equal speakers hash alike and later edits to
// name or statistics do not disturb a hash container. Changing the id of a stored key would.
inline size_t qHash(const Speaker& speaker, size_t seed = 0)
{
    return qHash(speaker.id(), seed);
}

} // namespace orvix::AppSchema1
