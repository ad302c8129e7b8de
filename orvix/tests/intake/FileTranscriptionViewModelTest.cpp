#include "intake/FileTranscriptionViewModel.h"

#include "AwaitWithin.h"
#include "TestSupport.h"
#include "WakeUp.h"
#include "dictation/DelayScheduler.h"
#include "files/FileTranscriptionFolderWatcher.h"
#include "intake/FileIntake.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using FilesViewModel = FileTranscriptionViewModel;
using IntakeKind = FileTranscriptionQueue::StatusKind;

namespace {

// A short tone, as the recorder would leave one.
void makeIntakeWav(const QString& path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"),
        {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path,
            QStringLiteral("synth"), QStringLiteral("0.2"), QStringLiteral("sine"), QStringLiteral("440")});
    ASSERT_TRUE(sox.waitForFinished(int(test::hangGuard.count())));
    ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
}

void writeIntakeFile(const QString& path, const QByteArray& contents = "plain words")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

struct IntakeFixture {
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    store::ModelContainer container{AppSchema6::versioned(), store::ModelConfiguration::inMemory()};
    QStringList transcribed;
    QStringList transcribedModes;
    std::optional<QString> chosenFolder;
    std::unique_ptr<FilesViewModel> model;

    IntakeFixture() { make(); }

    void make()
    {
        model = std::make_unique<FilesViewModel>(FilesViewModel::Dependencies{.settings = settings,
            .context = container.mainContext(),
            .transcribe = [this](QString path, std::shared_ptr<TranscriptionMode> mode,
                              FileTranscriptionQueue::ProgressHandler) -> QCoro::Task<std::shared_ptr<Transcript>> {
                transcribed.append(path);
                transcribedModes.append(mode->name());
                co_return std::make_shared<Transcript>();
            },
            .chooseFolder = [this](const QString&, const QString&) { return chosenFolder; },
            .temporaryParent = dir.path()});
    }

    std::shared_ptr<TranscriptionMode> addMode(
        const QString& name, TranscriptionModeKind kind = TranscriptionModeKind::user)
    {
        auto mode = TranscriptionMode::make({.name = name, .kind = kind});
        container.mainContext().insert(mode);
        container.mainContext().save();
        return mode;
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QStringList modeNames() const
    {
        QStringList names;
        for (const FilesViewModel::ModeChoice& mode : model->modeChoices())
            names.append(mode.name);
        return names;
    }
    QStringList notices() const
    {
        QStringList list;
        for (const QVariant& notice : model->notices()) {
            const QVariantMap map = notice.toMap();
            list.append(map.value("name").toString() + QStringLiteral(": ") + map.value("message").toString());
        }
        return list;
    }
    bool addAndWait(const QList<QUrl>& urls)
    {
        QSignalSpy finished(model.get(), &FilesViewModel::intakeFinished);
        const bool accepted = model->addFileUrls(urls);
        if (accepted && !finished.count()) {
            EXPECT_TRUE(test::waitUntil([&finished] { return finished.count() > 0; }));
        }
        test::waitUntil([this] { return !model->queue()->isProcessing(); });
        return accepted;
    }
    QList<FileTranscriptionWatchedFolder> stored() const
    {
        return settings.value(SettingsKeys::fileTranscriptionWatchedFolders);
    }
};

} // namespace

TEST(FileTranscriptionViewModelTest, AcceptsAudioAndVideoByTypeAndSaysWhyOthersAreRefused)
{
    IntakeFixture f;
    EXPECT_EQ(FileIntake::supportedMimeTypes().size(), 17);
    makeIntakeWav(f.path("tone.wav"));
    writeIntakeFile(f.path("talk.m4a"));
    writeIntakeFile(f.path("clip.mkv"));
    writeIntakeFile(f.path("notes.txt"));
    QFile::link(f.path("gone.wav"), f.path("dangling.wav"));
    QDir().mkpath(f.path("folder.wav"));
    const struct {
        QUrl url;
        std::optional<QString> refusal;
    } table[] = {
        {QUrl::fromLocalFile(f.path("tone.wav")), std::nullopt},
        {QUrl::fromLocalFile(f.path("talk.m4a")), std::nullopt},
        {QUrl::fromLocalFile(f.path("clip.mkv")), std::nullopt},
        {QUrl::fromLocalFile(f.path("notes.txt")), QStringLiteral("Not an audio or video file")},
        {QUrl::fromLocalFile(f.path("folder.wav")), QStringLiteral("Not an audio or video file")},
        {QUrl::fromLocalFile(f.path("dangling.wav")), QStringLiteral("Can't read this file")},
        {QUrl(QStringLiteral("https://example.com/a.mp3")), QStringLiteral("Dropped item is not a file URL.")},
    };
    for (const auto& row : table)
        EXPECT_EQ(FileIntake::refusal(row.url), row.refusal) << row.url.toString().toStdString();
    EXPECT_TRUE(FileIntake::nameFilter().contains(QStringLiteral("*.wav")));
}

