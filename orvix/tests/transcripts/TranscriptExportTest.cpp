/*
 * Checks how a transcript is turned into text and file names, and how the tools model copies and
 * exports it. The fixture stores a transcript in a temporary store, points the tools at its id,
 * and replaces clipboard, save dialog and clock with fakes. An export goes from the tools through
 * the fake dialog, which answers with the path set beforehand, to a real file in the temporary
 * folder, and ends in a toast. The failure tests then look at the folder as well as the message,
 * since an old file must survive and no partial one may stay.
 */
#include "transcripts/TranscriptExport.h"

#include "FileDialogs.h"
#include "Pasteboard.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptToolsModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::TempDir;

namespace {

// The marker keeps a file that can't be opened from passing as an empty one.
QString exportTestRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<unreadable>");
}

// ASSERT_TRUE needs a void function and leaves only this helper, so after a failed open the
// calling test still runs on.
void exportTestWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The tools over a store file, a fake clipboard and save question, and a moved-by-hand clock.
struct TranscriptExportFixture {
    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // store file lies in it, and the tools come last because their setup uses the members above.
    TempDir dir;
    store::ModelContainer container{AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(QStringLiteral("export.store")))};
    FakePasteboard pasteboard;
    ToastManager toasts;
    ManualDelayScheduler scheduler;
    FakeFileDialogs dialogs;
    TranscriptDateTexts texts{"en_US", "UTC"};
    // The save callback captures this, so the fixture must stay where it was built and not be
    // copied or moved.
    TranscriptToolsModel tools{{
        .context = container.mainContext(),
        .pasteboard = pasteboard,
        .toasts = toasts,
        .scheduler = scheduler,
        .saveFile = [this](FileDialogs::SaveFileRequest request) { return dialogs.saveFile(std::move(request)); },
        .models = {},
        .dateTexts = &texts,
    }};

    // Builds, links and saves the transcript before the tools are given its id. Both flags off
    // gives a transcript with only text, date and status, the smallest case for menus and headers.
    std::shared_ptr<Transcript> transcript(bool withSegments, bool withMode)
    {
        auto t = std::make_shared<Transcript>();
        t->setText(QStringLiteral("Hello there. General Kenobi."));
        t->setCreatedAt(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15), Qt::UTC));
        t->setStatus(TranscriptionStatus::completed);
        container.mainContext().insert(t);
        // The mode flag also sets a media length, so it brings two header lines, Duration and
        // Mode.
        if (withMode) {
            auto mode = std::make_shared<TranscriptionMode>();
            mode->setName(QStringLiteral("Meeting"));
            container.mainContext().insert(mode);
            t->setTranscriptionMode(mode);
            t->setMediaDurationSeconds(65);
        }
        if (withSegments) {
            auto alice = Speaker::make(0, QStringLiteral("Alice"));
            auto bob = Speaker::make(1, QStringLiteral("Bob"));
            t->setSpeakers({alice, bob});
            // The times are picked for the subtitle limit: the first segment lasts 2.5 s, the
            // second 187 - 65 = 122 s.
            auto first = SpeakerSegment::make(QStringLiteral("Hello there."), 5, 7.5, 2, 0.9, 0);
            first->setSpeaker(alice);
            auto second = SpeakerSegment::make(QStringLiteral("General Kenobi."), 65, 187, 2, 0.8, 1);
            second->setSpeaker(bob);
            t->setSpeakerSegments({first, second});
        }
        container.mainContext().save();
        tools.setTranscriptIdText(t->id().toString(QUuid::WithoutBraces));
        return t;
    }
    // The path has to be set before the task starts, because the fake dialog answers with it while
    // the export runs. The result is the export's own success value.
    bool exportTo(TranscriptCopyOption option, const QString& path)
    {
        dialogs.savePath = path;
        QCoro::Task<bool> task = tools.exportTranscriptTo(option);
        return test::await(std::move(task));
    }
};

QStringList exportOptionValues(const QVariantList& options)
{
    QStringList values;
    for (const QVariant& option : options)
        values << option.toMap().value(QStringLiteral("value")).toString();
    return values;
}

} // namespace

