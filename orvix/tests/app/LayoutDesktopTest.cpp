// The main window's layout in the real window: its place, size and maximised state come back at the next start
// (and a place off every screen falls back to a centred default), Home's recent activity lines up under its
// Modes heading when maximised, each Settings section opens at its top (also when chosen while the last one still
// glides), an open transcript's page keeps its date and the list strip's name whole at 1366x768, every tool of its
// toolbar inside the window and its title whole where there is room for it, and the page's sheets dim the window behind
// them, keep their buttons clear of their edges and tell unnamed speakers apart; a page left open while the user goes
// Home fits its window when Transcripts shows it again. Runs in a desktop session of its own,
// with a window manager for the maximised state (LayoutDesktopTest.InAPrivateDesktop).
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "PlayableRecording.h"
#include "QuickWindowWalk.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "providers/AIProvider.h"
#include "providers/APIKeyManager.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsWindowModel.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/MainWindowGeometry.h"
#include "windows/NavigationItem.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool layoutDesktopSkipped()
{
    return !orvix::test::inItsOwnDesktop("ORVIX_LAYOUT_DESKTOP");
}

std::string layoutRectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

double layoutSceneX(QQuickItem* item)
{
    return item->mapToScene(QPointF(0, 0)).x();
}

// The window in the light and the dark scheme, when ORVIX_SCREENSHOT_DIR asks for them.
void saveLayoutScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name, bool namedAfterWindow = false)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        QTest::qWait(150); // the next frames, symbols included: a picture only, nothing asserted on the time
        const QSize screen = namedAfterWindow ? window->size() : window->screen()->geometry().size();
        EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("layout-%1-%2x%3-%4.png")
                                                                        .arg(name)
                                                                        .arg(screen.width())
                                                                        .arg(screen.height())
                                                                        .arg(QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// One run of the application over fakes that outlive it, so that a second run reads what the first kept.
struct LayoutDesktopFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;

    ::testing::AssertionResult start(bool onboarded = true)
    {
        fakes.modelContainer.mainContext().save();
        app = std::make_unique<OrvixApp>(fakes.platform());
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, onboarded);
        app->start();
        if (!waitUntil([&] { return app->appState()->isMainWindowVisible(); }))
            return ::testing::AssertionFailure() << "the main window never showed";
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        if (!window || !waitUntil([&] { return window->isExposed(); }))
            return ::testing::AssertionFailure() << "the main window is not on the screen";
        return ::testing::AssertionSuccess();
    }

    // Once a frame is on the screen, and what the first one set going (a queued call, then a zero timer) has run: a
    // window kept maximised asks for the state again when its first frame is drawn, which undid a step taken before
    // it (on a loaded machine the frame came seconds after the window was exposed), as no user could be quick
    // enough to see.
    ::testing::AssertionResult drawn()
    {
        // Counted apart from this frame: a call queued before the disconnection may still come.
        const auto swapped = std::make_shared<int>(0);
        const QMetaObject::Connection counting
            = QObject::connect(window, &QQuickWindow::frameSwapped, window, [swapped] { ++*swapped; });
        window->update();
        const bool shown = waitUntil([&] { return *swapped > 0; });
        QObject::disconnect(counting);
        if (!shown)
            return ::testing::AssertionFailure() << "the main window never drew a frame";
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        return ::testing::AssertionSuccess();
    }

    void quit()
    {
        app.reset();
        window = nullptr;
        QCoreApplication::processEvents();
    }

    std::optional<MainWindowGeometry::Saved> kept() { return MainWindowGeometry(fakes.standardDefaults).saved(); }

    // A finished transcript in the library, from a day whose date is long: Wednesday in September.
    std::shared_ptr<Transcript> addTranscript()
    {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(QStringLiteral("The quarterly budget review moved to Thursday."));
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(QDateTime(QDate(2025, 9, 17), QTime(14, 30), Qt::UTC));
        fakes.modelContainer.mainContext().insert(transcript);
        return transcript;
    }
};

} // namespace

TEST(LayoutDesktopTest, TheWindowComesBackWhereAndAsItWas)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    test::TestWindowManager manager;
    ASSERT_TRUE(manager.start(qEnvironmentVariable("DISPLAY"))) << manager.failure.toStdString();
    LayoutDesktopFixture f;
    ASSERT_TRUE(f.start());

    ASSERT_TRUE(waitUntil([&] { return f.window->frameMargins().top() > 0; })) << "framed by the window manager";
    // Moved and resized as a user would, through the window manager.
    const QRect chosen(140, 90, 1000, 680);
    f.window->setGeometry(chosen);
    ASSERT_TRUE(waitUntil([&] { return f.kept() && f.kept()->normal == f.window->geometry(); })) << layoutRectText(
        f.kept() ? f.kept()->normal : QRect()) << " kept, the window at " << layoutRectText(f.window->geometry());
    // Where the window manager put it, which may differ from the asked place by the frame it adds.
    const QRect placed = f.window->geometry();
    EXPECT_EQ(placed.size(), chosen.size());

    // Maximised, the size it had is kept beside the state.
    f.window->showMaximized();
    const QRect area = f.window->screen()->availableGeometry();
    ASSERT_TRUE(waitUntil([&] { return f.kept() && f.kept()->maximized; }))
        << "states " << int(f.window->windowStates()) << ", " << layoutRectText(f.window->geometry());
    EXPECT_EQ(f.kept()->normal, placed);
    f.quit();

    // It starts maximised, and leaving that state returns to the place and size it had.
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(waitUntil([&] { return bool(f.window->windowStates() & Qt::WindowMaximized); }));
    EXPECT_TRUE(waitUntil([&] { return f.window->width() > chosen.width() && f.window->width() >= area.width() - 20; }))
        << f.window->width() << " of " << area.width();
    ASSERT_TRUE(f.drawn());
    // Shown again (the tray's Open, or the retries that bring it to the front after the start), it stays so:
    // showing a window in the platform's default state had made it normal, which a retry after the start did on
    // a loaded machine.
    f.app->coordinator().showMainWindow(MainWindowShowSource::menuBar);
    QTest::qWait(300); // the window manager's answer, if the state had been asked away: nothing timed is asserted
    EXPECT_TRUE(f.window->windowStates() & Qt::WindowMaximized);
    EXPECT_GE(f.window->width(), area.width() - 20);
    f.window->showNormal();
    EXPECT_TRUE(waitUntil([&] { return f.window->geometry() == placed; }))
        << layoutRectText(f.window->geometry()) << " instead of " << layoutRectText(placed);
    ASSERT_TRUE(waitUntil([&] { return f.kept() && !f.kept()->maximized; }));
    f.quit();

    // Not maximised, it comes back where it was.
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(waitUntil([&] { return f.window->geometry() == placed; }))
        << layoutRectText(f.window->geometry()) << " instead of " << layoutRectText(placed);
    EXPECT_FALSE(f.window->windowStates() & Qt::WindowMaximized);
    f.quit();

    // A place off every screen (a screen since unplugged): the default size, centred on the screen.
    f.fakes.standardDefaults.setObject(MainWindowGeometry::defaultsKey.toString(),
        QVariantMap{{"x", 5000}, {"y", 4000}, {"width", 900}, {"height", 600}, {"maximized", false}});
    ASSERT_TRUE(f.start());
    EXPECT_TRUE(waitUntil([&] {
        const QRect frame = f.window->geometry();
        return std::abs(frame.center().x() - area.center().x()) <= 2
            && std::abs(frame.center().y() - area.center().y()) <= 40;
    })) << f.window->geometry().x()
        << "," << f.window->geometry().y();
    EXPECT_EQ(f.window->size(), QSize(1100, 700));
}

