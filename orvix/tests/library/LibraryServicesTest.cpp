/*
 * Checks how the library's saver recovers when the store refuses a write, and how the feedback
 * service gets its configuration. SQLite triggers make chosen statements fail while the rest of
 * the file stays usable. The fixture saves records first, then the application is built over the
 * same container, so both see the same records and pending changes. After a save the tests compare
 * the records in memory with the names read from the file over a second connection. The
 * environment is redirected before an application starts and restored after it has gone.
 */
#include "library/LibraryServices.h"

#include "FakePlatform.h"
#include "TestSupport.h"
#include "notifications/PanelNotificationManager.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include <tuple>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::TempDir;

namespace {

// Points the user's data and cache folders into a test's own folder while it lives: with a store file, the
// application keeps its search index beside the user's data.
class LibraryUserFolders {
public:
    explicit LibraryUserFolders(const TempDir& dir)
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            // Whether the variable was set is kept separately, because qgetenv gives an empty
            // array both for an unset variable and for one set to an empty value.
            m_previous.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, dir.filePath(QString::fromLatin1(name)).toUtf8());
        }
    }
    // A variable that was not set before is removed again rather than set to an empty value, so
    // later tests find the environment as it was.
    ~LibraryUserFolders()
    {
        for (const auto& [name, value, wasSet] : m_previous) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    // A copy would restore the same variables a second time, perhaps over a change made in
    // between.
    LibraryUserFolders(const LibraryUserFolders&) = delete;
    LibraryUserFolders& operator=(const LibraryUserFolders&) = delete;

private:
    // The names point to string literals, which live as long as the program, so storing the bare
    // pointers is enough.
    QList<std::tuple<const char*, QByteArray, bool>> m_previous;
};

// The application over a store file in which the test can make writes fail.
struct LibraryStoreFixture {
    // The order of the members counts: the folders need the directory, and open() reads path while
    // the container is being initialized. In reverse, the container closes before the environment
    // is restored and the directory goes.
    TempDir dir;
    LibraryUserFolders folders{dir};
    QString path = QDir(dir.path()).filePath("library.store");
    std::unique_ptr<store::ModelContainer> container = open();
    test::FakePlatform fakes;

    // Each call opens the same file through a new container that the caller owns. The fixture
    // keeps one for the application and opens others to check what was written.
    std::unique_ptr<store::ModelContainer> open() const
    {
        return std::make_unique<store::ModelContainer>(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(path));
    }
    // Puts the fixture's container into the fake platform, so that the application saves through
    // the same main context the test edits and inspects.
    Platform platform()
    {
        Platform platform = fakes.platform();
        platform.modelContainer = *container;
        return platform;
    }
    // Saves at once, so the record has a stored state that a failed edit can fall back to. Call it
    // before a trigger is added that would refuse the write.
    std::shared_ptr<Transcript> savedTranscript(const QString& name)
    {
        auto transcript = std::make_shared<Transcript>();
        transcript->setName(name);
        transcript->setText(name + QStringLiteral(" text"));
        container->mainContext().insert(transcript);
        container->mainContext().save();
        return transcript;
    }
    // The names in the file, read afresh over another connection.
    QStringList storedNames() const
    {
        // A second connection sees only what was written to the file, so edits that are still
        // pending in the fixture's context do not show up. The fetch asks for no order, hence the
        // sort.
        auto other = open();
        QStringList names;
        for (const auto& t : other->mainContext().fetch<Transcript>())
            names << t->name().value_or(QString());
        names.sort();
        return names;
    }
};

} // namespace

