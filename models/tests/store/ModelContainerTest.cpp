/*
 * Opens store files through ModelContainer on real SQLite files in temporary folders, and checks
 * how names are quoted for SQL. The refusal test builds foreign files with raw SQL or plain bytes,
 * tries to open them and compares the bytes and the folder listing with a snapshot taken just
 * before. The acceptance test opens missing, empty and WAL-backed files, saves a note where needed
 * and reads it back through another container. The helpers touch files without going through the
 * store, so the checks do not lean on the code under test.
 */
#include "store/StoreTestRecords.h"

#include "TestSupport.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace storetest;
using orvix::test::TempDir;

namespace {
QByteArray containerFileBytes(const QString& path)
{
    QFile f(path);
    // ASSERT_TRUE needs a void function, so a failed open is recorded here and the helper goes on
    // to return an empty array.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeContainerFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed assertion leaves this helper but not the calling test. WriteOnly truncates, so
    // empty bytes give a file of length zero.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList storedNoteTitles(ModelContainer& container)
{
    QStringList list;
    for (const auto& note : container.mainContext().fetch<Note>())
        list << note->title();
    return list;
}

// Joins the names with spaces, so one comparison shows stray files too: a leftover log would give
// "notes.store notes.store-wal".
std::string containerFolderFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).join(u' ').toStdString();
}

// The connection closes on return. As the last one on a WAL database it folds the log into the
// main file and removes -wal and -shm, which the refusal test needs when it expects a single file.
void runSql(const QString& path, const char* sql)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}
} // namespace

// Opening switches a store to WAL and creates its tables; a file that is not
// this store's must be refused before any of that, and keep every byte.
TEST(ModelContainer, FilesOfAnotherKindAreRefusedAndLeftByteForByte)
{
    const struct {
        const char* what;
        std::function<void(const QString&)> write;
        // Part of the error text that tells this refusal from the others.
        const char* reason;
    } cases[] = {
        {"another application's database",
            [](const QString& p) {
                runSql(p, "CREATE TABLE contacts (name TEXT, phone TEXT); INSERT INTO contacts VALUES ('Ada', '123');");
            },
            "holds no store version"},
        {"another application's database in WAL mode",
            [](const QString& p) {
                runSql(
                    p, "PRAGMA journal_mode=WAL; CREATE TABLE Note (title TEXT); INSERT INTO Note VALUES ('theirs');");
            },
            "holds no store version"},
        {"a database with a _metadata table of its own",
            [](const QString& p) {
                runSql(p,
                    "CREATE TABLE _metadata (key TEXT PRIMARY KEY, value TEXT);"
                    "INSERT INTO _metadata VALUES ('owner', 'someone else');");
            },
            "holds no store version"},
        {"a file that is not a database",
            [](const QString& p) { writeContainerFile(p, QByteArray("name,phone\nAda,123\n").repeated(300)); },
            "is not a database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString path = dir.filePath("notes.store");
        c.write(path);
        ASSERT_EQ(containerFolderFiles(dir.path()), "notes.store") << "written without side files";
        const QByteArray before = containerFileBytes(path);
        try {
            ModelContainer container(notesSchema(), ModelConfiguration::file(path));
            // Unlike FAIL, this does not return, so the byte comparison below and the remaining
            // cases still run.
            ADD_FAILURE() << "opening should fail";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind, StoreError::Kind::openFailed);
            const QString text = e.errorDescription();
            EXPECT_TRUE(text.contains(path) && text.contains(c.reason) && text.contains("left unchanged"))
                << text.toStdString();
        }
        EXPECT_EQ(containerFileBytes(path), before);
        EXPECT_EQ(containerFolderFiles(dir.path()), "notes.store") << "no -wal, -shm or journal";
    }
}

TEST(ModelContainer, MissingOrEmptyFilesBecomeStoresAndOwnStoresOpen)
{
    TempDir dir;
    // Characters that mean something in a URI stay part of the file name.
    ASSERT_TRUE(QDir(dir.path()).mkpath("odd ?#%&= name"));
    const QString folder = dir.filePath("odd ?#%&= name");
    // Three ways of holding nothing: no file, zero bytes, and a valid database without tables,
    // since setting user_version makes SQLite write its first page.
    const struct {
        const char* what;
        std::function<void(const QString&)> write;
    } cases[] = {
        {"no file yet", [](const QString&) {}},
        {"an empty file", [](const QString& p) { writeContainerFile(p, {}); }},
        {"an empty database", [](const QString& p) { runSql(p, "PRAGMA user_version = 3"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case name becomes the file name, as in "an empty file.store", so the cases share one
        // folder without meeting.
        const QString path = folder + "/" + c.what + ".store";
        c.write(path);
        {
            // This container ends with the block, so the title read below has to come from the
            // file.
            ModelContainer container(notesSchema(), ModelConfiguration::file(path));
            container.mainContext().insert(std::make_shared<Note>(QStringLiteral("first")));
            container.mainContext().save();
        }
        ModelContainer reopened(notesSchema(), ModelConfiguration::file(path));
        EXPECT_EQ(storedNoteTitles(reopened), QStringList{"first"});
    }

    // A store whose latest changes are still only in its -wal, as after a
    // crash: the check reads through the -wal rather than refusing the store.
    const QString live = folder + "/live.store";
    const QString copy = folder + "/copy.store";
    {
        ModelContainer container(notesSchema(), ModelConfiguration::file(live));
        container.mainContext().insert(std::make_shared<Note>(QStringLiteral("in the wal")));
        container.mainContext().save();
        // Both copies are made while the container is open, because closing the last connection
        // would move the log into the main file. SQLite looks for the log under the database's
        // name plus "-wal", so the copy's log is renamed to match.
        ASSERT_TRUE(QFile::copy(live, copy));
        ASSERT_TRUE(QFile::copy(live + "-wal", copy + "-wal"));
    }
    ModelContainer recovered(notesSchema(), ModelConfiguration::file(copy));
    EXPECT_EQ(storedNoteTitles(recovered), QStringList{"in the wal"});
}

// Names go into SQL text as they are: only plain ASCII identifiers are quoted, anything else is refused.
TEST(StoreDatabase, QuotesPlainIdentifiersAndRefusesEveryOtherName)
{
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {"Transcript", true},
        {"_hidden", true},
        {"a", true},
        {"z9_Z", true},
        {"", false},
        {"9lives", false},
        {"two words", false},
        {"dash-ed", false},
        {"quote\"d", false},
        {"semi;colon", false},
        {QString::fromUtf8("caf\xc3\xa9"), false},
        {QStringLiteral("x") + QChar(0), false},
        {"tail ", false},
        // A pattern's end of text also matches before a last line break.
        {"tail\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.plain) {
            // An accepted name comes back unchanged between double quotes: z9_Z gives "z9_Z". The
            // first character is a letter or underscore, and digits may follow.
            EXPECT_EQ(orvix::store::StoreDatabase::quoteIdentifier(c.name), u'"' + c.name + u'"');
        } else {
            EXPECT_THROW(orvix::store::StoreDatabase::quoteIdentifier(c.name), orvix::store::StoreError);
        }
    }
}