TEST(FileTranscriptionViewModelTest, ADropIsCopiedIntoAPrivateFolderAndQueuedWithTheDefaultMode)
{
    IntakeFixture f;
    f.addMode(QStringLiteral("General"));
    const auto interview = f.addMode(QStringLiteral("Interview"));
    f.model->setDefaultMode(interview->id().toString());
    makeIntakeWav(f.path("talk.wav"));
    makeIntakeWav(f.path("second.wav"));
    writeIntakeFile(f.path("notes.txt"));

    EXPECT_TRUE(f.addAndWait({QUrl::fromLocalFile(f.path("talk.wav")), QUrl::fromLocalFile(f.path("notes.txt")),
        QUrl::fromLocalFile(f.path("second.wav"))}));
    EXPECT_EQ(f.notices(), QStringList{QStringLiteral("notes.txt: Not an audio or video file")});
    const QList<FileTranscriptionQueue::Item>& items = f.model->queue()->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).displayName, QStringLiteral("talk.wav"));
    EXPECT_EQ(items.at(1).displayName, QStringLiteral("second.wav"));
    EXPECT_EQ(items.at(0).modeName, QStringLiteral("Interview"));
    EXPECT_EQ(f.transcribedModes, (QStringList{QStringLiteral("Interview"), QStringLiteral("Interview")}));
    // The copies: a new UUID with the extension, in a folder of the user's alone, gone once transcribed.
    ASSERT_EQ(f.transcribed.size(), 2);
    const QFileInfo copy(f.transcribed.at(0));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F-]{36}\\.wav$")).match(copy.fileName()).hasMatch());
    EXPECT_EQ(QFileInfo(copy.path()).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_FALSE(copy.exists());
    EXPECT_TRUE(QFile::exists(f.path("talk.wav")));
    for (const FileTranscriptionQueue::Item& item : items)
        EXPECT_EQ(item.status.kind, IntakeKind::completed);
}

TEST(FileTranscriptionViewModelTest, ADropWithoutMediaOrWithoutAModeQueuesNothing)
{
    IntakeFixture f;
    makeIntakeWav(f.path("talk.wav"));
    writeIntakeFile(f.path("notes.txt"));
    // No mode offered: the drop is refused outright.
    EXPECT_FALSE(f.model->addFileUrls({QUrl::fromLocalFile(f.path("talk.wav"))}));
    f.addMode(QStringLiteral("General"));
    EXPECT_FALSE(f.model->addFileUrls({QUrl::fromLocalFile(f.path("notes.txt"))}));
    EXPECT_EQ(f.notices(), QStringList{QStringLiteral(": No audio or video files")});
    EXPECT_EQ(f.model->queue()->count(), 0);
}

TEST(FileTranscriptionViewModelTest, TheSameFileIsRefusedWhileItWaits)
{
    IntakeFixture f;
    f.addMode(QStringLiteral("General"));
    makeIntakeWav(f.path("talk.wav"));
    const QUrl url = QUrl::fromLocalFile(f.path("talk.wav"));
    // The second drop comes while the first copy is still being made.
    EXPECT_TRUE(f.model->addFileUrls({url}));
    EXPECT_TRUE(f.model->addFileUrls({url}));
    EXPECT_EQ(f.notices(), QStringList{QStringLiteral("talk.wav: Already in the queue")});
    EXPECT_TRUE(test::waitUntil([&f] { return f.transcribed.size() == 1 && !f.model->queue()->isProcessing(); }));
    test::handlePostedEvents(3);
    EXPECT_EQ(f.model->queue()->count(), 1);
}

TEST(FileTranscriptionViewModelTest, ModesAreOfferedGeneralFirstWithoutTheSummarizer)
{
    IntakeFixture f;
    f.addMode(QStringLiteral("Meeting Notes"));
    f.addMode(QStringLiteral("General"));
    f.addMode(QStringLiteral("alpha"));
    f.addMode(QStringLiteral("Zebra"));
    const auto summarizer = f.addMode(QStringLiteral("Summarizer"), TranscriptionModeKind::summarizer);
    EXPECT_EQ(f.modeNames(),
        (QStringList{QStringLiteral("General"), QStringLiteral("Meeting Notes"), QStringLiteral("Zebra"),
            QStringLiteral("alpha")}));

    // A stored default that names the summarizer is replaced by the first offered mode.
    f.settings.setValue(SettingsKeys::fileTranscriptionDefaultModeId,
        std::optional<QString>(summarizer->id().toString(QUuid::WithoutBraces)));
    EXPECT_EQ(f.model->defaultModeName(), QStringLiteral("General"));
    f.model->appeared();
    EXPECT_EQ(f.settings.value(SettingsKeys::fileTranscriptionDefaultModeId),
        f.model->modeChoices().first().id.toString(QUuid::WithoutBraces));

    // Deleting every mode clears the stored default.
    for (const auto& mode : f.container.mainContext().fetch<TranscriptionMode>())
        f.container.mainContext().remove(mode);
    f.container.mainContext().save();
    EXPECT_FALSE(f.model->hasModes());
    EXPECT_FALSE(f.settings.value(SettingsKeys::fileTranscriptionDefaultModeId).has_value());
}