TEST(LayoutDesktopTest, HomeLinesUpWhenMaximisedAndSettingsSectionsOpenAtTheirTop)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    test::TestWindowManager manager;
    ASSERT_TRUE(manager.start(qEnvironmentVariable("DISPLAY"))) << manager.failure.toStdString();
    LayoutDesktopFixture f;
    ASSERT_TRUE(f.start());
    std::unique_ptr<test::AtSpiTestClient> client(new test::AtSpiTestClient(QCoreApplication::applicationPid()));

    // As wide as a maximised window (the maximised state itself is the window manager's, tested above): the
    // screen's whole area, frame included.
    ASSERT_TRUE(waitUntil([&] { return f.window->frameMargins().top() > 0; }));
    const QRect area = f.window->screen()->availableGeometry();
    f.window->setGeometry(area.marginsRemoved(f.window->frameMargins()));
    QQuickItem* heading = nullptr;
    QQuickItem* recent = nullptr;
    QQuickItem* column = nullptr;
    // Read at a moment the page is laid out at the maximised width: the recent activity at its widest, narrower
    // than the page's column (the window manager may still move the window afterwards).
    double headingX = 0;
    double recentX = 0;
    ASSERT_TRUE(waitUntil([&] {
        heading = test::quickItemNamed(f.window->contentItem(), "homeModesHeading");
        recent = test::quickItemNamed(f.window->contentItem(), "recentActivity");
        column = recent ? recent->parentItem() : nullptr;
        if (!heading || !column || f.window->contentItem()->width() < area.width() - 40 || recent->width() != 920
            || column->width() <= recent->width() + 100)
            return false;
        headingX = layoutSceneX(heading);
        recentX = layoutSceneX(recent);
        return true;
    })) << f.window->contentItem()->width()
        << " of " << area.width() << ", recent " << (recent ? recent->width() : -1) << " in "
        << (column ? column->width() : -1) << ", states " << int(f.window->windowStates());
    EXPECT_NEAR(recentX, headingX, 1.0) << "recent activity at " << recentX << ", Modes at " << headingX;
    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
    saveLayoutScreenshots(*f.app, f.window, QStringLiteral("home-maximised"));

    // A section scrolled down, then another chosen: the new one shows its top. At the window's first size,
    // where the sections are taller than the window.
    f.window->resize(1100, 700);
    ASSERT_TRUE(client->click("push button", "Settings")) << client->tree().toStdString();
    QQuickItem* content = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (content = test::quickItemNamed(f.window->contentItem(), "settingsContent")); }));
    auto* flickable = content->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(flickable);
    const auto scrollable = [&] { return flickable->property("contentHeight").toDouble() - flickable->height(); };
    // Scrolled down in one section, then the long General section chosen: it opens at its top, where the old
    // offset would still have been a place within it.
    ASSERT_TRUE(client->click("page tab", "Shortcuts")) << client->tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return scrollable() > 150; })) << scrollable();
    const double offset = std::min(scrollable(), 400.0);
    flickable->setProperty("contentY", offset);
    ASSERT_EQ(flickable->property("contentY").toDouble(), offset);
    ASSERT_TRUE(client->click("page tab", "General")) << client->tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return scrollable() >= offset; })) << "General is long enough to keep the offset";
    QTest::qWait(100); // any deferred layout of the new section
    EXPECT_EQ(flickable->property("contentY").toDouble(), 0);
    saveLayoutScreenshots(*f.app, f.window, QStringLiteral("settings-general"));

    // The export sheet scrolled to its end shows its last section's heading and content whole.
    ASSERT_TRUE(client->click("push button", "Export Settings")) << client->tree().toStdString();
    QQuickItem* sections = nullptr;
    QQuickItem* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sections = test::quickItemNamed(f.window->contentItem(), "exportSettingsSections");
        preview = sections ? test::quickItemNamed(sections, "exportPreviewSection") : nullptr;
        return preview && preview->height() > 0 && sections->height() > 0;
    }));
    auto* sheetFlickable = sections->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(sheetFlickable);
    QTest::qWait(300); // the sheet's opening
    // A first view that cuts a section at the sheet's bottom edge shows its scroll bar untouched, so that the cut
    // reads as more to come; the bar keeps clear of the rows' controls. A sheet that fits shows none.
    QQuickItem* verticalBar = nullptr;
    for (QQuickItem* child : sections->childItems())
        if (child->inherits("QQuickScrollBar") && child->property("orientation").toInt() == Qt::Vertical)
            verticalBar = child;
    ASSERT_TRUE(verticalBar);
    auto* handle = verticalBar->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(handle);
    if (sheetFlickable->property("contentHeight").toDouble() > sheetFlickable->height() + 0.5) {
        EXPECT_TRUE(handle->isVisible() && handle->opacity() > 0.99) << "the sheet's scroll bar hides until scrolled";
        const QRectF bar = handle->mapRectToItem(sections, QRectF(0, 0, handle->width(), handle->height()));
        const QRectF rows = preview->mapRectToItem(sections, QRectF(0, 0, preview->width(), preview->height()));
        EXPECT_LE(rows.right(), bar.left()) << "the scroll bar covers the rows";
    } else {
        EXPECT_FALSE(handle->isVisible() && handle->opacity() > 0);
    }
    const double end = sheetFlickable->property("contentHeight").toDouble() - sheetFlickable->height();
    sheetFlickable->setProperty("contentY", std::max(0.0, end));
    QTest::qWait(50);
    const QRectF shown = preview->mapRectToItem(sheetFlickable, QRectF(0, 0, preview->width(), preview->height()));
    EXPECT_GE(shown.top(), -0.5) << "the Preview heading starts above the view";
    EXPECT_LE(shown.bottom(), sheetFlickable->height() + 0.5) << "the Preview section ends below the view";
    saveLayoutScreenshots(*f.app, f.window, QStringLiteral("export-sheet-end"));
}

