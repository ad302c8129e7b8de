#include "DefaultSettings.h"
#include "RecordTestSchema.h"
#include "schema/RecordClock.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orvix;
using namespace recordtest;
using orvix::test::TempDir;

namespace {
std::shared_ptr<AudioRecording> recording(double duration = 0)
{
    return AudioRecording::make({.filename = "team-meeting.m4a",
        .filePath = "/nonexistent/team-meeting.m4a",
        .duration = duration,
        .audioFormat = {}});
}

std::shared_ptr<TranscriptionMode> modeNamed(const QString& name, bool identifySpeakers)
{
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName(name);
    mode->setIdentifySpeakers(identifySpeakers);
    mode->setSttModelConfig(ModelConfig("nova-3", "deepgram", ModelAccessType::direct));
    return mode;
}

QList<qint64> versionNumbers(const AudioRecording& r)
{
    QList<qint64> numbers;
    for (const auto& t : r.transcriptionVersions())
        numbers.append(t->version());
    return numbers;
}

const QDateTime longAgo = QDateTime::fromMSecsSinceEpoch(1'500'000'000'000, Qt::UTC);
} // namespace

TEST(AudioRecording, DisplayTexts)
{
    struct Duration {
        double seconds;
        const char* formatted;
        const char* shortFormatted;
    } durations[] = {{0, "0s", "0:00"}, {45.9, "45s", "0:45"}, {59.99, "59s", "0:59"}, {60, "1:00", "1:00"},
        {61, "1:01", "1:01"}, {3599, "59:59", "59:59"}, {3600, "1:00:00", "60:00"}, {3725, "1:02:05", "62:05"},
        {90061, "25:01:01", "1501:01"}};
    for (const auto& d : durations) {
        auto r = recording(d.seconds);
        EXPECT_EQ(r->formattedDuration(), d.formatted) << d.seconds;
        EXPECT_EQ(r->shortFormattedDuration(), d.shortFormatted) << d.seconds;
    }

    struct Rate {
        double sampleRate;
        qint64 bitRate;
        qint64 channels;
        const char* sample;
        const char* bit;
        const char* channel;
    } rates[] = {{0, 0, 0, "0 Hz", "0 bps", "0 channels"}, {999, 999, 1, "999 Hz", "999 bps", "Mono"},
        {1000, 1000, 2, "1.0 kHz", "1 kbps", "Stereo"}, {16000, 1999, 6, "16.0 kHz", "1 kbps", "6 channels"},
        {44100, 128000, 2, "44.1 kHz", "128 kbps", "Stereo"}};
    for (const auto& c : rates) {
        auto r = recording();
        r->setSampleRate(c.sampleRate);
        r->setBitRate(c.bitRate);
        r->setNumberOfChannels(c.channels);
        EXPECT_EQ(r->formattedSampleRate(), c.sample);
        EXPECT_EQ(r->formattedBitRate(), c.bit);
        EXPECT_EQ(r->channelDescription(), c.channel);
    }

    struct Format {
        const char* format;
        const char* name;
    } formats[] = {{"m4a", "AAC Audio"}, {"M4A", "AAC Audio"}, {"wav", "WAV Audio"}, {"mp3", "MP3 Audio"},
        {"AIFF", "AIFF Audio"}, {"caf", "Core Audio Format"}, {"flac", "FLAC"}, {"", ""}};
    for (const auto& f : formats) {
        auto r = recording();
        r->setAudioFormat(f.format);
        EXPECT_EQ(r->audioFormatDisplayName(), f.name) << f.format;
    }

    // Decimal units, never beyond megabytes.
    struct Size {
        qint64 bytes;
        const char* formatted;
    } sizes[] = {{0, "Zero KB"}, {1, "1 byte"}, {999, "999 bytes"}, {1000, "1 KB"}, {1'500'000, "1.5 MB"},
        {2'500'000'000, "2,500.0 MB"}};
    for (const auto& s : sizes) {
        auto r = recording();
        r->setFileSize(s.bytes);
        EXPECT_EQ(r->formattedFileSize(), s.formatted) << s.bytes;
    }
}

TEST(AudioRecording, CreationDateRelativeToToday)
{
    // The tests run in UTC with the en_US locale; "today" is fixed, so that midnight cannot change it.
    const QDate today(2026, 6, 15);
    const RecordClock::Override clock([&] { return QDateTime(today, QTime(12, 0), Qt::UTC); });
    auto r = recording();
    const struct {
        QDateTime created;
        QString expected;
    } cases[] = {
        {QDateTime(today, QTime(15, 45), Qt::UTC), QStringLiteral("Today, 3:45 PM")},
        {QDateTime(today.addDays(-1), QTime(9, 5), Qt::UTC), QStringLiteral("Yesterday, 9:05 AM")},
        {QDateTime(QDate(2026, 1, 1), QTime(8, 7), Qt::UTC), QStringLiteral("Jan 1, 8:07 AM")},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 59), Qt::UTC), QStringLiteral("Dec 31, 2025, 11:59 PM")},
        {QDateTime(QDate(2020, 3, 5), QTime(15, 45), Qt::UTC), QStringLiteral("Mar 5, 2020, 3:45 PM")},
    };
    for (const auto& c : cases) {
        r->setDateCreated(c.created);
        EXPECT_EQ(r->formattedDateCreated(), c.expected) << c.created.toString(Qt::ISODate).toStdString();
    }
}

