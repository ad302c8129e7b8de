/*
 * Checks the defaults stores, above all the one kept in a JSON file: what it writes, what it reads
 * back, and what it does with files it cannot understand or open. Most tests write through one
 * store and then look again through a fresh instance or at the raw file, so a value held only in
 * memory cannot pass. Others let several instances or processes use one path. Each test that
 * touches the disk uses its own temporary folder, while the list of captured critical messages is
 * shared by the process and has to be cleared before use.
 */
#include "settings/defaults/UserDefaults.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/PropertyList.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace orvix;
using orvix::test::TempDir;

namespace {

// Holds values of each kind the store is expected to keep, picked so that a lossy encoding shows.
// 3.0 must not come back as an integer, the date carries 125 milliseconds, and the bytes include a
// NUL, which is why their length is given explicitly. Each call builds an equal map, so one can be
// written and another compared.
QVariantMap sampleValues()
{
    return {
        {"text", QStringLiteral("héllo")},
        {"integer", QVariant::fromValue(qint64(4611686018427387905))}, // 2^62 + 1: beyond a double
        {"real", 2.5},
        {"wholeReal", 3.0},
        {"flag", true},
        {"date", QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0, 125), QTimeZone::utc())},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"list", QVariantList{QStringLiteral("a"), QVariant::fromValue(qint64(1)), false}},
        {"dict", QVariantMap{{"k", QStringLiteral("v")}, {"n", 1.5}}},
    };
}

// Takes from this thread the powers that let root read and write any file whatever its permissions, so that a file
// of mode 000 cannot be read here as it cannot by its user; gives them back when it goes. A process without them
// loses nothing.
class WithoutPermissionOverride {
public:
    // If the capabilities cannot be read or lowered, m_lowered stays false and the destructor
    // leaves them alone. Construction does not report this, so a test has to check for itself that
    // the file really is unreadable.
    WithoutPermissionOverride()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 of the interface splits the 64 capability bits over two 32-bit words, hence
        // the array of two. Both bits cleared below lie in the first word.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // Only the effective set is lowered. The permitted set keeps both bits, and that is what
        // lets the destructor raise them again.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_lowered)
            syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would put the saved capabilities back a second time, possibly while the first object
    // still needs them lowered.
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    // A pid of 0 means the calling thread, so the object must be destroyed on the thread that made
    // it.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

// A Qt message handler is a plain function pointer and cannot capture anything, so the lines it
// collects live in this static list.
QStringList& defaultsCriticals()
{
    static QStringList lines;
    return lines;
}

// Messages of other levels are dropped while this handler is installed, as it does not pass them
// on to the previous one.
void collectDefaultsCriticals(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg)
        defaultsCriticals().append(message);
}

} // namespace

TEST(FileUserDefaults, valuesKeepTheirKindAcrossReopening)
{
    TempDir dir;
    const QString path = dir.filePath("config/orvix/store.json");
    {
        // The first store is destroyed at the end of this block, before the second one opens the
        // path.
        FileUserDefaults store(path);
        // begin() and end() must come from the same map, so the result is held in a variable
        // instead of calling sampleValues() twice.
        const QVariantMap values = sampleValues();
        for (auto it = values.begin(); it != values.end(); ++it)
            store.setObject(it.key(), it.value());
    }
    FileUserDefaults reopened(path); // as a new process would
    const QVariantMap values = sampleValues();
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant read = reopened.object(it.key());
        // The type is compared as well as the value because QVariant's equality converts between
        // numbers: 3.0 equals an integer 3, so the next line alone would miss a changed kind.
        EXPECT_EQ(read.typeId(), it.value().typeId()) << qPrintable(it.key());
        EXPECT_EQ(read, it.value()) << qPrintable(it.key());
    }
    // A trip through a double would round this to 4611686018427387904, one less.
    EXPECT_EQ(reopened.integer("integer"), 4611686018427387905);
}

