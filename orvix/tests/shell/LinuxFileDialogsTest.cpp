// The save-file and choose-folder questions of the Linux platform: the desktop portal's file chooser (a stand-in
// portal the test serves on the session bus, since no portal with a file chooser answers headlessly) and Qt's
// own dialog, shown for real. They are tested here rather than beside the platform layers because Qt's dialog
// needs the QApplication this binary runs in.
#include "PortalFileDialogs.h"
#include "PortalRequest.h"
#include "QtFileDialogs.h"

#include "AwaitWithin.h"
#include "ScopedEnvironment.h"
#include "StandInFilePortal.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::awaitWithin;
using orvix::test::waitUntil;

namespace {

// The `filters` option as the portal's side decodes it.
QList<PortalFileFilter> portalFilters(const QVariantMap& options)
{
    QList<PortalFileFilter> filters;
    const QVariant value = options.value(QStringLiteral("filters"));
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> filters;
    return filters;
}

// The Qt dialog of a question, once it shows.
QFileDialog* shownFileDialog()
{
    QFileDialog* shown = nullptr;
    waitUntil([&shown] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QtFileDialogs::dialogName() && widget->isVisible())
                shown = qobject_cast<QFileDialog*>(widget);
        }
        return shown != nullptr;
    });
    return shown;
}

QString canonicalFolder(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

TEST(PortalFileDialogs, AsksThePortalsFileChooserAndTakesItsAnswerWithoutBlocking)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    test::StandInFilePortal portal;
    ASSERT_TRUE(portal.isServing());
    FakeFileDialogs fallback;
    PortalFileDialogs dialogs(fallback, QDBusConnection::sessionBus(), portal.serviceName());

    QCoro::Task<std::optional<QString>> folder
        = dialogs.chooseFolder({.title = QStringLiteral("Select Transcription Storage Folder"),
            .folder = QStringLiteral("/srv/notes"),
            .parentWindow = 0x2a});
    // The question stands while this thread goes on running its event loop.
    ASSERT_TRUE(waitUntil([&] { return portal.questions.size() == 1; }));
    const test::StandInFilePortal::Question& asked = portal.questions.at(0);
    EXPECT_EQ(asked.method, QStringLiteral("OpenFile"));
    EXPECT_EQ(asked.title, QStringLiteral("Select Transcription Storage Folder"));
    EXPECT_EQ(asked.parentWindow, QStringLiteral("x11:2a"));
    EXPECT_EQ(asked.options.value(QStringLiteral("directory")), QVariant(true));
    EXPECT_EQ(asked.options.value(QStringLiteral("multiple")), QVariant(false));
    EXPECT_EQ(asked.options.value(QStringLiteral("current_folder")).toByteArray(), QByteArray("/srv/notes\0", 11));
    portal.answer(0, 0, {QStringLiteral("file:///srv/notes/Meeting%20notes")});
    EXPECT_EQ(awaitWithin(std::move(folder)), QStringLiteral("/srv/notes/Meeting notes"));

    QCoro::Task<std::optional<QString>> file = dialogs.saveFile({.title = QStringLiteral("Export Transcript"),
        .suggestedName = QStringLiteral("Standup.srt"),
        .folder = QStringLiteral("/srv/notes")});
    ASSERT_TRUE(waitUntil([&] { return portal.questions.size() == 2; }));
    EXPECT_EQ(portal.questions.at(1).method, QStringLiteral("SaveFile"));
    EXPECT_EQ(portal.questions.at(1).parentWindow, QString());
    EXPECT_EQ(portal.questions.at(1).options.value(QStringLiteral("current_name")), QVariant("Standup.srt"));
    EXPECT_TRUE(portalFilters(portal.questions.at(1).options).isEmpty()) << "any file";
    portal.answer(1, 0, {QStringLiteral("file:///srv/notes/Standup.srt")});
    EXPECT_EQ(awaitWithin(std::move(file)), QStringLiteral("/srv/notes/Standup.srt"));

    // Cancelled, ended some other way, or answered with something that is no local file: no path, and no
    // second dialog.
    const struct {
        uint code;
        QStringList uris;
    } unanswered[] = {{1, {}}, {2, {}}, {0, {QStringLiteral("https://example.org/notes.srt")}}, {0, {}}};
    for (const auto& c : unanswered) {
        SCOPED_TRACE(c.code);
        QCoro::Task<std::optional<QString>> cancelled = dialogs.saveFile({.title = QStringLiteral("Export")});
        const int index = int(portal.questions.size());
        ASSERT_TRUE(waitUntil([&] { return portal.questions.size() == index + 1; }));
        portal.answer(index, c.code, c.uris);
        EXPECT_EQ(awaitWithin(std::move(cancelled)), std::nullopt);
    }
    EXPECT_TRUE(fallback.saveRequests.isEmpty());
    EXPECT_TRUE(fallback.folderRequests.isEmpty());
}