TEST(LayoutDesktopTest, AnOpenTranscriptKeepsItsDateAndTheListsNameWhole)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    LayoutDesktopFixture f;
    const std::shared_ptr<Transcript> transcript = f.addTranscript();
    ASSERT_TRUE(f.start());
    // At the window's first size, which a 1366x768 screen holds.
    std::unique_ptr<test::AtSpiTestClient> client(new test::AtSpiTestClient(QCoreApplication::applicationPid()));
    ASSERT_TRUE(client->click("push button", "Transcripts")) << client->tree().toStdString();
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 1; }));
    library.selectTranscript(transcript->id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));

    QQuickItem* date = nullptr;
    QQuickItem* stripName = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        date = test::quickItemNamed(f.window->contentItem(), "transcriptDate");
        return date && date->width() > 0 && !date->property("text").toString().isEmpty();
    }));
    QTest::qWait(300); // the list's opening and closing animations
    EXPECT_FALSE(date->property("truncated").toBool()) << date->property("text").toString().toStdString();
    EXPECT_GE(date->width() + 0.5, date->implicitWidth()) << date->property("text").toString().toStdString();

    // Whether the list beside the page is open or closed, its name is one whole word, never a letter a line.
    QQuickItem* sidebar = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebar");
    ASSERT_TRUE(sidebar);
    EXPECT_GE(sidebar->width(), 300 * library.isListExpanded());
    if (!library.isListExpanded()) {
        stripName = test::quickItemNamed(sidebar, "transcriptsSidebarStripLabel");
        ASSERT_TRUE(stripName);
        EXPECT_EQ(stripName->property("text").toString(), QStringLiteral("Transcripts"));
        EXPECT_FALSE(stripName->property("truncated").toBool());
        EXPECT_EQ(stripName->property("lineCount").toInt(), 1);
        // Turned, it lies within the strip.
        const QRectF shown = stripName->mapRectToItem(sidebar, QRectF(0, 0, stripName->width(), stripName->height()));
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(shown.right(), sidebar->width());
        EXPECT_GT(shown.height(), shown.width()) << "runs down the strip";
    }
    saveLayoutScreenshots(*f.app, f.window, QStringLiteral("transcript-page"));

    // Open beside the page, the list takes a share of a wide window, as the page does, instead of a fixed width
    // that leaves its titles cut while the page has room to spare; it never grows without end.
    // (as the pointer resting on its strip opens it)
    library.handleListHover(true);
    ASSERT_TRUE(waitUntil([&] { return library.isListExpanded(); }));
    const auto settledWidth = [&](int windowWidth) {
        f.window->resize(windowWidth, f.window->height());
        // The screen laid out again to the window's right edge, then the list's width followed, with an
        // animation, to the width it takes at this size.
        QQuickItem* screen = test::quickItemNamed(f.window->contentItem(), "transcriptsView");
        EXPECT_TRUE(waitUntil([&] {
            return f.window->width() == windowWidth && screen
                && std::abs(screen->mapToScene(QPointF(screen->width(), 0)).x() - windowWidth) < 1;
        })) << "the window did not take the width "
            << windowWidth;
        waitUntil([&] { return sidebar->width() == sidebar->property("expandedWidth").toDouble(); });
        return sidebar->width();
    };
    const double narrow = settledWidth(1100);
    EXPECT_GE(narrow, 300);
    const int wide = f.window->screen()->availableGeometry().width();
    if (wide >= 1800) {
        const double wider = settledWidth(wide);
        EXPECT_GE(wider, narrow + 100) << "the open list keeps its width in a window of " << wide;
        EXPECT_LE(wider, 0.3 * wide);
    }
}

namespace {

// A finished transcript whose recording is on this device (the fake player plays it), with two speakers diarization
// numbered and nobody named: the page shows every one of its tools.
std::shared_ptr<Transcript> layoutTranscriptWithRecording(test::FakePlatform& fakes, const test::TempDir& recordings)
{
    store::ModelContext& context = fakes.modelContainer.mainContext();
    auto transcript = std::make_shared<Transcript>();
    transcript->setName(QStringLiteral("Quarterly planning"));
    transcript->setText(QStringLiteral("We moved the budget review to Thursday and agreed on the travel limits."));
    transcript->setStatus(TranscriptionStatus::completed);
    // A long date: Wednesday in September.
    transcript->setCreatedAt(QDateTime(QDate(2025, 9, 17), QTime(14, 30), Qt::UTC));
    transcript->setMediaDurationSeconds(95);
    context.insert(transcript);
    for (qint64 number : {0, 1}) {
        std::shared_ptr<Speaker> speaker = Speaker::make(number);
        speaker->setTranscript(transcript);
        auto segment = std::make_shared<SpeakerSegment>();
        segment->setText(transcript->text());
        segment->setOrderIndex(number);
        segment->setSpeaker(speaker);
        segment->setTranscript(transcript);
    }
    test::attachPlayableRecording(fakes, *transcript, recordings.path(), QStringLiteral("planning.wav"), 95);
    return transcript;
}

QRectF layoutSceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

std::string layoutRectText(const QRectF& r)
{
    return layoutRectText(r.toAlignedRect());
}

// The visible buttons under `root` (Qt Quick's and the kit's), depth first.
void layoutButtonsUnder(QQuickItem* root, QList<QQuickItem*>& found)
{
    // A web view's own items are not entered (see quickItemNamed): nothing of ours is inside one.
    if (!root || !root->isVisible() || root->inherits("QQuickWebEngineView"))
        return;
    if (root->inherits("QQuickAbstractButton"))
        found << root;
    for (QQuickItem* child : root->childItems())
        layoutButtonsUnder(child, found);
}

// The window as it is drawn now, in the scheme it shows, when ORVIX_SCREENSHOT_DIR asks for it; named after the
// window's size.
void saveLayoutPicture(QQuickWindow* window, const QString& name, const char* scheme)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(QStringLiteral("layout-%1-%2x%3-%4.png")
                                                                    .arg(name)
                                                                    .arg(window->width())
                                                                    .arg(window->height())
                                                                    .arg(QLatin1String(scheme)))));
}

// The visible items of that name under `root`, depth first.
void layoutItemsNamed(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible() || root->inherits("QQuickWebEngineView"))
        return;
    if (root->objectName() == name)
        found << root;
    for (QQuickItem* child : root->childItems())
        layoutItemsNamed(child, name, found);
}

// The visible controls under `root` that the keyboard reaches, depth first.
void layoutFocusableUnder(QQuickItem* root, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible() || !root->isEnabled() || root->inherits("QQuickWebEngineView"))
        return;
    if (root->activeFocusOnTab() && root->width() > 0)
        found << root;
    for (QQuickItem* child : root->childItems())
        layoutFocusableUnder(child, found);
}