TEST(FileUserDefaults, storeIsPrivateToTheUser)
{
    TempDir dir;
    const QString path = dir.filePath("orvix/store.json");
    // The folder and file exist before the store does, so the test covers tightening what is
    // already there and not just creating it privately.
    QDir().mkpath(dir.filePath("orvix"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(R"({"format":"orvix-defaults","version":1,"values":{}})");
    old.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    FileUserDefaults store(path);
    store.setObject("orvix_clipboardTextContext", QStringLiteral("secret"));
    // The mask keeps the owner, group and other bits. It leaves out 0x0700, Qt's bits for the
    // current user, which would repeat the owner's here and spoil the comparison.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner)
        << "an existing world-readable file is made private on the next write";
    EXPECT_EQ(
        QFile::permissions(dir.filePath("orvix")) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(FileUserDefaults, registeredDefaultsAreSeenButNeverWritten)
{
    TempDir dir;
    const QString path = dir.filePath("store.json");
    {
        FileUserDefaults store(path);
        store.registerDefaults({{"volume", 0.5}});
        EXPECT_EQ(store.object("volume"), QVariant(0.5));
        EXPECT_TRUE(store.hasObject("volume"));
        // persistentObject() looks only at stored values, so a registered default does not show
        // through it.
        EXPECT_FALSE(store.persistentObject("volume").isValid());
        store.setObject("volume", 0.8);
        EXPECT_EQ(store.object("volume"), QVariant(0.8));
        store.removeObject("volume");
        EXPECT_EQ(store.object("volume"), QVariant(0.5)) << "removing a value uncovers the registered default";
        store.setObject("other", 1);
    }
    FileUserDefaults reopened(path);
    // Registration belongs to the store instance. The reopened store never registered anything,
    // and the file must hold no trace of the default.
    EXPECT_FALSE(reopened.hasObject("volume"));
    EXPECT_EQ(reopened.object("other"), QVariant::fromValue(qint64(1)));
}

TEST(FileUserDefaults, notifiesChangedKeysOnly)
{
    TempDir dir;
    FileUserDefaults store(dir.filePath("store.json"));
    QSignalSpy spy(&store, &UserDefaults::valueChanged);
    store.setObject("a", QStringLiteral("x"));
    store.setObject("a", QStringLiteral("x")); // unchanged: no notification
    store.setObject("b", 1);
    // Removing a stored key notifies, while removing one that was never there does not. With the
    // repeated write also silent, five calls give three notifications: a, b, a.
    store.removeObject("a");
    store.removeObject("missing");
    QStringList keys;
    for (const auto& args : spy)
        keys.append(args.at(0).toString());
    EXPECT_EQ(keys, (QStringList{"a", "b", "a"}));
}

TEST(FileUserDefaults, seesAndNotifiesWritesOfAnotherInstance)
{
    TempDir dir;
    const QString path = dir.filePath("store.json");
    FileUserDefaults companion(path);
    FileUserDefaults app(path);
    // One read before the companion writes means that the value seen below has to reach app after
    // its first look at the path.
    app.object("warm-up");
    QSignalSpy spy(&app, &UserDefaults::valueChanged);
    companion.setObject("orvix_dictationState", QStringLiteral("recording"));
    // The change arrives through the file and not through a direct call, so the test waits for it
    // instead of expecting it at once.
    EXPECT_TRUE(orvix::test::waitUntil([&] { return !spy.isEmpty(); }));
    EXPECT_EQ(spy.first().at(0).toString(), QStringLiteral("orvix_dictationState"));
    EXPECT_EQ(app.string("orvix_dictationState"), QStringLiteral("recording"));
}

TEST(FileUserDefaults, unreadableFileIsKeptAsideAndReadsEmpty)
{
    TempDir dir;
    const QString path = dir.filePath("store.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{ not json");
    file.close();
    FileUserDefaults store(path);
    // Broken JSON is no error for the caller: the store simply reads as empty and still accepts
    // writes.
    EXPECT_FALSE(store.hasObject("anything"));
    store.setObject("a", true);
    EXPECT_TRUE(QFile::exists(path + ".unreadable"));
    EXPECT_EQ(FileUserDefaults(path).object("a"), QVariant(true));
}

TEST(FileUserDefaults, aFileThatCannotBeReadIsNeverReplacedAndIsReadOnceItCanBe)
{
    TempDir dir;
    const QString path = dir.filePath("group.com.brentavox.orvix.json");
    // The temporary store is gone at the end of this statement, so the file is complete before its
    // bytes are taken for later comparison.
    FileUserDefaults(path).setObject("kept", QStringLiteral("the user's"));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    // Empty permissions are mode 000, which shuts out even the owner.
    ASSERT_TRUE(QFile::setPermissions(path, {}));

    defaultsCriticals().clear();
    {
        // Declared before the store so that it outlives it: the capabilities stay lowered until
        // the store has been destroyed.
        const WithoutPermissionOverride unprivileged;
        QFile probe(path);
        ASSERT_FALSE(probe.open(QIODevice::ReadOnly)) << "the file must be unreadable for this test to mean anything";

        // The handler covers only the work of this store. The previous one must be put back, or
        // messages of later tests would end up in the list too.
        const QtMessageHandler previous = qInstallMessageHandler(collectDefaultsCriticals);
        FileUserDefaults store(path);
        EXPECT_FALSE(store.hasObject("kept"));
        store.setObject("added", true);
        // This key reads as absent at the moment, yet writing it must not replace the value the
        // store could not see.
        store.setObject("kept", QStringLiteral("overwritten"));
        qInstallMessageHandler(previous);
    }
    // Both writes were refused, and said so; the file is as it was.
    const QStringList criticals = defaultsCriticals();
    // One line must hold both the refusal and the key, so an unrelated critical message cannot
    // satisfy the check.
    EXPECT_TRUE(std::any_of(criticals.begin(), criticals.end(), [](const QString& line) {
        return line.contains("not saving") && line.contains("added");
    })) << criticals.join(u'\n').toStdString();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), before);
    original.close();
    EXPECT_FALSE(QFile::exists(path + ".unreadable")) << "nothing was read, so nothing is set aside";

    // Readable again (a change of permissions alone), the same store sees the user's settings and writes beside them.
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    {
        const WithoutPermissionOverride unprivileged;
        FileUserDefaults store(path);
        EXPECT_FALSE(store.hasObject("kept"));
        // Changing the mode takes ownership of the file, not the capabilities dropped above, so it
        // works inside this block. The contents stay the same, so the store has to notice
        // readability alone.
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        EXPECT_EQ(store.string("kept"), QStringLiteral("the user's"));
        store.setObject("added", true);
    }
    FileUserDefaults reopened(path);
    EXPECT_EQ(reopened.string("kept"), QStringLiteral("the user's"));
    EXPECT_EQ(reopened.object("added"), QVariant(true));
}

TEST(FileUserDefaults, aFileOverTheSizeLimitIsRefusedUnreadAndLeftOnDisk)
{
    TempDir dir;
    const QString path = dir.filePath("store.json");
    // A valid store padded past the limit with spaces, which JSON allows.
    QByteArray oversized = R"({"format":"orvix-defaults","version":1,"values":{"a":{"bool":true}}})";
    // Adding limit - size + 1 spaces makes the total exactly one byte more than the limit, the
    // smallest file that must be refused.
    oversized += QByteArray(FileUserDefaults::maximumFileSize - oversized.size() + 1, ' ');
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(oversized);
    file.close();

    EXPECT_FALSE(FileUserDefaults::decode(oversized).has_value());
    // The same text without its padding decodes, which shows that the size alone caused the
    // refusal above.
    EXPECT_TRUE(FileUserDefaults::decode(oversized.trimmed()).has_value());
    {
        FileUserDefaults store(path);
        EXPECT_FALSE(store.hasObject("a"));
        EXPECT_EQ(QFileInfo(path).size(), oversized.size()); // reading changes nothing on disk
        store.setObject("b", true);
    }
    // The write replaced the store; what was there is kept aside as it was.
    QFile aside(path + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), oversized);
    EXPECT_EQ(FileUserDefaults(path).object("b"), QVariant(true));
}

TEST(FileUserDefaults, anIntegerBeyond64BitsReadsAsUnreadableNotWrappedAround)
{
    // The file the fuzzer found: converting such a number to a 64-bit integer was undefined behaviour.
    QFile fixture(QStringLiteral(ORVIX_MODELS_FIXTURES "/settings-integer-beyond-64-bits.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // One bad number does not spoil the file. Decoding succeeds as a whole, and the entry is
    // listed under unreadableEntries instead of values.
    const auto contents = FileUserDefaults::decode(fixture.readAll());
    ASSERT_TRUE(contents.has_value());
    EXPECT_FALSE(contents->values.contains("orvix_dictationState"));
    EXPECT_TRUE(contents->unreadableEntries.contains("orvix_dictationState"));

    // The cases sit around the ends of the qint64 range. -9223372036854775808 is the lowest value
    // and is accepted, while 9223372036854775808 is one past the highest and gives an invalid
    // QVariant. A fraction is no reason to refuse: 2.5 is cut to 2.
    struct Case {
        const char* tagged;
        QVariant expected;
    };
    const Case cases[] = {
        {R"({"integer": 9200000000000000000})", QVariant::fromValue(qint64(9200000000000000000))},
        {R"({"integer": -9223372036854775808})", QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {R"({"integer": 9223372036854775808})", QVariant()},
        {R"({"integer": -1e300})", QVariant()},
        {R"({"integer": 2.5})", QVariant::fromValue(qint64(2))},
    };
    for (const Case& c : cases) {
        const QJsonValue json = QJsonDocument::fromJson(c.tagged).object();
        EXPECT_EQ(plist::fromTaggedJson(json), c.expected) << c.tagged;
    }
}

TEST(FileUserDefaults, entriesItCannotReadSurviveWritesOfOtherKeys)
{
    TempDir dir;
    const QString path = dir.filePath("store.json");
    // The entries fail in different ways: a tag the store does not know, text that is not base64,
    // a known array with one unknown element, and a known tag holding the wrong type. This object
    // stays unchanged as the reference for later comparisons.
    const QJsonObject unreadable{
        {"futureKind", QJsonObject{{"colour", QJsonObject{{"r", 1}, {"g", 0.5}}}}},
        {"badData", QJsonObject{{"data", "not*base64!"}}},
        {"arrayWithOneUnknown",
            QJsonObject{{"array", QJsonArray{QJsonObject{{"integer", 1}}, QJsonObject{{"uuid", "x"}}}}}},
        {"replacedLater", QJsonObject{{"set", QJsonArray{1, 2}}}},
        {"removedLater", QJsonObject{{"bool", "yes"}}},
    };
    QJsonObject values = unreadable;
    values.insert("known", QJsonObject{{"string", "kept"}});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"format", "orvix-defaults"}, {"version", 1}, {"values", values}}).toJson());
    file.close();
    // Reads the file directly, because the store reports these entries as absent and could not
    // show whether they are still on disk.
    const auto storedValues = [&] {
        QFile stored(path);
        EXPECT_TRUE(stored.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(stored.readAll()).object().value("values").toObject();
    };
    // Compares the entries as compact JSON text, so a change in any nested value shows, while the
    // layout of the file does not matter.
    const auto expectKept = [&](const QStringList& keys) {
        const QJsonObject stored = storedValues();
        for (const QString& key : keys)
            EXPECT_EQ(QJsonDocument(stored.value(key).toObject()).toJson(QJsonDocument::Compact),
                QJsonDocument(unreadable.value(key).toObject()).toJson(QJsonDocument::Compact))
                << qPrintable(key);
    };

    FileUserDefaults store(path);
    EXPECT_EQ(store.string("known"), QStringLiteral("kept"));
    EXPECT_FALSE(store.hasObject("futureKind")) << "an entry it cannot read reads as absent";
    store.setObject("other", 5);
    expectKept(unreadable.keys());
    EXPECT_EQ(storedValues().value("known").toObject(), (QJsonObject{{"string", "kept"}}));
    EXPECT_FALSE(QFile::exists(path + ".unreadable")) << "only a wholly unreadable file is copied aside";

    // Another instance (a later launch) writing to the same file keeps them too.
    FileUserDefaults(path).setObject("other", 6);
    expectKept(unreadable.keys());

    // Writing the key itself replaces its entry; removing it removes the entry.
    store.setObject("replacedLater", QStringLiteral("new"));
    // Removal has to work although the store reads this key as absent, so it cannot stop at
    // finding no readable value.
    store.removeObject("removedLater");
    const QJsonObject after = storedValues();
    EXPECT_EQ(after.value("replacedLater").toObject(), (QJsonObject{{"string", "new"}}));
    EXPECT_FALSE(after.contains("removedLater"));
    expectKept({"futureKind", "badData", "arrayWithOneUnknown"});
    EXPECT_EQ(FileUserDefaults(path).integer("other"), 6);
}

// Child process body for the test below; runs only when asked for.
TEST(FileUserDefaultsWorker, DISABLED_increment)
{
    const QString path = qEnvironmentVariable("ORVIX_DEFAULTS_WORKER_FILE");
    // Without the variable there is no file to work on, so a run by hand stops here.
    ASSERT_FALSE(path.isEmpty());
    FileUserDefaults store(path);
    for (int i = 0; i < 25; ++i) {
        // The read and the write share one transaction. As two separate calls, two processes could
        // both read 7 and both write 8, losing an increment.
        store.transaction([](DefaultsAccess& d) { d.setObject("counter", d.integer("counter") + 1); });
    }
}

TEST(FileUserDefaults, concurrentProcessesLoseNoIncrement)
{
    TempDir dir;
    const QString path = dir.filePath("store.json");
    QList<QProcess*> workers;
    for (int i = 0; i < 4; ++i) {
        // Each worker is this same test binary, filtered down to the disabled test. All of them
        // are started before any is waited for, so that their writes can overlap.
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVIX_DEFAULTS_WORKER_FILE", path);
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
            {"--gtest_filter=FileUserDefaultsWorker.DISABLED_increment", "--gtest_also_run_disabled_tests"});
        workers.append(p);
    }
    for (QProcess* p : workers) {
        EXPECT_TRUE(p->waitForFinished(60000));
        // A failed assertion in the child makes its exit code nonzero, and its output is then
        // shown here.
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardOutput().toStdString();
        delete p;
    }
    // Four workers with 25 increments each make 100; any lost update leaves the counter lower.
    EXPECT_EQ(FileUserDefaults(path).integer("counter"), 100);
}

