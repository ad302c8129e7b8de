/*
 * Runs the retranscribe sheet over a real store file, with a fake in place of the transcription
 * service. A test stores a transcript, loads the sheet with its id, picks a mode and starts; the
 * Retranscriber then calls the fake, saves through the RecordSaver, runs the completion command
 * and moves the app state and the navigator to the new version. The fixture records completions
 * and error reports, so a test can tell how far a run got. The failure cases check that a stopped
 * run leaves the earlier version active and the sheet ready to start again.
 */
#include "transcripts/RetranscribeSheetModel.h"

#include "Error.h"
#include "TestSupport.h"
#include "files/RecordingsStoreFixture.h"
#include "home/Retranscription.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "modes/TranscriptionMode.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "windows/Navigator.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Carries a text of the test's choosing through errorDescription(), which is how the sheet gets
// the message for its alert.
class RetranscribeSheetTestError : public Error {
public:
    explicit RetranscribeSheetTestError(QString text) : m_text(std::move(text)) { }
    QString errorDescription() const override { return m_text; }

private:
    QString m_text;
};

// The transcription service's part: a new version with the mode's name in it, or the given failure.
QCoro::Task<std::shared_ptr<Transcript>> retranscribeSheetTestVersion(std::shared_ptr<AudioRecording> recording,
    std::shared_ptr<TranscriptionMode> mode, Settings* settings, QString failure)
{
    // Thrown inside a coroutine, the error is kept in the task and comes out where the task is
    // awaited, not at the call that started it. Nothing has been added to the recording by then.
    if (!failure.isEmpty())
        throw RetranscribeSheetTestError(failure);
    // The mode's name goes into the text, so a test can read from the result which mode was really
    // used: Notes gives "again with Notes".
    std::shared_ptr<Transcript> version
        = recording->retranscribe(mode, QStringLiteral("again with ") + mode->name(), *settings);
    version->setStatus(TranscriptionStatus::completed);
    co_return version;
}

// A stored recording with one transcript, its audio file on disk, and the user's modes.
struct RetranscribeSheetFixture {
    // Declared first because the saver, the launcher and the modes below are built from its
    // context; members are set up in this order and destroyed in reverse, so the store outlives
    // them.
    test::RecordingsStoreFixture store;
    QStringList reports;
    ErrorChannel errors{[this](const QString& title, const QString&) { reports << title; }};
    RecordSaver saver{store.context, errors};
    AppState appState;
    Navigator navigator;
    // Read at the moment of a run, not when the retranscriber is built, so a test can change it
    // between runs. While it is empty the service succeeds.
    QString failure;
    QList<std::pair<QUuid, QString>> completions;
    Retranscriber retranscriber{{.perform
        =
            [this](std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode) {
                return retranscribeSheetTestVersion(std::move(recording), std::move(mode), &store.settings, failure);
            },
        .runCompletionCommand =
            [this](const std::shared_ptr<Transcript>& transcript, const std::shared_ptr<TranscriptionMode>& mode) {
                // The id is noted together with the mode's name, so a test can see that the
                // command got the new version and not the one it was made from.
                completions.append({transcript->id(), mode->name()});
            },
        .saver = saver,
        .appState = appState,
        .navigator = navigator}};
    RetranscriptionLauncher launcher{store.context, retranscriber};
    QString audioPath = store.root.filePath(QStringLiteral("take.wav"));
    // The names mix upper and lower case on purpose for the sorting: compared by character code,
    // "email" would come after "Notes". They are also stored out of order, so the order of
    // insertion cannot pass for a sorted list.
    std::shared_ptr<TranscriptionMode> email = mode(QStringLiteral("email"), TranscriptionModeKind::user);
    std::shared_ptr<TranscriptionMode> dictation = mode(QStringLiteral("Dictation"), TranscriptionModeKind::system);
    std::shared_ptr<TranscriptionMode> summary
        = mode(QStringLiteral("Action items"), TranscriptionModeKind::summarizer);
    std::shared_ptr<TranscriptionMode> notes = mode(QStringLiteral("Notes"), TranscriptionModeKind::user);