// A drawn frame after everything asked for so far.
void layoutNextFrame(QQuickWindow* window)
{
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_TRUE(test::waitForLaidOutFrame(window));
}

// The named popup of the window once it is open and drawn.
QObject* layoutOpenedPopup(QQuickWindow* window, const char* name)
{
    QObject* popup = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        for (QObject* candidate : window->findChildren<QObject*>(QLatin1String(name)))
            if (candidate->property("opened").toBool())
                popup = candidate;
        return popup != nullptr;
    })) << name
        << " never opened";
    if (popup)
        layoutNextFrame(window);
    return popup;
}

// The transcript library on the page of `transcript`, its list closed beside it.
struct LayoutTranscriptPage {
    LayoutDesktopFixture f;
    test::TempDir recordings;
    std::shared_ptr<Transcript> transcript = layoutTranscriptWithRecording(f.fakes, recordings);
    TranscriptsLibraryModel* library = nullptr;
    QQuickItem* sidebar = nullptr;

    ::testing::AssertionResult open()
    {
        if (auto started = f.start(); !started)
            return started;
        // Away from where the list opens: a pointer resting over it would keep it open.
        x11MovePointer(f.window->x() + f.window->width() - 40, f.window->y() + f.window->height() / 2);
        f.app->mainViewModel()->selectSidebarItem(NavigationItem::transcripts);
        library = f.app->transcriptsLibrary();
        if (!waitUntil([&] { return library->rows().size() == 1; }))
            return ::testing::AssertionFailure() << "the transcript is not in the library";
        library->selectTranscript(transcript->id().toString(QUuid::WithoutBraces));
        if (!waitUntil([&] {
                return (sidebar = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebar"))
                    && test::visibleQuickItemNamed(f.window->contentItem(), "transcriptMoreButton");
            }))
            return ::testing::AssertionFailure() << "the transcript's page never showed";
        return ::testing::AssertionSuccess();
    }

    // The window at that size with the list open or closed, laid out and drawn.
    ::testing::AssertionResult settle(QSize size, bool listOpen)
    {
        f.window->resize(size);
        library->handleListHover(listOpen);
        QQuickItem* screen = nullptr;
        const bool settled = waitUntil([&] {
            screen = test::quickItemNamed(f.window->contentItem(), "transcriptsView");
            const double listWidth = listOpen ? sidebar->property("expandedWidth").toDouble() : 20;
            return f.window->size() == size && screen && library->isListExpanded() == listOpen
                && std::abs(screen->mapToScene(QPointF(screen->width(), 0)).x() - size.width()) < 1
                && sidebar->width() == listWidth;
        });
        if (!settled)
            return ::testing::AssertionFailure() << "the page never settled at " << size.width() << "x" << size.height()
                                                 << " with the list " << (listOpen ? "open" : "closed");
        layoutNextFrame(f.window);
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST(LayoutDesktopTest, TheTranscriptToolbarKeepsEveryToolInsideTheWindow)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    LayoutTranscriptPage page;
    ASSERT_TRUE(page.open());
    QQuickWindow* window = page.f.window;
    // The window's first size, and as large as each screen the test runs on.
    QList<QSize> sizes{QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)};
    const QSize screenSize = window->screen()->geometry().size();
    const int screenWidth = screenSize.width();
    sizes.removeIf(
        [&](QSize size) { return size.width() > screenSize.width() || size.height() > screenSize.height(); });
    for (const QSize size : sizes) {
        const int width = size.width();
        for (const bool listOpen : {false, true}) {
            ASSERT_TRUE(page.settle(size, listOpen));
            const std::string where = std::to_string(width) + (listOpen ? " wide, the list open" : " wide");
            QQuickItem* toolbar = test::visibleQuickItemNamed(window->contentItem(), "transcriptToolbar");
            ASSERT_TRUE(toolbar) << where;
            QList<QQuickItem*> buttons;
            layoutButtonsUnder(toolbar, buttons);
            QStringList names;
            for (QQuickItem* button : buttons)
                names << button->objectName();
            for (const char* tool : {"transcriptBackButton", "transcriptCopyButton", "transcriptExportButton",
                     "transcriptEditSpeakersButton", "transcriptRetranscribeButton", "transcriptInspectorToggle",
                     "transcriptMoreButton"})
                EXPECT_TRUE(names.contains(QLatin1String(tool))) << where << ": " << tool << " is not shown";
            const QRectF inside(0, 0, window->width(), window->height());
            for (QQuickItem* button : buttons) {
                const QRectF shown = layoutSceneRect(button);
                EXPECT_TRUE(inside.contains(shown)) << where << ": " << button->objectName().toStdString() << " at "
                                                    << layoutRectText(shown) << ", past the window's edge";
            }
            QQuickItem* date = test::visibleQuickItemNamed(toolbar, "transcriptDate");
            ASSERT_TRUE(date);
            EXPECT_FALSE(date->property("truncated").toBool()) << where;
            EXPECT_TRUE(inside.contains(layoutSceneRect(date)))
                << where << ": the date at " << layoutRectText(layoutSceneRect(date));
            // The page under the toolbar keeps to the window as well (the player's end, the text's).
            QQuickItem* body = test::visibleQuickItemNamed(window->contentItem(), "transcriptDetailView");
            ASSERT_TRUE(body);
            EXPECT_LE(layoutSceneRect(body).right(), window->width() + 0.5) << where;
            if (width == 1100 || width == screenWidth)
                saveLayoutScreenshots(*page.f.app, window,
                    QStringLiteral("transcript-toolbar%1").arg(listOpen ? "-list-open" : ""), true);
        }
    }
}

// The transcript's title on the page's toolbar takes the room there is: whole wherever its natural width fits in the
// room beside Back, the date, the mode and the tools, and cut short only when that room is gone (a long title in a
// narrow window), then taking all of it. The room is read off the real toolbar: the title's own width and the free
// space left on its line.
TEST(LayoutDesktopTest, TheTranscriptTitleTakesTheRoomThereIs)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    for (const char* title : {"Quarterly planning",
             "Quarterly planning with the regional leads: travel limits, the budget review and next year's hiring"}) {
        LayoutTranscriptPage page;
        page.transcript->setName(QString::fromUtf8(title));
        ASSERT_TRUE(page.open());
        QQuickWindow* window = page.f.window;
        const QSize screen = window->screen()->geometry().size();
        QList<QSize> sizes{QSize(1100, 700), QSize(1366, 768), screen};
        sizes.removeIf([&](QSize size) { return size.width() > screen.width() || size.height() > screen.height(); });
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        for (const QSize size : sizes) {
            for (const bool listOpen : {false, true}) {
                ASSERT_TRUE(page.settle(size, listOpen));
                const std::string where = std::string(std::strlen(title) > 20 ? "the long title" : "the short title")
                    + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height())
                    + (listOpen ? ", the list open" : "");
                QQuickItem* toolbar = test::visibleQuickItemNamed(window->contentItem(), "transcriptToolbar");
                ASSERT_TRUE(toolbar) << where;
                QQuickItem* label = test::visibleQuickItemNamed(toolbar, "transcriptTitle");
                QQuickItem* space = test::visibleQuickItemNamed(toolbar, "transcriptTitleSpace");
                ASSERT_TRUE(label && space) << where;
                ASSERT_EQ(label->property("text").toString(), QString::fromUtf8(title)) << where;
                const double natural = label->implicitWidth();
                const double room = label->width() + space->width();
                const QRectF shown = layoutSceneRect(label);
                EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(shown))
                    << where << ": the title at " << layoutRectText(shown);
                if (natural <= room + 0.5) {
                    EXPECT_FALSE(label->property("truncated").toBool())
                        << where << ": cut short at " << label->width() << " of its " << natural << " with room for "
                        << room;
                    EXPECT_GE(label->width() + 0.5, natural) << where;
                } else {
                    EXPECT_TRUE(label->property("truncated").toBool()) << where;
                    EXPECT_LT(space->width(), 1.0)
                        << where << ": cut short with " << space->width() << " pixels to spare beside it";
                }
            }
        }
        if (std::strlen(title) > 20)
            saveLayoutScreenshots(*page.f.app, window, QStringLiteral("transcript-long-title"), true);
    }
}