TEST(UserDefaults, typedReadsConvertLikeTheCompanions)
{
    InMemoryUserDefaults d;
    d.setObject("int", 42);
    d.setObject("real", 2.75);
    // The spaces around the number are ignored. Read as an integer, it is cut to 12 and not
    // rounded.
    d.setObject("numText", QStringLiteral(" 12.5 "));
    d.setObject("text", QStringLiteral("abc"));
    d.setObject("yes", QStringLiteral("YES"));
    d.setObject("flag", true);
    d.setObject("date", QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()));

    EXPECT_EQ(d.string("int"), QStringLiteral("42"));
    EXPECT_EQ(d.string("real"), QStringLiteral("2.75"));
    // A date has no string form, so the result is empty, just as for a missing key.
    EXPECT_EQ(d.string("date"), std::nullopt);
    EXPECT_EQ(d.string("missing"), std::nullopt);
    EXPECT_EQ(d.integer("real"), 2);
    EXPECT_EQ(d.integer("numText"), 12);
    // Text that is no number reads as 0, so a caller cannot tell it from a stored 0.
    EXPECT_EQ(d.integer("text"), 0);
    EXPECT_DOUBLE_EQ(d.real("numText"), 12.5);
    EXPECT_DOUBLE_EQ(d.real("text"), 0.0);
    // The word YES and a nonzero number both read as true, while other text such as "abc" reads as
    // false.
    EXPECT_TRUE(d.boolean("yes"));
    EXPECT_TRUE(d.boolean("int"));
    EXPECT_FALSE(d.boolean("text"));
    EXPECT_TRUE(d.date("date").has_value());
    EXPECT_FALSE(d.date("text").has_value());
}