TEST(AudioRecording, TagsAndSearch)
{
    auto r = recording();
    r->setDateModified(longAgo);
    r->addTag("  work \n");
    EXPECT_EQ(r->tags(), QStringList({"work"}));
    EXPECT_GT(r->dateModified(), longAgo);

    r->setDateModified(longAgo);
    r->addTag("work");
    r->addTag("   ");
    EXPECT_EQ(r->dateModified(), longAgo);
    r->addTag("Work");
    EXPECT_EQ(r->tags(), QStringList({"work", "Work"}));
    EXPECT_TRUE(r->hasTag("Work"));
    EXPECT_FALSE(r->hasTag(" work"));

    r->setDateModified(longAgo);
    r->removeTag(" work");
    EXPECT_EQ(r->tags().size(), 2);
    EXPECT_EQ(r->dateModified(), longAgo);
    r->setTags({"a", "b", "a"});
    r->removeTag("a");
    EXPECT_EQ(r->tags(), QStringList({"b", "a"}));
    EXPECT_GT(r->dateModified(), longAgo);

    auto s = recording();
    EXPECT_TRUE(s->matchesSearchQuery("MEETING"));
    EXPECT_FALSE(s->matchesSearchQuery("budget"));
    EXPECT_FALSE(s->matchesSearchQuery(""));
    s->setTags({"Quarterly budget"});
    EXPECT_TRUE(s->matchesSearchQuery("budget"));
    s->setNotes("Ask about Hiring");
    EXPECT_TRUE(s->matchesSearchQuery("hiring"));

    // Through the active version only.
    s->setTranscription("the roadmap was agreed", nullptr, test::defaultSettings());
    EXPECT_TRUE(s->matchesSearchQuery("Roadmap"));
    s->retranscribe(modeNamed("Email", false), "nothing here", test::defaultSettings());
    EXPECT_FALSE(s->matchesSearchQuery("roadmap"));
}