TEST(LayoutDesktopTest, TheTranscriptSheetsDimTheWindowKeepTheirButtonsAndTellSpeakersApart)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    LayoutTranscriptPage page;
    ASSERT_TRUE(page.open());
    QQuickWindow* window = page.f.window;
    OrvixApp& app = *page.f.app;
    const QSize screen = window->screen()->geometry().size();
    QList<QSize> sizes{QSize(1100, 700), QSize(1366, 768), screen};
    sizes.removeIf([&](QSize size) { return size.width() > screen.width() || size.height() > screen.height(); });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());

    // A point of the window that no sheet covers: near the bottom of the sidebar.
    const auto behind
        = [&](const QImage& picture) { return QColor(picture.pixel(12, picture.height() - 12)).lightness(); };
    const auto press = [&](const char* name) {
        QQuickItem* button = test::visibleQuickItemNamed(window->contentItem(), QLatin1String(name));
        EXPECT_TRUE(button) << name;
        return button && QMetaObject::invokeMethod(button, "clicked");
    };
    for (const QSize size : sizes) {
        ASSERT_TRUE(page.settle(size, false));
        for (const char* scheme : {"light", "dark"}) {
            app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            QTest::qWait(400); // the cards' fade to the scheme: a picture only, nothing asserted on the time
            layoutNextFrame(window);
            const int undimmed = behind(window->grabWindow());
            const std::string where
                = std::string(scheme) + ", " + std::to_string(size.width()) + "x" + std::to_string(size.height());

            // Retranscribe: the sheet dims what lies behind it, and its Cancel and Retranscribe lie inside it.
            ASSERT_TRUE(press("transcriptRetranscribeButton"));
            QObject* retranscribe = layoutOpenedPopup(window, "retranscribeSheet");
            ASSERT_TRUE(retranscribe);
            const int dimmed = behind(window->grabWindow());
            EXPECT_LE(dimmed, undimmed * 0.8) << where << ": the window behind the sheet is not dimmed (" << undimmed
                                              << " before, " << dimmed << " with the sheet)";
            EXPECT_GE(undimmed - dimmed, 12) << where;
            auto* frame = qvariant_cast<QQuickItem*>(retranscribe->property("background"));
            ASSERT_TRUE(frame);
            const QRectF sheet = layoutSceneRect(frame);
            EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(sheet)) << where;
            auto* list = qvariant_cast<QQuickItem*>(retranscribe->property("contentItem"));
            ASSERT_TRUE(list);
            const double listEnd = layoutSceneRect(list).bottom();
            for (const char* name : {"retranscribeCancel", "retranscribeConfirm"}) {
                QQuickItem* button = test::visibleQuickItemNamed(frame->parentItem(), QLatin1String(name));
                ASSERT_TRUE(button) << where << ": " << name;
                const QRectF shown = layoutSceneRect(button);
                // Inside the outline, clear of its rounded corners, and clear of the line that ends the list above
                // it by more than a focus ring's width.
                EXPECT_TRUE(sheet.adjusted(8, 8, -8, -8).contains(shown))
                    << where << ": " << name << " at " << layoutRectText(shown) << " in the sheet at "
                    << layoutRectText(sheet);
                EXPECT_GE(shown.top() - listEnd, 8) << where << ": " << name << " at " << layoutRectText(shown)
                                                    << " against the list's end at " << listEnd;
            }
            saveLayoutPicture(window, QStringLiteral("retranscribe-sheet"), scheme);
            QMetaObject::invokeMethod(retranscribe, "close");
            ASSERT_TRUE(waitUntil([&] { return !retranscribe->property("visible").toBool(); }));

            // The speaker names: two numbered speakers nobody named show their numbers, not the key's "S" twice.
            ASSERT_TRUE(press("transcriptEditSpeakersButton"));
            QObject* names = layoutOpenedPopup(window, "speakerNamesSheet");
            ASSERT_TRUE(names);
            EXPECT_LE(behind(window->grabWindow()), undimmed * 0.8) << where << ": the names sheet dims nothing";
            QList<QQuickItem*> shownInitials;
            auto* namesContent = qvariant_cast<QQuickItem*>(names->property("contentItem"));
            ASSERT_TRUE(namesContent);
            layoutItemsNamed(namesContent, QStringLiteral("speakerNameInitial"), shownInitials);
            QStringList initials;
            for (QQuickItem* item : shownInitials)
                initials << item->property("text").toString();
            initials.sort();
            EXPECT_EQ(initials, (QStringList{"1", "2"})) << where;
            saveLayoutPicture(window, QStringLiteral("speaker-names-sheet"), scheme);
            QMetaObject::invokeMethod(names, "close");
            ASSERT_TRUE(waitUntil([&] { return !names->property("visible").toBool(); }));
        }
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