TEST(UserDefaults, nonPropertyListValuesAreNotStored)
{
    InMemoryUserDefaults d;
    // A QUrl is not a property list kind, so the write is dropped without an exception and the key
    // stays absent.
    d.setObject("url", QUrl("https://example.com"));
    EXPECT_FALSE(d.hasObject("url"));
}

TEST(UserDefaults, sharedFallsBackToStandardStoreWithOneWarning)
{
    TempDir dir;
    QStringList warnings;
    auto warn = [&](const QString& line) { warnings.append(line); };

    auto group = UserDefaults::openShared(dir.path(), warn);
    EXPECT_TRUE(warnings.isEmpty());
    // The cast is unchecked and relies on openShared() returning a file store here.
    EXPECT_EQ(
        static_cast<FileUserDefaults&>(*group).filePath(), QDir(dir.path()).filePath("group.com.brentavox.orvix.json"));

    TempDir blocked;
    QDir().mkpath(blocked.filePath("group.com.brentavox.orvix.json")); // a folder where the file should be
    auto fallback = UserDefaults::openShared(blocked.path(), warn);
    // An ASSERT, because the next check indexes the list and must not run if it is empty.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0],
        QStringLiteral("⚠️ Warning: Could not access app group 'group.com.brentavox.orvix', falling "
                       "back to standard UserDefaults. This is expected in Xcode Previews."));
    fallback->setObject("k", 1);
    // The fallback store writes to a different file name in the same folder, and opening that file
    // directly shows that the value really landed there.
    EXPECT_EQ(FileUserDefaults(blocked.filePath("com.brentavox.orvix.json")).integer("k"), 1);
}