TEST(AudioRecording, FileMetadataRefreshFromDisk)
{
    TempDir dir;
    const QString path = dir.filePath("take.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1234, 'x'));
    file.close();
    // An older file date is taken too.
    const QDateTime fileDate = QDateTime::fromSecsSinceEpoch(1'400'000'000, Qt::UTC);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(fileDate, QFileDevice::FileModificationTime));
    file.close();

    auto r = AudioRecording::make({.filename = "take.wav", .filePath = path, .audioFormat = "wav"});
    EXPECT_TRUE(r->fileExists());
    EXPECT_EQ(r->fileURL(), QUrl::fromLocalFile(path));
    r->updateFileMetadata();
    EXPECT_EQ(r->fileSize(), 1234);
    EXPECT_EQ(r->dateModified(), fileDate);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(r->isAvailableOnDevice());
    r->setDateModified(longAgo);
    r->updateFileMetadata();
    EXPECT_EQ(r->fileSize(), 1234);
    EXPECT_EQ(r->dateModified(), longAgo);
}

TEST(TranscriptVersions, SetTranscriptionCreatesOrCompletes)
{
    auto r = recording();
    EXPECT_FALSE(r->activeTranscription());
    EXPECT_FALSE(r->isTranscribed());
    EXPECT_FALSE(r->transcriptionText());
    EXPECT_TRUE(r->transcriptionVersions().isEmpty());

    r->setDateModified(longAgo);
    r->setTranscription("  hello world \n", nullptr, test::defaultSettings());
    ASSERT_EQ(r->transcripts().size(), 1);
    auto first = r->transcripts().first();
    EXPECT_EQ(first->text(), "hello world");
    EXPECT_EQ(first->version(), 1);
    EXPECT_EQ(first->status(), TranscriptionStatus::completed);
    EXPECT_TRUE(first->completedAt());
    EXPECT_TRUE(first->isActive());
    EXPECT_FALSE(first->parentTranscriptionId());
    EXPECT_EQ(first->provider(), "openai");
    EXPECT_EQ(first->model(), "openai/gpt-4o-mini-transcribe");
    EXPECT_FALSE(first->enableDiarization());
    EXPECT_FALSE(first->includeTimestamps());
    EXPECT_EQ(first->audioRecording(), r);
    EXPECT_TRUE(r->isTranscribed());
    EXPECT_EQ(r->transcriptionText(), "hello world");
    EXPECT_GT(r->dateModified(), longAgo);

    // A pending active version (a retranscription in progress) is completed in place.
    auto pending = r->retranscribe(modeNamed("Email", true), "", test::defaultSettings());
    r->setTranscription(" done ", nullptr, test::defaultSettings());
    EXPECT_EQ(r->transcripts().size(), 2);
    EXPECT_EQ(pending->text(), "done");
    EXPECT_TRUE(pending->isCompleted());

    // With every version inactive, another version 1 is made beside them.
    for (const auto& t : r->transcripts())
        t->setIsActive(false);
    r->setTranscription("again", nullptr, test::defaultSettings());
    EXPECT_EQ(r->transcripts().size(), 3);
    EXPECT_EQ(r->activeTranscription()->version(), 1);
    EXPECT_EQ(r->activeTranscription()->text(), "again");
}

TEST(TranscriptVersions, SetTranscriptionNeverOverwritesACompletedVersion)
{
    auto r = recording();
    auto mode = modeNamed("Meeting", true);
    r->setTranscription("first take", nullptr, test::defaultSettings());
    auto first = r->activeTranscription();

    r->setTranscription("  second take ", mode, test::defaultSettings());
    EXPECT_EQ(first->text(), "first take");
    EXPECT_FALSE(first->isActive());
    EXPECT_TRUE(first->supersededAt());
    auto second = r->activeTranscription();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->version(), 2);
    EXPECT_EQ(second->text(), "second take");
    EXPECT_TRUE(second->isCompleted());
    EXPECT_EQ(second->parentTranscriptionId(), first->id());
    EXPECT_EQ(second->transcriptionMode(), mode);
    EXPECT_EQ(versionNumbers(*r), QList<qint64>({1, 2}));
}

TEST(TranscriptVersions, RetranscribeNumbersAndSupersedes)
{
    auto r = recording();
    auto mode = modeNamed("Meeting", true);
    auto v1 = r->retranscribe(mode, "  keep spaces ", test::defaultSettings());
    EXPECT_EQ(v1->version(), 1);
    EXPECT_EQ(v1->status(), TranscriptionStatus::pending);
    EXPECT_TRUE(v1->isActive());
    EXPECT_FALSE(v1->parentTranscriptionId());
    EXPECT_EQ(v1->text(), "  keep spaces ");
    EXPECT_TRUE(v1->enableDiarization());
    EXPECT_TRUE(v1->includeTimestamps());
    EXPECT_EQ(v1->provider(), "deepgram");

    auto v2 = r->retranscribe(mode, "", test::defaultSettings());
    v1->setIsActive(false);
    v1->setSupersededAt(std::nullopt);
    auto v3 = r->retranscribe(modeNamed("Email", false), "", test::defaultSettings());
    EXPECT_TRUE(v2->supersededAt());
    EXPECT_FALSE(v2->isActive());
    EXPECT_EQ(v3->version(), 3);
    EXPECT_EQ(v3->parentTranscriptionId(), v2->id());
    EXPECT_FALSE(v3->enableDiarization());
    EXPECT_EQ(r->activeTranscription(), v3);
    EXPECT_EQ(versionNumbers(*r), QList<qint64>({1, 2, 3}));

    // Gaps are not filled.
    v2->setVersion(7);
    EXPECT_EQ(r->retranscribe(mode, "", test::defaultSettings())->version(), 8);
}

// A version made by transcribing the recording again has new words only: what the user named and noted, and
// where the recording came from, stay as they were.
TEST(TranscriptVersions, ARetranscriptionKeepsTheRecordingsNameTypeNotesAndSource)
{
    auto r = recording();
    auto mode = modeNamed("Meeting", true);
    auto first = r->retranscribe(mode, "we ship on monday", test::defaultSettings());
    first->setName(QStringLiteral("Budget review"));
    first->setTranscriptionSource(TranscriptionSourceType::file);
    first->setSourceAppName(QStringLiteral("Firefox"));
    first->setSourceAppBundleId(QStringLiteral("firefox"));
    first->setSourceWindowTitle(QStringLiteral("Weekly call"));
    first->setSourceWebDomain(QStringLiteral("meet.example.org"));
    first->setSourceURL(QStringLiteral("https://meet.example.org/weekly"));
    first->setMeetingScratchNotes(QStringLiteral("ask about the hiring plan"));
    first->setMeetingTypeID(QStringLiteral("one-on-one"));
    first->setMeetingTypeNameSnapshot(QStringLiteral("One-on-one"));
    first->setMeetingTypePromptSnapshot(QStringLiteral("List the decisions."));

    const auto again = r->retranscribe(mode, "", test::defaultSettings());
    EXPECT_EQ(again->name(), QStringLiteral("Budget review"));
    EXPECT_EQ(again->transcriptionSource(), TranscriptionSourceType::file);
    EXPECT_EQ(again->sourceAppName(), QStringLiteral("Firefox"));
    EXPECT_EQ(again->sourceAppBundleId(), QStringLiteral("firefox"));
    EXPECT_EQ(again->sourceWindowTitle(), QStringLiteral("Weekly call"));
    EXPECT_EQ(again->sourceWebDomain(), QStringLiteral("meet.example.org"));
    EXPECT_EQ(again->sourceURL(), QStringLiteral("https://meet.example.org/weekly"));
    EXPECT_EQ(again->meetingScratchNotes(), QStringLiteral("ask about the hiring plan"));
    EXPECT_EQ(again->meetingTypeID(), QStringLiteral("one-on-one"));
    EXPECT_EQ(again->meetingTypeNameSnapshot(), QStringLiteral("One-on-one"));
    EXPECT_EQ(again->meetingTypePromptSnapshot(), QStringLiteral("List the decisions."));
    // The words are the new run's, and the old version keeps its own.
    EXPECT_EQ(again->text(), QString());
    EXPECT_EQ(first->name(), QStringLiteral("Budget review"));
    EXPECT_EQ(first->text(), QStringLiteral("we ship on monday"));
}

TEST(TranscriptVersions, ActivateAndClear)
{
    auto r = recording();
    auto mode = modeNamed("Meeting", false);
    auto v1 = r->retranscribe(mode, "one", test::defaultSettings());
    auto v2 = r->retranscribe(mode, "two", test::defaultSettings());
    ASSERT_TRUE(v1->supersededAt());

    r->setDateModified(longAgo);
    r->activateTranscription(v1);
    EXPECT_TRUE(v1->isActive());
    EXPECT_FALSE(v1->supersededAt());
    EXPECT_FALSE(v2->isActive());
    EXPECT_FALSE(v2->supersededAt());
    EXPECT_EQ(r->activeTranscription(), v1);
    EXPECT_GT(r->dateModified(), longAgo);

    // A version of another recording changes nothing, not even the date.
    auto other = recording();
    auto foreign = other->retranscribe(mode, "x", test::defaultSettings());
    r->setDateModified(longAgo);
    r->activateTranscription(foreign);
    EXPECT_EQ(r->dateModified(), longAgo);
    EXPECT_EQ(r->activeTranscription(), v1);
    EXPECT_TRUE(foreign->isActive());

    r->clearTranscriptions();
    EXPECT_TRUE(r->transcripts().isEmpty());
    EXPECT_FALSE(v1->audioRecording());
    r->setTranscription("fresh", nullptr, test::defaultSettings());
    ASSERT_EQ(r->transcripts().size(), 1);
    EXPECT_EQ(r->activeTranscription()->version(), 1);
}

TEST(TranscriptVersions, BookkeepingReopensFromTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    QUuid firstId, cleared;
    {
        auto store = openStore(path);
        auto& context = store->mainContext();
        auto r = recording(12);
        context.insert(r);
        r->setTranscription("first", nullptr, test::defaultSettings());
        firstId = r->activeTranscription()->id();
        r->retranscribe(modeNamed("Meeting", false), "second", test::defaultSettings());
        context.save();

        // Detached versions stay in the store without a recording.
        auto gone = recording();
        context.insert(gone);
        gone->setTranscription("orphan", nullptr, test::defaultSettings());
        cleared = gone->activeTranscription()->id();
        context.save();
        gone->clearTranscriptions();
        context.save();
    }
    auto store = openStore(path);
    auto& context = store->mainContext();
    auto withVersions = context.fetch(store::FetchDescriptor<AudioRecording>{AudioRecording::durationKey == 12.0});
    ASSERT_EQ(withVersions.size(), 1);
    const auto& r = withVersions.first();
    EXPECT_EQ(versionNumbers(*r), QList<qint64>({1, 2}));
    EXPECT_EQ(r->activeTranscription()->version(), 2);
    EXPECT_EQ(r->activeTranscription()->parentTranscriptionId(), firstId);
    EXPECT_EQ(r->activeTranscription()->status(), TranscriptionStatus::pending);
    EXPECT_TRUE(r->transcriptionVersions().first()->supersededAt());

    auto orphan = context.fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == cleared});
    ASSERT_EQ(orphan.size(), 1);
    EXPECT_FALSE(orphan.first()->audioRecording());
}