TEST(PortalFileDialogs, ChoosesSeveralFilesAndLeavesOutWhatIsNoLocalFile)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs a session bus";
    test::StandInFilePortal portal;
    ASSERT_TRUE(portal.isServing());
    FakeFileDialogs fallback;
    PortalFileDialogs dialogs(fallback, QDBusConnection::sessionBus(), portal.serviceName());
    QCoro::Task<QStringList> files = dialogs.chooseFiles({.title = QStringLiteral("Transcribe Files"),
        .nameFilter = QStringLiteral("Audio or video (*.wav *.mp3)"),
        .folder = QStringLiteral("/srv/audio")});
    ASSERT_TRUE(waitUntil([&] { return portal.questions.size() == 1; }));
    EXPECT_EQ(portal.questions.at(0).method, QStringLiteral("OpenFile"));
    EXPECT_EQ(portal.questions.at(0).options.value(QStringLiteral("multiple")), QVariant(true));
    EXPECT_EQ(portal.questions.at(0).options.value(QStringLiteral("current_folder")).toByteArray(),
        QByteArray("/srv/audio\0", 11));
    // The filters as the portal reads them, a(sa(us)): globs are kind 0.
    const QList<PortalFileFilter> audioOnly{
        {QStringLiteral("Audio or video"), {{0, QStringLiteral("*.wav")}, {0, QStringLiteral("*.mp3")}}}};
    EXPECT_EQ(portalFilters(portal.questions.at(0).options), audioOnly);
    portal.answer(0, 0,
        {QStringLiteral("file:///srv/audio/a.wav"), QStringLiteral("https://example.org/b.wav"),
            QStringLiteral("file:///srv/audio/c%20d.mp3")});
    EXPECT_EQ(awaitWithin(std::move(files)),
        (QStringList{QStringLiteral("/srv/audio/a.wav"), QStringLiteral("/srv/audio/c d.mp3")}));
    QCoro::Task<QStringList> cancelled = dialogs.chooseFiles({});
    ASSERT_TRUE(waitUntil([&] { return portal.questions.size() == 2; }));
    portal.answer(1, 1);
    EXPECT_TRUE(awaitWithin(std::move(cancelled)).isEmpty());
    EXPECT_TRUE(fallback.filesRequests.isEmpty());
}

TEST(PortalFileDialogs, AsksTheFallbackWhereNoPortalAnswers)
{
    FakeFileDialogs fallback;
    fallback.folder = QStringLiteral("/srv/notes");
    fallback.savePath = QStringLiteral("/srv/notes/Standup.srt");
    const FileDialogs::SaveFileRequest save{.title = QStringLiteral("Export Transcript"),
        .suggestedName = QStringLiteral("Standup.srt"),
        .folder = QStringLiteral("/srv")};
    const FileDialogs::ChooseFolderRequest choose{.title = QStringLiteral("Select Folder")};

    // A portal nobody serves on the bus, and no bus at all.
    const QDBusConnection buses[]
        = {QDBusConnection::sessionBus(), QDBusConnection(QStringLiteral("orvix-no-portal-bus"))};
    for (const QDBusConnection& bus : buses) {
        SCOPED_TRACE(bus.name().toStdString());
        fallback.saveRequests.clear();
        fallback.folderRequests.clear();
        PortalFileDialogs dialogs(fallback, bus,
            QStringLiteral("com.brentavox.orvix.Test.NoPortal") + QUuid::createUuid().toString(QUuid::Id128));
        EXPECT_EQ(awaitWithin(dialogs.saveFile(save)), fallback.savePath);
        EXPECT_EQ(awaitWithin(dialogs.chooseFolder(choose)), fallback.folder);
        EXPECT_EQ(fallback.saveRequests, QList{save});
        EXPECT_EQ(fallback.folderRequests, QList{choose});
    }
}

