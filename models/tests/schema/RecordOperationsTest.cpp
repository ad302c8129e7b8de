/*
 * Runs the shared record operations on the current transcript classes and on a small older kind
 * declared here, whose traits select other branches. The older classes forward their methods to
 * the records functions, and OlderTraits tells those functions which types to use, how to write
 * the duration and how to create speakers. The first test moves a replaced record clock forward by
 * hand and checks the times and durations that follow from it. The second saves diarized results
 * to a store on disk and checks links, totals and the deletion of replaced records.
 */
#include "schema/RecordOperations.h"
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "store/ModelContainer.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;

// A transcript of an older kind, declared here to run the shared operations
// along the other branches of the traits: the duration is seconds written on
// every completion, and speakers link themselves through createFromBackend.
namespace opsold {
// Declared ahead because Transcript names both classes in its to-many relations before they are
// defined.
class Speaker;
class SpeakerSegment;
class Transcript : public Model<Transcript> {
    ORVIX_MODEL(Transcript)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, text, setText)
    ORVIX_ATTRIBUTE(TranscriptionStatus, status, setStatus, TranscriptionStatus::pending)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, completedAt, setCompletedAt)
    ORVIX_ATTRIBUTE(std::optional<QString>, errorMessage, setErrorMessage)
    ORVIX_ATTRIBUTE(double, transcriptionDuration, setTranscriptionDuration)
    ORVIX_TO_MANY(Speaker, speakers, setSpeakers, .deleteRule = DeleteRule::cascade, .inverse = "transcript")
    ORVIX_TO_MANY(
        SpeakerSegment, speakerSegments, setSpeakerSegments, .deleteRule = DeleteRule::cascade, .inverse = "transcript")

    void complete(const QString& text);
    // Only declared here, like complete(): the bodies need OlderTraits, which in turn names all
    // three classes, so they follow further down.
    void setDiarizedTranscript(const DiarizedTranscript& result);
};
// Holds running totals over its segments next to the segments themselves. The totals are stored
// values, so they are right only after updateStatistics() has run on the present segments.
class Speaker : public Model<Speaker> {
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

    static std::shared_ptr<Speaker> createFromBackend(
        qint64 speakerId, const std::shared_ptr<Transcript>& transcript, std::optional<QString> displayName)
    {
        // Hands the transcript on to the shared function, so that the new speaker is linked to it
        // there and the caller has no link left to set.
        return records::createSpeakerFromBackend<Speaker>(speakerId, transcript, std::move(displayName));
    }
    // Forwards to the shared rule, as updateStatistics() does below, so this kind has no naming or
    // counting of its own.
    static QString defaultName(qint64 speakerId) { return records::defaultSpeakerName(speakerId); }
    void updateStatistics() { records::updateStatistics(*this); }
};
class SpeakerSegment : public Model<SpeakerSegment> {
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

    static std::shared_ptr<SpeakerSegment> make(const QString& text, double startTime, double endTime, qint64 wordCount,
        double avgConfidence, qint64 orderIndex)
    {
        // Passed by position, with several neighbouring numbers that convert into each other, so
        // the compiler would not notice two that were swapped.
        return records::makeSegment<SpeakerSegment>(text, startTime, endTime, wordCount, avgConfidence, orderIndex);
    }
};

// The compile-time description of this kind that the shared templates are given. Nothing is stored
// in it, and it is never instantiated.
struct OlderTraits {
    using Transcript = opsold::Transcript;
    using Speaker = opsold::Speaker;
    using SpeakerSegment = opsold::SpeakerSegment;
    // The duration is a double in seconds and is written anew on every completion, where the
    // current Transcript fills its milliseconds only while they are 0.
    static constexpr records::CompletionDuration completionDuration = records::CompletionDuration::secondsEveryTime;
    static constexpr records::SpeakerCreation speakerCreation = records::SpeakerCreation::createFromBackend;
};

void Transcript::complete(const QString& text)
{
    records::complete<OlderTraits>(*this, text);
}
void Transcript::setDiarizedTranscript(const DiarizedTranscript& result)
{
    records::setDiarizedTranscript<OlderTraits>(*this, result);
}

ORVIX_DEFINE_MODEL(Transcript)
ORVIX_DEFINE_MODEL(Speaker)
ORVIX_DEFINE_MODEL(SpeakerSegment)
} // namespace opsold

namespace {
const QDateTime kOpsStart = QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
} // namespace