TEST(LayoutDesktopTest, ASectionChosenWhileTheLastOneStillScrollsOpensAtItsTop)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    LayoutDesktopFixture f;
    ASSERT_TRUE(f.start());
    test::QuickWindowWalk walk{f.window};
    f.app->mainViewModel()->selectSidebarItem(NavigationItem::settings);
    QQuickItem* content = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (content = test::visibleQuickItemNamed(f.window->contentItem(), "settingsContent")); }));
    auto* flickable = content->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(flickable);
    QQuickItem* page = test::quickItemNamed(content, "settingsPage");
    ASSERT_TRUE(page);
    const auto contentY = [&] { return flickable->property("contentY").toDouble(); };
    const auto still
        = [&] { return !flickable->property("moving").toBool() && !flickable->property("flicking").toBool(); };
    // The page scrolled down, as a user goes to a control far down, and the next section chosen in the sidebar: by
    // the wheel, or flicked by a finger on a touch screen or pad, whose glide lasts a while after the finger has
    // left, the section chosen while it still glides; a control down there given the keyboard (clicked, or reached by
    // Tab), which stays with it when the pointer picks the next section; the next section chosen by the keys in the
    // sidebar. The new section must show its top, where the click after it lands.
    enum class Way { wheel, flick, controlFocused, sidebarKeys };
    struct Move {
        const char* from;
        const char* to;
        Way way;
    };
    const Move moves[] = {{"General", "Advanced", Way::wheel}, {"Advanced", "General", Way::wheel},
        {"General", "Audio & Mic", Way::flick}, {"Advanced", "General", Way::flick},
        {"Shortcuts", "General", Way::flick}, {"Advanced", "General", Way::controlFocused},
        {"Shortcuts", "General", Way::controlFocused}, {"General", "Audio & Mic", Way::sidebarKeys},
        {"Shortcuts", "Advanced", Way::sidebarKeys}};
    const char* wayNames[]
        = {"scrolled by the wheel", "flicked", "with a control far down focused", "scrolled, then chosen by the keys"};
    for (const Move& move : moves) {
        const char* from = move.from;
        const char* to = move.to;
        const Way way = move.way;
        ASSERT_TRUE(walk.click(QStringLiteral("settingsSection ") + QLatin1String(from)));
        ASSERT_TRUE(waitUntil([&] {
            return page->property("source").toString().endsWith(
                       SettingsSection::fromRawValue(QLatin1String(from))->page())
                && flickable->property("contentHeight").toDouble() > flickable->height() + 150 && still()
                && contentY() == 0;
        })) << from
            << " is not open at its top, or not long enough to scroll: "
            << page->property("source").toString().toStdString() << ", "
            << flickable->property("contentHeight").toDouble() << " in " << flickable->height() << ", at " << contentY()
            << (still() ? "" : ", moving");
        const QPoint over = content->mapToGlobal(QPointF(content->width() / 2, content->height() / 2)).toPoint();
        ASSERT_TRUE(x11MovePointer(over.x(), over.y()));
        if (way == Way::flick) {
            // As fast as a finger's flick: the glide runs for seconds.
            ASSERT_TRUE(QMetaObject::invokeMethod(flickable, "flick", Q_ARG(qreal, 0), Q_ARG(qreal, -2500)));
        } else {
            for (int notch = 0; notch < 12; ++notch)
                ASSERT_TRUE(x11SetButtonDown(5, true) && x11SetButtonDown(5, false));
        }
        ASSERT_TRUE(waitUntil([&] { return contentY() > 0; })) << from << " never scrolled";
        const bool gliding = !still();
        if (way == Way::controlFocused) {
            ASSERT_TRUE(waitUntil(still));
            // The lowest control that shows, given the keyboard as a click or Tab gives it.
            QList<QQuickItem*> controls;
            layoutFocusableUnder(page, controls);
            QQuickItem* lowest = nullptr;
            const QRectF view = layoutSceneRect(content);
            for (QQuickItem* control : std::as_const(controls))
                if (view.contains(layoutSceneRect(control))
                    && (!lowest || layoutSceneRect(control).top() > layoutSceneRect(lowest).top()))
                    lowest = control;
            ASSERT_TRUE(lowest) << from << ": no control in view";
            lowest->forceActiveFocus(Qt::TabFocusReason);
            ASSERT_TRUE(waitUntil([&] { return lowest->hasActiveFocus(); }));
            ASSERT_TRUE(waitUntil(still));
            ASSERT_GT(contentY(), 0);
        }
        if (way == Way::sidebarKeys) {
            ASSERT_TRUE(waitUntil(still));
            QQuickItem* start
                = test::visibleQuickItemNamed(f.window->contentItem(), QStringLiteral("settingsSection ") + from);
            ASSERT_TRUE(start);
            start->forceActiveFocus(Qt::TabFocusReason);
            QQuickItem* target
                = test::visibleQuickItemNamed(f.window->contentItem(), QStringLiteral("settingsSection ") + to);
            ASSERT_TRUE(target);
            for (int press = 0; press < 4 && !target->hasActiveFocus(); ++press) {
                ASSERT_TRUE(test::pressKey(QStringLiteral("Down")));
                waitUntil([&] { return target->hasActiveFocus(); });
            }
            ASSERT_TRUE(target->hasActiveFocus()) << "Down never reached " << to;
            ASSERT_TRUE(test::pressKey(QStringLiteral("space")));
        } else {
            ASSERT_TRUE(walk.click(QStringLiteral("settingsSection ") + QLatin1String(to)));
        }
        ASSERT_TRUE(waitUntil([&] {
            return page->property("source").toString().endsWith(
                       SettingsSection::fromRawValue(QLatin1String(to))->page())
                && still();
        })) << to;
        const bool flicked = way == Way::flick;
        test::handlePostedEvents();
        EXPECT_EQ(contentY(), 0) << to << " after " << from << " " << wayNames[int(way)]
                                 << (flicked && gliding ? ", chosen while it still glided" : "");
    }
}

namespace {

// The visible thin lines under `root`: rectangles at most two pixels high and wider than a text's stroke.
void layoutSeparatorsUnder(QQuickItem* root, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible() || root->opacity() <= 0 || root->inherits("QQuickWebEngineView"))
        return;
    if (root->inherits("QQuickRectangle") && root->height() > 0 && root->height() <= 2 && root->width() > 40)
        found << root;
    for (QQuickItem* child : root->childItems())
        layoutSeparatorsUnder(child, found);
}

// The visible items under `root` whose names begin with `prefix`.
void layoutRowsNamedLike(QQuickItem* root, const QString& prefix, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible() || root->inherits("QQuickWebEngineView"))
        return;
    if (root->objectName().startsWith(prefix))
        found << root;
    for (QQuickItem* child : root->childItems())
        layoutRowsNamedLike(child, prefix, found);
}

// The visible texts under `root` that show something.
void layoutTextsUnder(QQuickItem* root, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible() || root->inherits("QQuickWebEngineView"))
        return;
    if (root->inherits("QQuickText") && !root->property("text").toString().isEmpty() && root->height() > 0)
        found << root;
    for (QQuickItem* child : root->childItems())
        layoutTextsUnder(child, found);
}