TEST(QtFileDialogs, AsksWithQtsOwnDialogWhereNoPortalAnswers)
{
    test::TempDir home;
    const QString notes = home.filePath(QStringLiteral("notes"));
    const QString archive = home.filePath(QStringLiteral("archive"));
    ASSERT_TRUE(QDir().mkpath(notes) && QDir().mkpath(archive));
    QtFileDialogs qtDialogs;
    PortalFileDialogs dialogs(qtDialogs, QDBusConnection::sessionBus(),
        QStringLiteral("com.brentavox.orvix.Test.NoPortal") + QUuid::createUuid().toString(QUuid::Id128));

    // The folder shown first is the one asked for; the user moves on to another and takes it.
    QCoro::Task<std::optional<QString>> folder
        = dialogs.chooseFolder({.title = QStringLiteral("Select Folder"), .folder = notes});
    QFileDialog* shown = shownFileDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Select Folder"));
    EXPECT_EQ(canonicalFolder(shown->directory().absolutePath()), canonicalFolder(notes));
    shown->setDirectory(archive);
    static_cast<QDialog*>(shown)->accept(); // the dialog's own accept(), as its button calls it
    const std::optional<QString> chosen = awaitWithin(std::move(folder));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(canonicalFolder(*chosen), canonicalFolder(archive));

    // The name offered in the folder offered, taken as it is.
    QCoro::Task<std::optional<QString>> file = qtDialogs.saveFile({.title = QStringLiteral("Export Transcript"),
        .suggestedName = QStringLiteral("Standup.srt"),
        .folder = notes});
    shown = shownFileDialog();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptSave);
    static_cast<QDialog*>(shown)->accept(); // the dialog's own accept(), as its button calls it
    const std::optional<QString> saved = awaitWithin(std::move(file));
    ASSERT_TRUE(saved);
    EXPECT_EQ(canonicalFolder(QFileInfo(*saved).absolutePath()), canonicalFolder(notes));
    EXPECT_EQ(QFileInfo(*saved).fileName(), QStringLiteral("Standup.srt"));

    // Cancelled: no path.
    QCoro::Task<std::optional<QString>> cancelled = qtDialogs.chooseFolder({.title = QStringLiteral("Select Folder")});
    shown = shownFileDialog();
    ASSERT_NE(shown, nullptr);
    shown->reject();
    EXPECT_EQ(awaitWithin(std::move(cancelled)), std::nullopt);
}

TEST(PortalFileDialogs, NameFiltersBecomeThePortalsFilters)
{
    using Pattern = PortalFilePattern;
    const struct {
        const char* nameFilter;
        QList<PortalFileFilter> filters;
    } cases[] = {
        {"", {}},
        {"Markdown (*.md)", {{QStringLiteral("Markdown"), {Pattern{0, QStringLiteral("*.md")}}}}},
        {"Audio (*.wav *.mp3);;Subtitles (*.srt)",
            {{QStringLiteral("Audio"), {Pattern{0, QStringLiteral("*.wav")}, Pattern{0, QStringLiteral("*.mp3")}}},
                {QStringLiteral("Subtitles"), {Pattern{0, QStringLiteral("*.srt")}}}}},
        // A name with parentheses of its own keeps them; a bare pattern names itself.
        {"Text (plain) (*.txt)", {{QStringLiteral("Text (plain)"), {Pattern{0, QStringLiteral("*.txt")}}}}},
        {"*.srt", {{QStringLiteral("*.srt"), {Pattern{0, QStringLiteral("*.srt")}}}}},
        {"Nothing ()", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameFilter);
        EXPECT_EQ(PortalFileFilter::fromNameFilter(QString::fromUtf8(c.nameFilter)), c.filters);
    }
}

TEST(QtFileDialogs, FollowsTheDarkSchemeAndStartsInTheHomeRatherThanTheWorkingFolder)
{
    test::TempDir working;
    test::TempDir home;
    for (const char* folder : {"Documents", "Music", "Recordings"})
        ASSERT_TRUE(QDir(home.path()).mkpath(QLatin1String(folder)));
    test::ScopedEnvironment environment;
    environment.set("HOME", QFile::encodeName(home.path()));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    bool dark = true;
    QtFileDialogs qtDialogs([&dark] { return dark; });
    for (const bool scheme : {true, false}) {
        SCOPED_TRACE(scheme ? "dark" : "light");
        dark = scheme;
        QCoro::Task<std::optional<QString>> folder = qtDialogs.chooseFolder({.title = QStringLiteral("Select Folder")});
        QFileDialog* shown = shownFileDialog();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(canonicalFolder(shown->directory().absolutePath()), canonicalFolder(home.path()));
        EXPECT_NE(canonicalFolder(shown->directory().absolutePath()), canonicalFolder(working.path()));
        const int windowLightness = shown->palette().color(QPalette::Window).lightness();
        const int textLightness = shown->palette().color(QPalette::Text).lightness();
        if (scheme) {
            EXPECT_LT(windowLightness, 80);
            EXPECT_GT(textLightness, 180) << "light text on the dark background";
        } else {
            EXPECT_EQ(shown->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        }
        if (const QString screenshots = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !screenshots.isEmpty()) {
            for (const QSize size : {QSize(900, 560), QSize(1280, 800)}) {
                shown->resize(size);
                // The folder's listing is read in the background.
                const auto* files = shown->findChild<QFileSystemModel*>();
                EXPECT_TRUE(waitUntil([&] { return files && files->rowCount(files->index(home.path())) == 3; }));
                EXPECT_TRUE(shown->grab().save(QDir(screenshots)
                                                   .filePath(QStringLiteral("file-dialog-%1x%2-%3.png")
                                                                 .arg(size.width())
                                                                 .arg(size.height())
                                                                 .arg(scheme ? "dark" : "light"))));
            }
        }
        shown->reject();
        EXPECT_EQ(awaitWithin(std::move(folder)), std::nullopt);
    }
    QDir::setCurrent(previous);
}