    // Used by the member initialisers above, which works because the store is already set up when
    // they run. The mode is saved at once, so it is no pending change when a test later asks for
    // hasChanges().
    std::shared_ptr<TranscriptionMode> mode(const QString& name, TranscriptionModeKind kind)
    {
        auto made = TranscriptionMode::make({.name = name, .kind = kind});
        store.context.insert(made);
        store.context.save();
        return made;
    }
    // A transcript of a recording made with `madeWith`; with `withAudio` its file is on disk.
    std::shared_ptr<Transcript> transcript(std::shared_ptr<TranscriptionMode> madeWith, bool withAudio = true)
    {
        // Without audio just the writing is skipped; the recording still names the path. That
        // gives a transcript whose recording exists while its file does not.
        if (withAudio) {
            QFile file(audioPath);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("RIFF");
        }
        auto recording = AudioRecording::make(
            {.filename = QStringLiteral("take.wav"), .filePath = audioPath, .audioFormat = QStringLiteral("wav")});
        store.context.insert(recording);
        // The first text becomes the recording's active version, which is what the method returns.
        // A null mode is allowed and gives a transcript with no mode.
        recording->setTranscription(QStringLiteral("first"), madeWith, store.settings);
        store.context.save();
        return recording->activeTranscription();
    }
    static QString idOf(const std::shared_ptr<TranscriptionMode>& mode)
    {
        // The sheet gives and takes mode ids without braces, while the tests load transcripts with
        // the braced form of toString().
        return mode->id().toString(QUuid::WithoutBraces);
    }
    QStringList modeNames(const RetranscribeSheetModel& sheet) const
    {
        QStringList names;
        for (const QVariant& entry : sheet.modes())
            names << entry.toMap().value(QStringLiteral("name")).toString();
        return names;
    }
};

} // namespace

TEST(RetranscribeSheetModelTest, ListsTheModesByNameWithoutSummarizersAndPreselectsTheTranscriptsOwn)
{
    RetranscribeSheetFixture f;
    struct Case {
        const char* name;
        std::shared_ptr<TranscriptionMode> madeWith;
        std::shared_ptr<TranscriptionMode> expected;
    };
    // The summarizer is not offered in the list, so a transcript made with one falls back like a
    // transcript with no mode: to the first by name, Dictation.
    for (const Case& c :
        {Case{"its own mode", f.notes, f.notes}, Case{"a summarizer: the first by name", f.summary, f.dictation},
            Case{"no mode: the first by name", nullptr, f.dictation}}) {
        SCOPED_TRACE(c.name);
        RetranscribeSheetModel sheet(f.store.context, f.retranscriber);
        sheet.load(f.transcript(c.madeWith)->id().toString());
        EXPECT_EQ(f.modeNames(sheet), QStringList({"Dictation", "email", "Notes"}));
        EXPECT_EQ(sheet.selectedModeId(), RetranscribeSheetFixture::idOf(c.expected));
        EXPECT_TRUE(sheet.canRetranscribe());
    }
}

TEST(RetranscribeSheetModelTest, ATranscriptWithoutRecordingOrAudioCannotBeRetranscribed)
{
    RetranscribeSheetFixture f;
    auto loose = std::make_shared<Transcript>();
    f.store.context.insert(loose);
    f.store.context.save();
    EXPECT_FALSE(f.launcher.canRetranscribe(loose->id().toString()));
    // Text that cannot be read as an id is answered with false, just like an id whose transcript
    // has no recording.
    EXPECT_FALSE(f.launcher.canRetranscribe(QStringLiteral("not an id")));

    const auto withoutAudio = f.transcript(f.email, false);
    // The launcher asks for a recording but does not refuse over the missing file. The sheet does,
    // so it can open and tell the user that the audio is gone.
    EXPECT_TRUE(f.launcher.canRetranscribe(withoutAudio->id().toString()));
    RetranscribeSheetModel sheet(f.store.context, f.retranscriber);
    sheet.load(withoutAudio->id().toString());
    EXPECT_TRUE(sheet.isAudioMissing());
    EXPECT_FALSE(sheet.canRetranscribe());
    // Called directly, past the disabled state, to show that the method checks for itself and does
    // not start a run.
    sheet.retranscribe();
    EXPECT_FALSE(sheet.isProcessing());
    EXPECT_TRUE(f.completions.isEmpty());
}