TEST(TranscriptExportTest, TheFiveFormsAndTheirHeadersReadAsWritten)
{
    TranscriptExportFixture f;
    auto t = f.transcript(true, true);
    // Taken from the transcript itself, so this test doesn't pin down how a media length is
    // written. The optional is filled because the mode flag was passed.
    const QString duration = *t->formattedMediaDuration();
    // The character before AM is U+202F, a narrow no-break space, so an ordinary space here would
    // fail the comparison.
    const QString header = QStringLiteral("Transcript\n==========\n\nDate: Friday, March 14, 2025 at 9:30\u202FAM\n")
        + QStringLiteral("Duration: ") + duration + QStringLiteral("\nMode: Meeting\n\n---\n\n");
    // Block times drop fractions: 7.5 s reads 00:07, and 187 s is 3 minutes and 7 seconds, 03:07.
    const QString blocks
        = QStringLiteral("[00:05 - 00:07] Alice:\nHello there.\n\n[01:05 - 03:07] Bob:\nGeneral Kenobi.");

    EXPECT_EQ(TranscriptExport::exportText(*t, TranscriptCopyOption::original, f.texts),
        header + "Hello there. General Kenobi.");
    EXPECT_EQ(TranscriptExport::exportText(*t, TranscriptCopyOption::enhanced, f.texts),
        header + "Hello there. General Kenobi.")
        << "without an enhanced text, the original";
    // The exported form ends in a blank line, while the text for copying, checked further down,
    // does not.
    EXPECT_EQ(TranscriptExport::exportText(*t, TranscriptCopyOption::diarized, f.texts), header + blocks + "\n\n");
    // Subtitles carry no header, since a player expects WEBVTT at the very start. The second cue
    // would end at 187 s but is cut to 65 + 7 = 72 s, 00:01:12; the first, 2.5 s long, keeps its
    // end.
    EXPECT_EQ(TranscriptExport::exportText(*t, TranscriptCopyOption::diarizedVtt, f.texts),
        "WEBVTT\n\n00:00:05.000 --> 00:00:07.500\nAlice: Hello there.\n\n"
        "00:01:05.000 --> 00:01:12.000\nBob: General Kenobi.\n")
        << "a subtitle leaves the screen after seven seconds";
    // SRT has the same cues and the same limit, but numbers them from 1 and writes a comma before
    // the milliseconds.
    EXPECT_EQ(TranscriptExport::exportText(*t, TranscriptCopyOption::diarizedSrt, f.texts),
        "1\n00:00:05,000 --> 00:00:07,500\nAlice: Hello there.\n\n"
        "2\n00:01:05,000 --> 00:01:12,000\nBob: General Kenobi.\n");
    EXPECT_EQ(TranscriptExport::diarizedTranscriptText(*t), blocks);
    EXPECT_EQ(TranscriptExport::displayModeCopyText(*t, "diarized"), blocks);

    TranscriptExportFixture plain;
    auto bare = plain.transcript(false, false);
    EXPECT_EQ(TranscriptExport::exportText(*bare, TranscriptCopyOption::original, plain.texts),
        QStringLiteral("Transcript\n==========\n\nDate: Friday, March 14, 2025 at 9:30\u202FAM\n\n---\n\n")
            + "Hello there. General Kenobi.")
        << "no duration or mode lines without them";
    // With no segments to label, the speaker form falls back to the transcript's final text.
    EXPECT_EQ(TranscriptExport::diarizedTranscriptText(*bare), bare->finalText());
}