// Follows one hand-moved clock through transcripts, recordings and speakers, so every expected
// time can be worked out exactly.
TEST(RecordOperations, TimesComeFromTheRecordClock)
{
    QDateTime now = kOpsStart;
    // The lambda returns now by reference to the local variable, so each assignment to now below
    // moves the clock for all records at once.
    RecordClock::Override clock([&] { return now; });

    auto transcript
        = Transcript::make({.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "", .createdAt = now},
            test::defaultSettings());
    // createdAt was set to the start, so completing 2.5 s later must give 2500 ms.
    now = now.addMSecs(2500);
    transcript->complete("done");
    EXPECT_EQ(transcript->completedAt(), now);
    EXPECT_EQ(transcript->transcriptionDurationMs(), 2500);
    // 62.5 s have now passed since createdAt. A duration written again would be 62500, so the
    // check below tells the two behaviours apart.
    now = now.addSecs(60);
    transcript->complete("again");
    EXPECT_EQ(transcript->transcriptionDurationMs(), 2500) << "milliseconds are filled only while 0";
    transcript->markAsSuperseded();
    EXPECT_EQ(transcript->supersededAt(), now);

    auto recording = AudioRecording::make({.filename = "a.wav", .filePath = "", .audioFormat = "wav"});
    EXPECT_EQ(recording->dateCreated(), now);
    // The clock stands at 09:00:00 + 2.5 s + 60 s = 09:01:02.5, which the short format shows as
    // 9:01. "Today" is judged by the record clock too, not by the real date.
    EXPECT_EQ(recording->formattedDateCreated(), "Today, " + QLocale().toString(QTime(9, 1), QLocale::ShortFormat));
    // Only the clock moves on, not the recording: the label is worked out at each call from the
    // stored date and the present time.
    now = now.addDays(1);
    EXPECT_TRUE(recording->formattedDateCreated().startsWith("Yesterday, "));
    recording->addTag(" work ");
    EXPECT_EQ(recording->dateModified(), now);
    EXPECT_EQ(Speaker::make(0)->firstDetected(), now);

    // The older kind writes seconds on every completion.
    auto older = std::make_shared<opsold::Transcript>();
    // Set by hand because the attribute's default reads the system clock and not the record clock;
    // the duration would otherwise be measured from the real date.
    older->setCreatedAt(now);
    now = now.addMSecs(1500);
    older->complete("one");
    // 1500 ms are 1.5 s. This value and the 3.5 below are exact in binary, so a plain equality
    // check is enough.
    EXPECT_EQ(older->transcriptionDuration(), 1.5);
    now = now.addSecs(2);
    older->complete("two");
    // Measured from createdAt again, 1.5 s + 2 s, and it replaces the earlier 1.5.
    EXPECT_EQ(older->transcriptionDuration(), 3.5);
    EXPECT_EQ(older->status(), TranscriptionStatus::completed);
}

// Diarizes the same stored transcript twice, to check how speakers are linked and summed up and
// what becomes of the first result.
TEST(RecordOperations, SpeakersOfTheOlderKindLinkThemselves)
{
    const VersionedSchema schema{{1, 0, 0}, Schema::of<opsold::Transcript, opsold::Speaker, opsold::SpeakerSegment>()};
    // Declared before the container and so destroyed after it: the store file's directory outlasts
    // its user.
    test::TempDir dir;
    ModelContainer container(schema, ModelConfiguration::file(dir.filePath("older.store")));
    auto& context = container.mainContext();
    auto transcript = std::make_shared<opsold::Transcript>();
    // Inserted before diarization, so the speakers and segments are created for a transcript that
    // already belongs to the context.
    context.insert(transcript);
    // Each segment gets two words, which makes the expected word totals twice the number of
    // segments.
    const auto segment = [](std::optional<qint64> id, const char* name, double start, double end) {
        return SpeakerSegmentData{
            .speakerId = id, .speakerName = name, .text = "t", .startTime = start, .endTime = end, .wordCount = 2};
    };
    // Three segments but only two speaker ids: both segments with id 1 must go to one speaker.
    transcript->setDiarizedTranscript(
        {{segment(1, "Host", 0, 2), segment(0, "Guest", 2, 3), segment(1, "", 3, 7)}, 2, 7, 6});
    context.save();

    const auto speakers = transcript->speakers();
    // Fatal, because speakers[0] and speakers[1] are read below.
    ASSERT_EQ(speakers.size(), 2);
    for (const auto& s : speakers)
        EXPECT_EQ(s->transcript(), transcript);
    // Picked by speakerId, as the test does not rely on the order in which the relation returns
    // its speakers.
    const auto host = speakers[0]->speakerId() == 1 ? speakers[0] : speakers[1];
    EXPECT_EQ(host->displayName(), "Host");
    // The sum of both segments of speaker 1: (2 - 0) + (7 - 3) = 6 s. The gap from 2 to 3, where
    // the other speaker talks, is not counted.
    EXPECT_EQ(host->totalSpeakingTime(), 6);
    EXPECT_EQ(host->totalWordCount(), 4);
    EXPECT_EQ(transcript->speakerSegments().size(), 3);

    // A rebuild deletes the earlier speakers and segments from the store.
    transcript->setDiarizedTranscript({{segment(5, "Solo", 0, 1)}, 1, 1, 2});
    // Saves before counting, so that the deletions have reached the store as well as the new
    // records.
    context.save();
    // Counts all speakers in the store, not those linked to the transcript. Had the old ones
    // merely been unlinked, there would be 3 speakers here and 4 segments below.
    EXPECT_EQ(context.fetchCount<opsold::Speaker>(), 1);
    EXPECT_EQ(context.fetchCount<opsold::SpeakerSegment>(), 1);
    // Differs from the "#007AFF" that the class declares as its default, so the colour must have
    // been assigned when the speaker was created.
    EXPECT_EQ(context.fetch<opsold::Speaker>()[0]->colorHex(), "#5AC8FA");
}