// No line of `separators` runs across the texts of any of `rows`: from a row's first text down to its last, where
// the line and the texts overlap sideways (a line between two rows lies outside both).
::testing::AssertionResult layoutNoSeparatorThrough(
    const QList<QQuickItem*>& separators, const QList<QQuickItem*>& rows, const QString& where)
{
    for (QQuickItem* row : rows) {
        QList<QQuickItem*> texts;
        layoutTextsUnder(row, texts);
        if (texts.isEmpty())
            return ::testing::AssertionFailure() << where.toStdString() << ": a row shows no text";
        QRectF lines = layoutSceneRect(texts.first());
        for (QQuickItem* text : std::as_const(texts))
            lines |= layoutSceneRect(text);
        for (QQuickItem* separator : separators) {
            const QRectF line = layoutSceneRect(separator);
            if (line.right() <= lines.left() || line.left() >= lines.right())
                continue;
            if (line.center().y() > lines.top() && line.center().y() < lines.bottom())
                return ::testing::AssertionFailure()
                    << where.toStdString() << ": a line at " << line.center().y() << " runs through "
                    << texts.first()->property("text").toString().toStdString() << "'s row, whose texts lie from "
                    << lines.top() << " to " << lines.bottom();
        }
    }
    return ::testing::AssertionSuccess();
}

// The nearest item at or above `item` that is an instance of that QML component (its class is named after the file).
QQuickItem* layoutAncestorA(QQuickItem* item, const char* component)
{
    for (; item; item = item->parentItem())
        if (QByteArray(item->metaObject()->className()).startsWith(QByteArray(component) + "_QMLTYPE_"))
            return item;
    return nullptr;
}

// The window at its first size and then as large as its screen, laid out and drawn at each; `check` is given a
// name for the size, for its messages.
void layoutAtFirstAndScreenSize(QQuickWindow* window, const std::function<void(const QString&)>& check)
{
    const QSize screen = window->screen()->geometry().size();
    for (const QSize size : {QSize(1100, 700), screen}) {
        window->resize(size);
        ASSERT_TRUE(waitUntil([&] { return window->size() == size; }));
        layoutNextFrame(window);
        check(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace

TEST(LayoutDesktopTest, NoSeparatorRunsThroughAnOnDeviceModelsRow)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    LayoutDesktopFixture f;
    ASSERT_TRUE(f.start());
    f.app->mainViewModel()->selectSidebarItem(NavigationItem::settings);
    f.app->settingsWindow()->selectSection(QStringLiteral("Advanced"));
    QQuickItem* models = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (models = test::visibleQuickItemNamed(f.window->contentItem(), "onDeviceModels")); }));
    layoutAtFirstAndScreenSize(f.window, [&](const QString& where) {
        QList<QQuickItem*> rows;
        ASSERT_TRUE(waitUntil([&] {
            rows.clear();
            layoutRowsNamedLike(models, QStringLiteral("localModelRow "), rows);
            return rows.size() >= 2;
        })) << "the on-device models are listed";
        QList<QQuickItem*> separators;
        layoutSeparatorsUnder(models, separators);
        ASSERT_GE(separators.size(), rows.size() - 1) << "the lines between the rows are found";
        EXPECT_TRUE(layoutNoSeparatorThrough(separators, rows, where));
    });
}

// The same for the first run's offer of an on-device model (its card's name, size and why) and for the model
// picker's sheet (its title, its note and each model's row), at the window's first size and as large as the screen.
TEST(LayoutDesktopTest, NoSeparatorRunsThroughTheOnboardingModelCardOrTheModelPicker)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    {
        LayoutDesktopFixture f;
        ASSERT_TRUE(f.start(false));
        QQuickItem* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = layoutAncestorA(
                test::visibleQuickItemNamed(f.window->contentItem(), "modelOfferText"), "OnboardingModelOfferCard");
            QQuickItem* step = test::quickItemNamed(f.window->contentItem(), "onboardingStep");
            return card && card->width() > 0 && step && step->x() == 0 && step->opacity() == 1;
        })) << "the welcome step offers a model";
        layoutNextFrame(f.window);
        QList<QQuickItem*> separators;
        layoutSeparatorsUnder(f.window->contentItem(), separators);
        EXPECT_TRUE(layoutNoSeparatorThrough(separators, {card}, QStringLiteral("the welcome step")));
    }

    LayoutDesktopFixture f;
    ASSERT_TRUE(f.start());
    // ElevenLabs' voice models are built in: the sheet lists them without asking a server.
    ASSERT_TRUE(f.app->apiKeys().storeAPIKey(QStringLiteral("el-key"), AIProvider::Configurable::elevenlabs));
    f.app->mainViewModel()->selectSidebarItem(NavigationItem::settings);
    f.app->settingsWindow()->selectSection(SettingsSection::advanced);
    QQuickItem* page = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (page = test::visibleQuickItemNamed(f.window->contentItem(), "advancedSettingsPage")); }));
    QMetaObject::invokeMethod(page, "openPicker", Q_ARG(QVariant, QStringLiteral("transcription")));
    QObject* sheet = layoutOpenedPopup(f.window, "modelPickerSheet");
    ASSERT_TRUE(sheet);
    auto* content = qvariant_cast<QQuickItem*>(sheet->property("contentItem"));
    ASSERT_TRUE(content);
    layoutAtFirstAndScreenSize(f.window, [&](const QString& where) {
        QList<QQuickItem*> rows;
        ASSERT_TRUE(waitUntil([&] {
            rows.clear();
            QList<QQuickItem*> shown;
            layoutButtonsUnder(test::visibleQuickItemNamed(content, "modelPickerList"), shown);
            for (QQuickItem* row : std::as_const(shown))
                if (row->inherits("QQuickCheckBox") && row->height() > 0)
                    rows << row;
            return rows.size() >= 2;
        })) << "the sheet lists the models";
        // The sheet's title and note above the list, each a row of its own.
        QList<QQuickItem*> texts;
        layoutTextsUnder(content, texts);
        for (QQuickItem* text : std::as_const(texts))
            if (layoutSceneRect(text).bottom() <= layoutSceneRect(rows.first()).top())
                rows << text;
        QList<QQuickItem*> separators;
        layoutSeparatorsUnder(content->parentItem(), separators);
        EXPECT_TRUE(layoutNoSeparatorThrough(separators, rows, QStringLiteral("the model picker at ") + where));
    });
}