TEST(LibraryServicesTest, AFailedSaveUndoesThatEditAloneAndSaysSoOnTheErrorChannel)
{
    LibraryStoreFixture f;
    auto edited = f.savedTranscript(QStringLiteral("Standup"));
    auto elsewhere = f.savedTranscript(QStringLiteral("Retro"));
    OrvixApp app(f.platform());
    LibraryServices& library = app.library();
    QSignalSpy reported(&library.errors, &ErrorChannel::reported);

    // The file refuses this one name, as a full disk or a locked file would refuse the write.
    f.container->database()->execute(
        QStringLiteral("CREATE TRIGGER refuse_name BEFORE UPDATE ON Transcript WHEN "
                       "NEW.name = 'Weekly sync' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // Counts both directions: one call when the new name is set and one when the failed save puts
    // the old name back.
    int nameChanges = 0;
    edited->observationRegistrar().addObserver({Transcript::nameIndex}, [&](int) { ++nameChanges; });

    elsewhere->setName(QStringLiteral("Retro, edited")); // another screen's edit, not saved yet
    edited->setName(QStringLiteral("Weekly sync"));
    EXPECT_FALSE(library.saver.save(edited));

    EXPECT_EQ(edited->name(), "Standup") << "the edit is undone, not left looking saved";
    EXPECT_EQ(nameChanges, 2) << "the screen hears the old name come back";
    EXPECT_FALSE(f.container->mainContext().hasChanges(*edited));
    EXPECT_EQ(elsewhere->name(), "Retro, edited") << "the other screen's edit is untouched";
    EXPECT_TRUE(f.container->mainContext().hasChanges(*elsewhere));
    // Neither edit is in the file: "Weekly sync" was refused and "Retro, edited" was never part of
    // this save.
    EXPECT_EQ(f.storedNames(), (QStringList{"Retro", "Standup"}));

    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].toString(), RecordSaver::defaultFailureTitle());
    EXPECT_TRUE(reported[0][1].toString().contains("disk full")) << reported[0][1].toString().toStdString();
    // The one failure is seen twice, as a signal on the channel and as a panel. Both have to carry
    // the same title and message.
    const QList<PanelNotificationData> shown = app.panelNotifications().activeNotifications();
    ASSERT_EQ(shown.size(), 1) << "the channel shows it as a panel for now";
    EXPECT_EQ(shown[0].type, PanelNotificationType::error);
    EXPECT_EQ(shown[0].title, RecordSaver::defaultFailureTitle());
    EXPECT_EQ(shown[0].message, reported[0][1].toString());

    // A later save writes what it is given and nothing the failed one left behind.
    edited->setName(QStringLiteral("Planning"));
    EXPECT_TRUE(library.saver.save(edited));
    // The trigger refuses only 'Weekly sync', so "Planning" goes through. "Retro" keeps its old
    // name in the file because its edit is still pending.
    EXPECT_EQ(f.storedNames(), (QStringList{"Planning", "Retro"}));
    EXPECT_TRUE(f.container->mainContext().hasChanges(*elsewhere)) << "still that screen's to save";
    EXPECT_EQ(reported.size(), 1);
}

TEST(LibraryServicesTest, AFailedDeletionBringsTheRecordBackWithWhatItTookAlong)
{
    LibraryStoreFixture f;
    auto transcript = f.savedTranscript(QStringLiteral("Interview"));
    auto segment = std::make_shared<SpeakerSegment>();
    // This link is what makes the segment go along when the transcript is removed. It is saved
    // before the trigger exists, so both records are stored when the deletion starts.
    segment->setTranscript(transcript);
    f.container->mainContext().save();
    OrvixApp app(f.platform());
    f.container->database()->execute(QStringLiteral(
        "CREATE TRIGGER keep_transcripts BEFORE DELETE ON Transcript BEGIN SELECT RAISE(ABORT, 'read-only'); END"));

    f.container->mainContext().remove(transcript); // its segments go with it
    // The segment counts as deleted as soon as the transcript is removed, before any save. The
    // failed save therefore has two records to bring back, not one.
    ASSERT_TRUE(segment->isDeleted());
    EXPECT_FALSE(app.library().saver.save(transcript));

    EXPECT_FALSE(transcript->isDeleted());
    EXPECT_FALSE(segment->isDeleted());
    EXPECT_EQ(segment->transcript(), transcript);
    // Both ends of the relationship have to return: the segment names its transcript again, and
    // the transcript lists its segment.
    EXPECT_EQ(transcript->speakerSegments(), QList<std::shared_ptr<SpeakerSegment>>{segment});
    // No deletion is left pending either, so a later save of the context would not try it again.
    EXPECT_FALSE(f.container->mainContext().hasChanges());
    EXPECT_EQ(f.storedNames(), QStringList{"Interview"});
}

TEST(LibraryServicesTest, TheFeedbackServiceIsBuiltFromTheLaunchConfiguration)
{
    TempDir dir;
    LibraryUserFolders folders(dir);
    test::FakePlatform fakes;
    {
        // The inner scope ends the first application before the second is built from the same
        // fakes.
        OrvixApp app(fakes.platform());
        EXPECT_FALSE(app.library().feedback.isConfigured()) << "nothing built in";
    }
    OrvixApp::Configuration configuration;
    // The values go into an environment object of their own and not into the process's variables,
    // so there is nothing to restore afterwards.
    configuration.feedback = TelegramFeedbackService::Configuration::fromEnvironment([] {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ORVIX_FEEDBACK_BOT_TOKEN"), QStringLiteral("123:abc"));
        environment.insert(QStringLiteral("ORVIX_FEEDBACK_CHANNEL"), QStringLiteral("@orvix_feedback"));
        return environment;
    }());
    OrvixApp app(fakes.platform(), configuration);
    EXPECT_TRUE(app.library().feedback.isConfigured());
}