TEST(TranscriptExportTest, TheMenusOfferWhatTheTranscriptHoldsAndCopyShowsWhatThePageShows)
{
    TranscriptExportFixture f;
    auto t = f.transcript(false, false);
    EXPECT_EQ(exportOptionValues(f.tools.copyOptions()), (QStringList{"original"}));
    EXPECT_EQ(exportOptionValues(f.tools.exportOptions()), (QStringList{"original"}));

    // Set but empty is a case of its own: the copy menu hides the enhanced entry, while the export
    // menu still offers it.
    t->setProcessedText(QStringLiteral(""));
    f.tools.refresh();
    EXPECT_EQ(exportOptionValues(f.tools.copyOptions()), (QStringList{"original"})) << "an empty enhanced text";
    EXPECT_EQ(exportOptionValues(f.tools.exportOptions()), (QStringList{"original", "enhanced"}));

    TranscriptExportFixture g;
    auto s = g.transcript(true, false);
    s->setProcessedText(QStringLiteral("Hi there."));
    EXPECT_EQ(exportOptionValues(g.tools.copyOptions()),
        (QStringList{"original", "enhanced", "diarized", "diarizedVtt", "diarizedSrt"}));

    // The chat view copies the enhanced text, even though this transcript also has speaker
    // segments.
    g.tools.copyDisplayMode(QStringLiteral("chat"));
    EXPECT_EQ(g.pasteboard.plainText(), "Hi there.");
    EXPECT_EQ(g.toasts.message(), "Copied to clipboard");
    EXPECT_TRUE(g.tools.showCopyConfirmation());
    // Counted from the first copy, the second comes at 1000 ms, the flag must still be up at 1500
    // ms and be down by 2500 ms. If the first copy's timer could still clear the flag, the check
    // at 1500 ms would be where it shows.
    g.scheduler.advance(1000ms);
    g.tools.copyOption(QStringLiteral("original"));
    EXPECT_EQ(g.pasteboard.plainText(), "Hello there. General Kenobi.");
    g.scheduler.advance(500ms);
    EXPECT_TRUE(g.tools.showCopyConfirmation()) << "the second copy keeps its own span";
    g.scheduler.advance(1000ms);
    EXPECT_FALSE(g.tools.showCopyConfirmation());
}

TEST(TranscriptExportTest, AnExportProposesItsNameWritesTheFileAndReplacesOneThere)
{
    TranscriptExportFixture f;
    auto t = f.transcript(true, false);
    // The creation time 09:30:15 becomes 093015, read in the fixture's UTC zone. The three speaker
    // forms share one stem and differ by extension, while original and enhanced are both .txt and
    // differ by suffix.
    const QList<std::pair<TranscriptCopyOption, QString>> names{
        {TranscriptCopyOption::original, "transcript_2025-03-14_093015_original.txt"},
        {TranscriptCopyOption::enhanced, "transcript_2025-03-14_093015_enhanced.txt"},
        {TranscriptCopyOption::diarized, "transcript_2025-03-14_093015_speakers.txt"},
        {TranscriptCopyOption::diarizedVtt, "transcript_2025-03-14_093015_speakers.vtt"},
        {TranscriptCopyOption::diarizedSrt, "transcript_2025-03-14_093015_speakers.srt"},
    };
    for (const auto& [option, name] : names)
        EXPECT_EQ(TranscriptExport::proposedFileName(*t, option, f.texts), name);

    // A file already lies at the target, so this covers replacing one and not just creating one.
    const QString target = f.dir.filePath(QStringLiteral("subtitles.vtt"));
    exportTestWrite(target, "an older file, longer than the new one will be ... ... ... ... ... ... ... ... ...");
    ASSERT_TRUE(f.exportTo(TranscriptCopyOption::diarizedVtt, target));
    // Stops the test here if no request was recorded, as the lines below index the first one.
    ASSERT_EQ(f.dialogs.saveRequests.size(), 1);
    EXPECT_EQ(f.dialogs.saveRequests[0].title, "Export Subtitles");
    EXPECT_EQ(f.dialogs.saveRequests[0].suggestedName, "transcript_2025-03-14_093015_speakers.vtt");
    EXPECT_TRUE(f.dialogs.saveRequests[0].nameFilter.endsWith("(*.vtt)"));
    EXPECT_TRUE(exportTestRead(target).startsWith("WEBVTT\n\n00:00:05.000"));
    EXPECT_EQ(f.toasts.message(), "Transcript exported");
    // Hidden files are listed too, so a temporary file left beside the target would raise the
    // count above 1.
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).filter("subtitles").size(), 1);

    f.dialogs.savePath.reset(); // cancelled: nothing written, nothing said
    // An earlier toast serves as a marker: if the cancelled export showed anything, the message
    // would change.
    f.toasts.show(ToastType::success, QStringLiteral("earlier"), 2.0);
    // Calls the tools directly, because exportTo would set a path again and undo the cancel.
    QCoro::Task<bool> cancelled = f.tools.exportTranscriptTo(TranscriptCopyOption::original);
    EXPECT_FALSE(test::await(std::move(cancelled)));
    EXPECT_EQ(f.toasts.message(), "earlier");
}