// A transcript left open while the user goes Home and comes back: its page is made again together with its screen,
// the list beside it already open under the pointer, and must fit its window as a page opened in place does. Every
// control of the page (its toolbar's tools, the player, the display modes) lies inside the window, and the text
// and player end at its edge.
TEST(LayoutDesktopTest, TheTranscriptPageFitsItsWindowAfterHome)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    LayoutTranscriptPage page;
    ASSERT_TRUE(page.open());
    QQuickWindow* window = page.f.window;
    test::QuickWindowWalk walk{window};
    ASSERT_TRUE(page.settle(QSize(1100, 700), false));
    ASSERT_TRUE(walk.click(QStringLiteral("sidebar-transcribe")));
    ASSERT_TRUE(waitUntil([&] { return test::visibleQuickItemNamed(window->contentItem(), "homeView"); }));
    ASSERT_TRUE(walk.click(QStringLiteral("sidebar-transcripts")));
    QQuickItem* screen = nullptr;
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        screen = test::visibleQuickItemNamed(window->contentItem(), "transcriptsView");
        list = screen ? test::visibleQuickItemNamed(screen, "transcriptsSidebar") : nullptr;
        return list && test::visibleQuickItemNamed(screen, "transcriptMoreButton")
            && list->width() == (page.library->isListExpanded() ? list->property("expandedWidth").toDouble() : 20);
    })) << "the page never showed again";
    layoutNextFrame(window);

    const QRectF inside(0, 0, window->width(), window->height());
    QList<QQuickItem*> controls;
    layoutButtonsUnder(screen, controls);
    layoutFocusableUnder(screen, controls);
    QStringList names;
    for (QQuickItem* control : std::as_const(controls)) {
        names << control->objectName();
        const QRectF shown = layoutSceneRect(control);
        EXPECT_TRUE(inside.contains(shown))
            << control->objectName().toStdString() << " (" << control->metaObject()->className() << ") at "
            << layoutRectText(shown) << ", past the window's edge"
            << (page.library->isListExpanded() ? ", the list open" : "");
    }
    for (const char* tool : {"transcriptBackButton", "transcriptCopyButton", "transcriptExportButton",
             "transcriptChatButton", "transcriptInspectorToggle", "transcriptMoreButton", "audioPlayerToggle"})
        EXPECT_TRUE(names.contains(QLatin1String(tool))) << tool << " is not shown";
    for (const char* part : {"transcriptToolbar", "transcriptDetailView", "transcriptDisplayModePicker"}) {
        QQuickItem* item = test::visibleQuickItemNamed(screen, QLatin1String(part));
        ASSERT_TRUE(item) << part;
        EXPECT_LE(layoutSceneRect(item).right(), window->width() + 0.5)
            << part << " at " << layoutRectText(layoutSceneRect(item));
    }
    saveLayoutScreenshots(*page.f.app, window, QStringLiteral("transcript-page-after-home"), true);
}

namespace {

// The visible instances of that QML component under `root`, depth first.
void layoutInstancesOf(QQuickItem* root, const char* component, QList<QQuickItem*>& found)
{
    if (!root || !root->isVisible() || root->inherits("QQuickWebEngineView"))
        return;
    if (QByteArray(root->metaObject()->className()).startsWith(QByteArray(component) + "_QMLTYPE_"))
        found << root;
    for (QQuickItem* child : root->childItems())
        layoutInstancesOf(child, component, found);
}

// `column` centred in `area` (its margins equal to a pixel), as wide as the readable measure or the area less its
// margins where that is narrower.
::testing::AssertionResult layoutCentredColumn(const QRectF& column, const QRectF& area, const char* what)
{
    const double readable = 1200;
    const double expected = std::min(readable, area.width() - 80);
    const double left = column.left() - area.left();
    const double right = area.right() - column.right();
    if (std::abs(left - right) > 1 || std::abs(column.width() - expected) > 1)
        return ::testing::AssertionFailure()
            << what << " at " << layoutRectText(column) << " in " << layoutRectText(area) << ": " << left
            << " on the left, " << right << " on the right, " << expected << " wide expected";
    return ::testing::AssertionSuccess();
}

} // namespace

// A wide window (as large as the screen) shows Home and the transcript library as a column centred at a readable
// width, not stretched from edge to edge nor kept narrow at the left; the library's heading and its cards share that
// column. At the window's first size the column takes the page less its margins, as before. The pictures are named
// after the window's size.
TEST(LayoutDesktopTest, WideWindowsCentreHomeAndTheLibrary)
{
    if (layoutDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (LayoutDesktopTest.InAPrivateDesktop)";
    LayoutDesktopFixture f;
    f.addTranscript();
    ASSERT_TRUE(f.start());
    QQuickWindow* window = f.window;
    layoutAtFirstAndScreenSize(window, [&](const QString& where) {
        const std::string at = where.toStdString();
        f.app->mainViewModel()->selectSidebarItem(NavigationItem::transcribe);
        QQuickItem* column = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (column = test::visibleQuickItemNamed(window->contentItem(), "homeColumn")); }));
        layoutNextFrame(window);
        const QRectF home = layoutSceneRect(column->parentItem());
        EXPECT_TRUE(layoutCentredColumn(layoutSceneRect(column), home, "Home's column")) << at;
        // Modes and Tools side by side start on one line, whichever is the taller.
        QQuickItem* modes = test::visibleQuickItemNamed(column, "homeModes");
        QQuickItem* tools = test::visibleQuickItemNamed(column, "homeTools");
        ASSERT_TRUE(modes && tools) << at;
        EXPECT_NEAR(layoutSceneRect(modes).top(), layoutSceneRect(tools).top(), 1)
            << at << ": Modes start " << layoutSceneRect(modes).top() - layoutSceneRect(tools).top()
            << " px below Tools";
        saveLayoutScreenshots(*f.app, window, QStringLiteral("home"), true);

        f.app->mainViewModel()->selectSidebarItem(NavigationItem::transcripts);
        QQuickItem* list = nullptr;
        QList<QQuickItem*> cards;
        ASSERT_TRUE(waitUntil([&] {
            cards.clear();
            list = test::visibleQuickItemNamed(window->contentItem(), "transcriptsList");
            layoutInstancesOf(list, "TranscriptListItem", cards);
            return !cards.isEmpty();
        })) << at
            << ": the library shows no card";
        layoutNextFrame(window);
        const QRectF listArea = layoutSceneRect(list);
        const QRectF card = layoutSceneRect(cards.first());
        EXPECT_TRUE(layoutCentredColumn(card, listArea, "the card")) << at;
        QQuickItem* title = test::visibleQuickItemNamed(window->contentItem(), "transcriptsTitle");
        ASSERT_TRUE(title);
        EXPECT_NEAR(layoutSceneRect(title).left(), card.left(), 1) << at << ": the heading is not over the cards";
        saveLayoutScreenshots(*f.app, window, QStringLiteral("library"), true);
    });
}
