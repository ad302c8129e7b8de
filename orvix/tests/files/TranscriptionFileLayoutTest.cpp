/*
 * Pins down the exact text, names and places of exported transcript files. A snapshot is made by
 * hand or from a transcript; the content functions turn it into Markdown or plain text, and
 * makeFileWritePlan turns it into a list of target paths. The planning tests use temporary
 * folders, because files already on disk and links between folders change the answer.
 */
#include "files/TranscriptionFileManager.h"

#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;
using Manager = TranscriptionFileManager;

namespace {

// 15 September 2025, 14:30:22 in the tests' time zone (UTC).
const QDateTime layoutCreatedAt(QDate(2025, 9, 15), QTime(14, 30, 22), QTimeZone::utc());

// The mode name holds characters that need replacing in file names and tags but must stay as they
// are in the heading. The id is fixed because its first eight digits can become part of a file
// name. No duration is set.
Manager::TranscriptSnapshot layoutSnapshot(std::optional<QString> processed, bool segments)
{
    Manager::TranscriptSnapshot snapshot;
    snapshot.id = QUuid(QStringLiteral("{1a2b3c4d-0000-4000-8000-000000000001}"));
    snapshot.createdAt = layoutCreatedAt;
    snapshot.modeName = QStringLiteral("Q&A: Sales / Support?");
    snapshot.text = QStringLiteral("raw words");
    snapshot.processedText = std::move(processed);
    if (segments) {
        // Segment times count minutes without hours and drop fractions: 3725.4 s is 62:05 and 62.2
        // s is 1:02. Ann's later segment comes first to show that the content keeps the order of
        // the list.
        snapshot.speakerSegments = {{QStringLiteral("Ann"), 3725.4, 3730.9, QStringLiteral("hello")},
            {QStringLiteral("Unknown Speaker"), 5, 62.2, QStringLiteral("hi")}};
        snapshot.hasDiarizationData = true;
    }
    return snapshot;
}

// Creates missing parent folders too. The content is irrelevant, since the tests using this look
// only at whether the file exists. It returns void because ASSERT_TRUE leaves a function with a
// plain return.
void writeLayoutFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

TEST(TranscriptionFileLayoutTest, MarkdownFilesReadCharacterForCharacter)
{
    struct Case {
        const char* name;
        std::optional<QString> processed;
        bool segments;
        Manager::ContentKind kind;
        bool tag;
        QString expected;
    };
    // A heading ("# " with its space), then the tag on its own line.
    const QString heading = QStringLiteral("# Q&A: Sales / Support? \u2013 Sep 15, 2025, 2:30\u202FPM\n\n");
    // The heading ends with a blank line but the tag line with a single break, so the expectations
    // with a tag add one more break before the body.
    const QString tag = heading + QStringLiteral("#Q&A-Sales-Support\n");
    const QString segments = QStringLiteral("---\n\n## Speaker Segments\n\n**Ann** [62:05 - 62:10]:\n> hello\n\n"
                                            "**Unknown Speaker** [0:05 - 1:02]:\n> hi\n\n");
    // A missing enhanced text drops its section, while an empty one keeps the section with an
    // empty body. The files of a pair hold just the heading, the optional tag and one text,
    // without section titles or speaker segments even when the snapshot has them.
    const Case cases[] = {
        {"combined, everything", QStringLiteral("clean words"), true, Manager::ContentKind::combined, true,
            tag + QStringLiteral("\n## Enhanced Text\n\nclean words\n\n\n\n## Original Transcription\n\nraw words\n\n")
                + segments},
        {"combined, no enhanced text, no tag", std::nullopt, false, Manager::ContentKind::combined, false,
            heading + QStringLiteral("## Original Transcription\n\nraw words\n\n")},
        {"combined, empty enhanced text", QString(), false, Manager::ContentKind::combined, true,
            tag + QStringLiteral("\n## Enhanced Text\n\n\n\n\n\n## Original Transcription\n\nraw words\n\n")},
        {"original of a pair", QStringLiteral("clean"), true, Manager::ContentKind::original, true,
            tag + QStringLiteral("\nraw words")},
        {"enhanced of a pair", QStringLiteral("clean"), true, Manager::ContentKind::enhanced, false,
            heading + QStringLiteral("clean")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Manager::markdownContent(layoutSnapshot(c.processed, c.segments), c.kind, c.tag), c.expected);
    }
}

TEST(TranscriptionFileLayoutTest, PlainTextFilesCarryDateAndDuration)
{
    Manager::TranscriptSnapshot snapshot = layoutSnapshot(QStringLiteral("clean words"), true);
    // 3725.4 s is 1 h 2 min 5 s, so the header shows 1:02:05, where the same value as a segment
    // time reads 62:05.
    snapshot.duration = 3725.4;
    const QString header = QStringLiteral("Date: Sep 15, 2025, 2:30\u202FPM\nDuration: 1:02:05\n---\n\n");
    EXPECT_EQ(Manager::plainTextContent(snapshot, Manager::ContentKind::combined),
        header
            + QStringLiteral("\n\nENHANCED TEXT\n=============\n\nclean words\n\n---\n\n"
                             "ORIGINAL TRANSCRIPTION\n======================\n\nraw words\n\n"
                             "---\n\nSPEAKER SEGMENTS\n================\n\n"
                             "Ann [62:05 - 62:10]:\nhello\n\nUnknown Speaker [0:05 - 1:02]:\nhi\n\n"));
    // A single text follows the header directly, with no section title and no speaker segments.
    EXPECT_EQ(
        Manager::plainTextContent(snapshot, Manager::ContentKind::original), header + QStringLiteral("raw words"));

    // With no duration in the snapshot the line is still written, as 0:00.
    Manager::TranscriptSnapshot bare = layoutSnapshot(std::nullopt, false);
    EXPECT_EQ(Manager::plainTextContent(bare, Manager::ContentKind::combined),
        QStringLiteral("Date: Sep 15, 2025, 2:30\u202FPM\nDuration: 0:00\n---\n\n"
                       "ORIGINAL TRANSCRIPTION\n======================\n\nraw words\n\n"));

    // Fractions are cut, not rounded, so 59.9 gives 0:59. Hours appear once there is a full one,
    // and a value that is not a number reads as zero.
    for (const auto& [seconds, text] : {std::pair{0.0, "0:00"}, {59.9, "0:59"}, {3599.0, "59:59"}, {3725.4, "1:02:05"},
             {std::numeric_limits<double>::quiet_NaN(), "0:00"}})
        EXPECT_EQ(Manager::formatDuration(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(TranscriptionFileLayoutTest, NamesAndTagsAreSanitised)
{
    struct Case {
        QString mode;
        QString component;
        QString tag;
    };
    // Colons, slashes, backslashes and bars become hyphens; question marks, asterisks, angle
    // brackets, quotes and control characters vanish; outer white space is trimmed. The tag then
    // loses its inner spaces as well: "Q&A- Sales - Support" becomes "Q&A-Sales-Support". The
    // escape character and "End" are separate literals because the E would otherwise be read as
    // another hexadecimal digit.
    for (const Case& c : {Case{QStringLiteral("Q&A: Sales / Support?"), QStringLiteral("Q&A- Sales - Support"),
                              QStringLiteral("Q&A-Sales-Support")},
             Case{QStringLiteral("  \n Meeting Notes \t"), QStringLiteral("Meeting Notes"),
                 QStringLiteral("MeetingNotes")},
             Case{QStringLiteral("a\\b|c*d<e>f\"g"), QStringLiteral("a-b-cdefg"), QStringLiteral("a-b-cdefg")},
             Case{QStringLiteral("??"), QString(), QString()},
             Case{QStringLiteral("Bell\aNul") + QChar(0)
                     + QStringLiteral("\x1b"
                                      "End"),
                 QStringLiteral("BellNulEnd"), QStringLiteral("BellNulEnd")},
             Case{QStringLiteral("Café 🎙 v1.2"), QStringLiteral("Café 🎙 v1.2"),
                 QStringLiteral("Café🎙v1.2")}}) {
        SCOPED_TRACE(c.mode.toStdString());
        EXPECT_EQ(Manager::sanitizedFileNameComponent(c.mode), c.component);
        EXPECT_EQ(Manager::sanitizedTagName(c.mode), c.tag);
    }
    EXPECT_EQ(Manager::fileNameDateString(layoutCreatedAt), QStringLiteral("2025-09-15_143022"));
}

TEST(TranscriptionFileLayoutTest, PlansNameFoldersAndFilesByModeAndFormat)
{
    test::TempDir storage;
    // Paths are compared relative to the storage folder, so the expectations show whether a mode
    // folder was added.
    const QDir folder(storage.path());
    struct Case {
        const char* name;
        QString mode;
        std::optional<QString> processed;
        QString format;
        bool split;
        bool group;
        QStringList files;
    };
    // Only the exact lower-case word "markdown" selects .md. Grouping adds no folder when the
    // sanitised mode name is empty or is "..", as the latter would lead to the parent folder. In
    // that case the three dots in the file name are the two of the mode and the one of the suffix.
    const Case cases[] = {
        {"single Markdown, grouped", QStringLiteral("Dictation"), QStringLiteral("clean"), QStringLiteral("markdown"),
            false, true, {QStringLiteral("Dictation/2025-09-15_143022_Dictation.md")}},
        {"split pair", QStringLiteral("Dictation"), QStringLiteral("clean"), QStringLiteral("markdown"), true, true,
            {QStringLiteral("Dictation/2025-09-15_143022_Dictation_original.md"),
                QStringLiteral("Dictation/2025-09-15_143022_Dictation_enhanced.md")}},
        {"split without enhanced text", QStringLiteral("Dictation"), std::nullopt, QStringLiteral("markdown"), true,
            false, {QStringLiteral("2025-09-15_143022_Dictation_original.md")}},
        {"other letter case is plain text", QStringLiteral("Dictation"), std::nullopt, QStringLiteral("MARKDOWN"),
            false, false, {QStringLiteral("2025-09-15_143022_Dictation.txt")}},
        {"empty mode part", QStringLiteral("??"), std::nullopt, QStringLiteral("plaintext"), false, true,
            {QStringLiteral("2025-09-15_143022_.txt")}},
        {"two dots never climb out", QStringLiteral(".."), std::nullopt, QStringLiteral("markdown"), false, true,
            {QStringLiteral("2025-09-15_143022_...md")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Manager::TranscriptSnapshot snapshot = layoutSnapshot(c.processed, false);
        snapshot.modeName = c.mode;
        const auto plan = Manager::makeFileWritePlan(snapshot, storage.path(), c.format, c.split, c.group, true, false);
        ASSERT_TRUE(plan);
        QStringList files;
        for (const auto& write : plan->writes)
            files.append(folder.relativeFilePath(write.filePath));
        // The order counts too: the original of a pair is planned before the enhanced text.
        EXPECT_EQ(files, c.files);
    }
}

TEST(TranscriptionFileLayoutTest, ExistingFilesDecideWhetherAndWhereToWrite)
{
    test::TempDir root;
    const QString storage = root.filePath(QStringLiteral("Notes"));
    const QString sibling = root.filePath(QStringLiteral("Notes-old"));
    QDir().mkpath(storage);
    // This is exactly the name the plan would choose for the snapshot below, so the file serves
    // both as the transcript's own and as an obstacle to a new one.
    const QString own = storage + QStringLiteral("/2025-09-15_143022_Dictation.md");
    const QString elsewhere = sibling + QStringLiteral("/2025-09-15_143022_Dictation.md");
    writeLayoutFile(own);
    writeLayoutFile(elsewhere);

    // An empty result means that there is nothing to write. Split files and grouping are off, so a
    // plan has one path directly in the storage folder.
    auto planFor = [&](std::optional<QString> existing, bool overwrite) {
        Manager::TranscriptSnapshot snapshot = layoutSnapshot(std::nullopt, false);
        snapshot.modeName = QStringLiteral("Dictation");
        snapshot.existingFilePath = std::move(existing);
        return Manager::makeFileWritePlan(snapshot, storage, QStringLiteral("markdown"), false, false, true, overwrite);
    };
    EXPECT_FALSE(planFor(own, false)) << "its file is there";
    ASSERT_TRUE(planFor(own, true));
    EXPECT_EQ(planFor(own, true)->writes.front().filePath, own) << "its own file is rewritten in place";
    // A folder whose name merely begins like the storage folder's is another folder.
    const auto moved = planFor(elsewhere, false);
    ASSERT_TRUE(moved);
    // Another transcript of the same second holds the plain name: this one takes the start of its id.
    EXPECT_EQ(moved->writes.front().filePath, storage + QStringLiteral("/2025-09-15_143022_Dictation_1a2b3c4d.md"));
    // The recorded file does not exist, so a plan is made even without overwriting. The plain name
    // is still taken, which leads to the same name with the id again.
    const auto missing = planFor(storage + QStringLiteral("/2025-09-15_143022_Dictation_1a2b3c4d.md"), false);
    ASSERT_TRUE(missing) << "its file is gone";
    EXPECT_EQ(missing->writes.front().filePath, storage + QStringLiteral("/2025-09-15_143022_Dictation_1a2b3c4d.md"));

    // Inside means inside once links are followed.
    const QString link = storage + QStringLiteral("/linked");
    // The link lies in the storage folder but leads to its sibling, so a comparison of path texts
    // alone would call its files inside.
    ASSERT_TRUE(QFile::link(sibling, link));
    // The files x.md and a.md do not exist, so the answer cannot depend on that. A path that
    // leaves and comes back through ".." is inside, and the folder itself is not inside itself.
    for (const auto& [path, inside] :
        {std::pair{own, true}, {elsewhere, false}, {link + QStringLiteral("/x.md"), false},
            {storage + QStringLiteral("/../Notes/a.md"), true}, {storage, false}})
        EXPECT_EQ(Manager::isInsideStorageFolder(path, storage), inside) << path.toStdString();
}

TEST(TranscriptionFileLayoutTest, SnapshotsOrderSegmentsAndFillWhatIsMissing)
{
    auto transcript = std::make_shared<Transcript>();
    transcript->setText(QStringLiteral("words"));
    transcript->setCreatedAt(layoutCreatedAt);
    auto ann = std::make_shared<Speaker>();
    ann->setDisplayName(QStringLiteral("Ann"));
    QList<std::shared_ptr<SpeakerSegment>> segments;
    // The segments are added in the order 2, 0, 1, so the list order differs from the index order.
    // The one with index 1 gets no speaker.
    for (const auto& [order, text] : {std::pair{2, "third"}, {0, "first"}, {1, "second"}}) {
        auto segment = std::make_shared<SpeakerSegment>();
        segment->setOrderIndex(order);
        segment->setText(QString::fromUtf8(text));
        if (order != 1)
            segment->setSpeaker(ann);
        segments.append(segment);
    }
    transcript->setSpeakerSegments(segments);

    // With neither mode nor recording, the name falls back to "Dictation" and the requested
    // duration to zero.
    const Manager::TranscriptSnapshot bare = Manager::makeSnapshot(*transcript, true);
    EXPECT_EQ(bare.modeName, QStringLiteral("Dictation"));
    EXPECT_EQ(bare.duration, 0.0);
    EXPECT_TRUE(bare.hasDiarizationData);
    // Each entry joins text and speaker, so one comparison covers both the sorting and the
    // fallback name.
    QStringList order;
    for (const auto& segment : bare.speakerSegments)
        order.append(segment.text + u'/' + segment.speakerName);
    EXPECT_EQ(order,
        (QStringList{
            QStringLiteral("first/Ann"), QStringLiteral("second/Unknown Speaker"), QStringLiteral("third/Ann")}));
    // The fallback mode name has to reach both the heading and the tag. The date between them is
    // left out of the comparison.
    const QString bareFile = Manager::markdownContent(bare, Manager::ContentKind::original, true);
    EXPECT_TRUE(bareFile.startsWith(QStringLiteral("# Dictation \u2013 "))) << qPrintable(bareFile);
    EXPECT_TRUE(bareFile.endsWith(QStringLiteral("\n\n#Dictation\n\nwords"))) << qPrintable(bareFile);

    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName(QStringLiteral("Email"));
    auto recording = std::make_shared<AudioRecording>();
    recording->setDuration(62.5);
    transcript->setTranscriptionMode(mode);
    transcript->setAudioRecording(recording);
    const Manager::TranscriptSnapshot full = Manager::makeSnapshot(*transcript, true);
    EXPECT_EQ(full.modeName, QStringLiteral("Email"));
    EXPECT_EQ(full.duration, 62.5);
    // When the duration is not asked for it stays unset, even though the recording has one; this
    // differs from the 0.0 of a missing recording.
    EXPECT_FALSE(Manager::makeSnapshot(*transcript, false).duration);
}