TEST(TranscriptExportTest, AnUnwritableFolderSaysSoAndLeavesNothingHalfWritten)
{
    TranscriptExportFixture f;
    f.transcript(false, false);
    // A "folder" that is a file is refused to every user; a folder without write access to all but root.
    const QString notAFolder = f.dir.filePath(QStringLiteral("plain-file"));
    exportTestWrite(notAFolder, "a file");
    EXPECT_FALSE(f.exportTo(TranscriptCopyOption::original, notAFolder + "/out.txt"));
    EXPECT_EQ(f.toasts.typeName(), "error");
    EXPECT_EQ(f.toasts.message(), "Failed to export transcript");
    EXPECT_EQ(exportTestRead(notAFolder), "a file");

    // Root may write whatever the permission bits say, so the locked folder would prove nothing
    // there.
    if (geteuid() == 0)
        return;
    const QString folder = f.dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Written before the folder is locked, since afterwards no new file can be made in it.
    exportTestWrite(folder + "/old.txt", "kept whole");
    // 0500 lets the owner list and enter the folder but not add, rename or delete entries. The old
    // file itself stays writable, so the refusal expected below comes from the folder: an export
    // that wrote straight into the file would succeed and fail this test.
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0500), 0);
    // Clears away the failure toast from the first half, which has the same wording and would
    // satisfy the check by itself.
    f.toasts.show(ToastType::success, QStringLiteral("earlier"), 2.0);
    EXPECT_FALSE(f.exportTo(TranscriptCopyOption::original, folder + "/old.txt"));
    EXPECT_EQ(f.toasts.message(), "Failed to export transcript");
    EXPECT_EQ(exportTestRead(folder + "/old.txt"), "kept whole");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // Gives write access back so that the folder's contents can be deleted at cleanup.
    chmod(QFile::encodeName(folder).constData(), 0700);
}

TEST(TranscriptExportTest, TheAudioCopyReplacesAConfirmedFileAndAFailureKeepsTheOldOne)
{
    TranscriptExportFixture f;
    auto t = f.transcript(false, false);
    const QString source = f.dir.filePath(QStringLiteral("recording.wav"));
    // 16 bytes repeated 5000 times make 80,000 bytes, far from the 15 bytes of the older export,
    // so comparing sizes shows whether the copy took its place.
    exportTestWrite(source, QByteArray("RIFF....WAVEfmt ").repeated(5000));
    auto recording = std::make_shared<AudioRecording>();
    recording->setFilename(QStringLiteral("recording.wav"));
    recording->setFilePath(source);
    recording->setAudioFormat(QStringLiteral("wav"));
    // The recording is inserted, linked and saved before the refresh, so the tools look at a
    // transcript that already has its audio.
    f.container.mainContext().insert(recording);
    t->setAudioRecording(recording);
    f.container.mainContext().save();
    f.tools.refresh();
    ASSERT_TRUE(f.tools.canExportAudio());

    const QString target = f.dir.filePath(QStringLiteral("exported.wav"));
    exportTestWrite(target, "an older export");
    f.dialogs.savePath = target;
    QCoro::Task<bool> exported = f.tools.exportAudioTo();
    ASSERT_TRUE(test::await(std::move(exported)));
    EXPECT_EQ(f.dialogs.saveRequests.last().suggestedName, "recording.wav");
    EXPECT_EQ(f.dialogs.saveRequests.last().title, "Export Audio File");
    EXPECT_EQ(QFileInfo(target).size(), QFileInfo(source).size());
    EXPECT_EQ(f.toasts.message(), "Audio exported");

    // Into a folder that does not exist: the error toast, the source untouched.
    EXPECT_EQ(TranscriptExport::copyFile(source, f.dir.filePath("missing/x.wav")).has_value(), true);
    // The direct call above returns a value when the copy fails. Through the tools, the same
    // failure becomes a false result and an error toast.
    f.dialogs.savePath = f.dir.filePath(QStringLiteral("missing/x.wav"));
    QCoro::Task<bool> failed = f.tools.exportAudioTo();
    EXPECT_FALSE(test::await(std::move(failed)));
    EXPECT_EQ(f.toasts.message(), "Failed to export audio");
    // The copy made earlier must be unaffected by the later failure, and the source must still
    // have its full size.
    EXPECT_EQ(QFileInfo(target).size(), QFileInfo(source).size());

    QFile::remove(source); // a recording not on this device offers no audio
    f.tools.refresh();
    EXPECT_FALSE(f.tools.canExportAudio());
}