TEST(FileTranscriptionViewModelTest, FoldersAreAddedEditedAndRemovedAndTheWatcherFollowsEveryChange)
{
    IntakeFixture f;
    const auto general = f.addMode(QStringLiteral("General"));
    f.model->appeared();
    ManualDelayScheduler scheduler;
    QStringList watched;
    FileTranscriptionFolderWatcher watcher{{.settings = f.settings,
        .scheduler = scheduler,
        .findMode = [&general](const QUuid& id) { return id == general->id() ? general : nullptr; },
        .transcribe = [&watched](QString path, std::shared_ptr<TranscriptionMode>) -> QCoro::Task<void> {
            watched.append(QFileInfo(path).fileName());
            co_return;
        }}};
    int handOvers = 0;
    QObject context;
    FilesViewModel::followWatchedFolders(
        f.settings, &context, [&watcher, &handOvers](const QList<FileTranscriptionWatchedFolder>& folders) {
            ++handOvers;
            watcher.updateWatchedFolders(folders);
        });
    const QString inbox = f.path("Inbox");
    QDir().mkpath(inbox);

    EXPECT_TRUE(f.model->addFolderPath(inbox));
    ASSERT_EQ(f.stored().size(), 1);
    const FileTranscriptionWatchedFolder added = f.stored().first();
    EXPECT_EQ(added.modeId, general->id().toString(QUuid::WithoutBraces));
    EXPECT_TRUE(added.isEnabled);
    EXPECT_EQ(handOvers, 1);
    EXPECT_TRUE(watcher.isMonitoring(added.id));
    EXPECT_EQ(f.model->folders().first().toMap().value("name").toString(), QStringLiteral("Inbox"));

    // Refusals say why and store nothing.
    EXPECT_FALSE(f.model->addFolderPath(inbox));
    EXPECT_EQ(f.model->folderNotice(), QStringLiteral("Already watched"));
    EXPECT_FALSE(f.model->addFolderPath(f.path("Missing")));
    EXPECT_EQ(f.model->folderNotice(), QStringLiteral("Can't read this folder"));
    EXPECT_EQ(f.stored().size(), 1);
    EXPECT_EQ(handOvers, 1);

    // A file arriving is transcribed by the watcher; its scan date alone is not handed over again.
    makeIntakeWav(QDir(inbox).filePath(QStringLiteral("new.wav")));
    watcher.scheduleScan(added.id);
    scheduler.advance(FileTranscriptionFolderWatcher::debounceDelay);
    scheduler.advance(FileTranscriptionFolderWatcher::handOverDelay);
    EXPECT_EQ(watched, QStringList{QStringLiteral("new.wav")});
    const std::optional<QDateTime> scanned = f.stored().first().lastScanDate;
    EXPECT_NE(scanned, added.lastScanDate);
    EXPECT_EQ(handOvers, 1);

    // Each edit rewrites the stored list as it stands: the watcher's scan date stays.
    f.model->setFolderMode(added.id.toString(), QString());
    EXPECT_FALSE(f.stored().first().modeId.has_value());
    EXPECT_EQ(f.model->folders().first().toMap().value("modeName").toString(), QStringLiteral("Default"));
    EXPECT_EQ(f.stored().first().lastScanDate, scanned);
    EXPECT_EQ(handOvers, 2);

    f.model->setFolderEnabled(added.id.toString(), false);
    EXPECT_FALSE(f.stored().first().isEnabled);
    EXPECT_EQ(f.stored().first().lastScanDate, scanned);
    EXPECT_EQ(handOvers, 3);
    EXPECT_FALSE(watcher.isMonitoring(added.id));

    f.model->setFolderEnabled(added.id.toString(), true);
    EXPECT_TRUE(watcher.isMonitoring(added.id));
    f.model->removeFolder(added.id.toString());
    EXPECT_TRUE(f.stored().isEmpty());
    EXPECT_EQ(watcher.monitorCount(), 0);
    EXPECT_EQ(handOvers, 5);
}