TEST(RetranscribeSheetModelTest, SavesTheNewVersionRunsTheCommandThenShowsItAndCloses)
{
    RetranscribeSheetFixture f;
    const auto first = f.transcript(f.email);
    RetranscribeSheetModel sheet(f.store.context, f.retranscriber);
    sheet.load(first->id().toString());
    // Loading has preselected "email", the transcript's own mode, so the result below shows that
    // the user's choice wins.
    sheet.select(RetranscribeSheetFixture::idOf(f.notes));
    // The spy has to be in place before the start, since the fake service has nothing to wait for
    // and the run may end within the call.
    QSignalSpy finished(&sheet, &RetranscribeSheetModel::finished);

    sheet.retranscribe();
    // The count covers a signal that came before the wait began; waiting alone would then time out
    // although the run had finished.
    ASSERT_TRUE(test::waitForSignal(finished) || finished.count() == 1);

    const auto recording = first->audioRecording();
    const auto made = recording->activeTranscription();
    ASSERT_NE(made, first);
    EXPECT_EQ(made->text(), "again with Notes");
    EXPECT_FALSE(first->isActive());
    EXPECT_FALSE(f.store.context.hasChanges()) << "the new version and the deactivated one are saved";
    ASSERT_EQ(f.completions.size(), 1);
    EXPECT_EQ(f.completions.first(), std::make_pair(made->id(), QStringLiteral("Notes")));
    EXPECT_EQ(f.appState.selectedTranscriptId(), made->id());
    EXPECT_EQ(f.navigator.pendingDestination(), NavigationItem(NavigationItem::transcripts));

    // What the file holds, over another connection.
    store::ModelContainer reopened(AppSchema6::versioned(),
        store::ModelConfiguration::file(f.store.root.filePath(QStringLiteral("store.sqlite"))));
    // Fetches by the active flag and expects a single row, so it proves both halves of the save:
    // the new version was written as active and the first one as inactive.
    const auto stored
        = reopened.mainContext().fetch(store::FetchDescriptor<Transcript>{Transcript::isActiveKey == true});
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->id(), made->id());
}

TEST(RetranscribeSheetModelTest, AFailureShowsTheAlertAndKeepsTheChoiceForAnotherTry)
{
    RetranscribeSheetFixture f;
    const auto first = f.transcript(f.email);
    struct Case {
        const char* name;
        QString serviceFailure;
        bool storeRefuses;
        QString expected;
    };
    // The first case fails before a version exists, the second after it was made and while it is
    // being saved. The order matters: the trigger stays in the database, so the refusing case has
    // to come last.
    for (const Case& c : {Case{"the service fails", QStringLiteral("The provider is unreachable."), false,
                              QStringLiteral("The provider is unreachable.")},
             Case{"the store refuses", QString(), true, QStringLiteral("The new transcript could not be saved.")}}) {
        SCOPED_TRACE(c.name);
        f.failure = c.serviceFailure;
        if (c.storeRefuses)
            f.store.container.database()->execute(
                QStringLiteral("CREATE TRIGGER refuse_versions BEFORE INSERT ON Transcript BEGIN SELECT RAISE(ABORT, "
                               "'disk full'); END"));
        RetranscribeSheetModel sheet(f.store.context, f.retranscriber);
        sheet.load(first->id().toString());
        sheet.select(RetranscribeSheetFixture::idOf(f.notes));
        QSignalSpy changed(&sheet, &RetranscribeSheetModel::stateChanged);
        QSignalSpy finished(&sheet, &RetranscribeSheetModel::finished);

        sheet.retranscribe();
        // The alert is the sign that the run is over; the state is read after it, as an earlier
        // look might find the sheet still processing.
        ASSERT_TRUE(test::waitUntil([&] { return sheet.showError(); }));

        EXPECT_EQ(sheet.errorMessage(), c.expected);
        EXPECT_FALSE(sheet.isProcessing());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(sheet.selectedModeId(), RetranscribeSheetFixture::idOf(f.notes));
        sheet.acknowledgeError();
        EXPECT_FALSE(sheet.showError());
        // With the alert closed and the mode still chosen, the user can start again without
        // picking anything.
        EXPECT_TRUE(sheet.canRetranscribe());
        EXPECT_EQ(first->audioRecording()->activeTranscription(), first) << "the earlier version stays the active one";
        EXPECT_TRUE(f.completions.isEmpty());
        EXPECT_FALSE(f.appState.selectedTranscriptId().has_value());
    }
    // Two runs fail but one report arrives: a failure of the service shows in the sheet and does
    // not go through the error channel.
    EXPECT_EQ(f.reports.size(), 1) << "the refused save reached the error channel";
}
