// The speaker-labelled preview's tabs as a user switches them in the running application: the capsule picker in
// its top bar, clicked with the real pointer and reached with Tab and pressed with Space, writes the preview's
// selected tab, and the window shows that tab's page.
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "TestSupport.h"
#include "TestWindowManager.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"

#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

QQuickItem* previewTabsItem(QWindow* window, const QString& name)
{
    auto* quick = qobject_cast<QQuickWindow*>(window);
    return quick ? test::quickItemNamed(quick->contentItem(), name) : nullptr;
}

// Where the window last saw the pointer move, in its own coordinates.
class PointerSeen : public QObject {
public:
    explicit PointerSeen(QWindow& window) { window.installEventFilter(this); }
    std::optional<QPointF> position;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
            position = static_cast<QSinglePointEvent*>(event)->position();
        return QObject::eventFilter(watched, event);
    }
};

bool previewTabsPress(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

} // namespace

TEST(PreviewTabsDesktopTest, ThePickerSwitchesToNotesByMouseAndByKeys)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the desktop session's display";
    // The real pointer and keyboard: on the shared display another test's window could lie under the pointer or
    // take the focus.
    if (qEnvironmentVariableIsEmpty("ORVIX_PREVIEW_TABS_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (PreviewTabsDesktopTest.InAPrivateDesktop)";
    if (!test::TestWindowManager::isInstalled())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    // As on a desktop, a window manager keeps the preview above the main window that opens with it (without one,
    // the later window lies over the earlier and takes the click).
    test::TestWindowManager windowManager;
    ASSERT_TRUE(windowManager.start(qEnvironmentVariable("DISPLAY"))) << windowManager.failure.toStdString();
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.isTrayShown(); })) << "the session has no tray host";
    DictationPreviewWindowManager& preview = *app.previewDisplay();
    // A recording whose speakers are labelled: the preview shows its tabs.
    app.dictation().orchestrator.setState(DictationState::recording);
    preview.beginSession(true);
    QWindow* window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = app.windows().findWindow("dictationPreview");
        return window && window->isVisible();
    })) << "no preview window";
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); })) << "the preview window is never exposed";
    QQuickItem* notesSegment = nullptr;
    QQuickItem* notesPage = previewTabsItem(window, "dictationPreviewNotes");
    ASSERT_TRUE(waitUntil([&] {
        notesSegment = previewTabsItem(window, "glassCapsuleSegment_notes");
        return notesSegment && notesSegment->isVisible() && notesSegment->width() > 0;
    }));
    ASSERT_NE(notesPage, nullptr);
    EXPECT_EQ(preview.selectedTab(), DictationPreviewWindowManager::Tab::transcript);
    EXPECT_FALSE(notesPage->isVisible());

    // By mouse: the real pointer clicks the "Notes" segment, once the window has seen the pointer over it. The
    // segments settle their widths a turn after they show and the window manager may still move the window, so
    // the pointer follows the segment's centre until a move the window received lies inside the segment.
    PointerSeen seen(*window);
    QPoint aimed;
    ASSERT_TRUE(waitUntil([&] {
        const QPointF middle(notesSegment->width() / 2, notesSegment->height() / 2);
        const QPoint centre = notesSegment->mapToGlobal(middle).toPoint();
        if (centre != aimed && x11MovePointer(centre.x(), centre.y()))
            aimed = centre;
        return seen.position && notesSegment->contains(notesSegment->mapFromScene(*seen.position));
    })) << "the window never saw the pointer over the segment";
    ASSERT_TRUE(x11SetButtonDown(1, true));
    ASSERT_TRUE(x11SetButtonDown(1, false));
    ASSERT_TRUE(waitUntil([&] { return preview.selectedTab() == DictationPreviewWindowManager::Tab::notes; }));
    ASSERT_TRUE(waitUntil([&] { return notesPage->isVisible(); }));
    QQuickItem* tabs = previewTabsItem(window, "dictationPreviewTabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->property("selectedIndex").toInt(), 1);
    EXPECT_LE(tabs->width(), 320);
    // The screenshots of the preview on its notes, light and dark, when asked for.
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            QSignalSpy drawn(qobject_cast<QQuickWindow*>(window), &QQuickWindow::frameSwapped);
            app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            test::waitForSignal(drawn);
            // The picker's highlight slides to its segment for a fifth of a second: the picture waits for it (a
            // picture only; nothing is asserted on the time).
            QTest::qWait(500);
            EXPECT_TRUE(qobject_cast<QQuickWindow*>(window)->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("dictation-preview-%1.png").arg(QLatin1String(scheme)))));
        }
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }

    // Back to the transcript from the preview's side: the picker follows.
    preview.setSelectedTab(DictationPreviewWindowManager::Tab::transcript);
    ASSERT_TRUE(waitUntil([&] { return tabs->property("selectedIndex").toInt() == 0 && !notesPage->isVisible(); }));

    // By keys: Tab moves the focus along the window's controls until it is on "Notes", Space presses it.
    window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    auto* quick = qobject_cast<QQuickWindow*>(window);
    ASSERT_NE(quick, nullptr);
    for (int presses = 0; presses < 12 && !notesSegment->hasActiveFocus(); ++presses) {
        QQuickItem* before = quick->activeFocusItem();
        ASSERT_TRUE(previewTabsPress(QStringLiteral("Tab")));
        // Each press moves the focus on (or it has come round to where it started: the loop's bound ends it).
        waitUntil([&] { return quick->activeFocusItem() != before; });
    }
    ASSERT_TRUE(notesSegment->hasActiveFocus()) << "Tab never reached the segment";
    ASSERT_TRUE(previewTabsPress(QStringLiteral("space")));
    ASSERT_TRUE(waitUntil([&] { return preview.selectedTab() == DictationPreviewWindowManager::Tab::notes; }));
    EXPECT_TRUE(waitUntil([&] { return notesPage->isVisible(); }));
    preview.endSession();
    app.dictation().orchestrator.setState(DictationState::idle);
}

// In a meeting, the preview's top bar offers the meeting type: its list opens whole inside the small window, under
// the box, with every type. With ORVIX_SCREENSHOT_DIR, the open list in both schemes, named after the screen's size.
TEST(PreviewTabsDesktopTest, TheMeetingTypeListOpensInsideThePreview)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the desktop session's display";
    if (qEnvironmentVariableIsEmpty("ORVIX_PREVIEW_TABS_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (PreviewTabsDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    app.start();
    auto meeting = TranscriptionMode::make({.name = QStringLiteral("Meeting Notes")});
    fakes.modelContainer.mainContext().insert(meeting);
    fakes.modelContainer.mainContext().save();
    app.dictation().orchestrator.setActiveTranscriptionMode(meeting, true);
    DictationPreviewWindowManager& preview = *app.previewDisplay();
    app.dictation().orchestrator.setState(DictationState::recording);
    preview.beginSession(true);
    QWindow* window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        window = app.windows().findWindow("dictationPreview");
        return window && window->isVisible() && window->isExposed();
    })) << "no preview window";
    auto* quick = qobject_cast<QQuickWindow*>(window);
    ASSERT_NE(quick, nullptr);
    QQuickItem* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        box = previewTabsItem(window, "meetingTypeMenu");
        return box && box->isVisible() && box->width() > 0;
    })) << "no meeting type box in a meeting's preview";
    auto* list = box->property("popup").value<QObject*>();
    ASSERT_NE(list, nullptr);
    QMetaObject::invokeMethod(list, "open");
    ASSERT_TRUE(waitUntil([&] { return list->property("opened").toBool(); }));
    auto* entries = list->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(entries, nullptr);
    const int types = box->property("count").toInt();
    EXPECT_GE(types, 2) << "the general type and the defaults";
    ASSERT_TRUE(waitUntil([&] { return entries->property("count").toInt() == types; }));
    QQuickItem* tabs = previewTabsItem(window, "dictationPreviewTabs");
    ASSERT_NE(tabs, nullptr);
    // Where the list, the box and the tabs beside it lie: inside the preview, however narrow it is, in the scheme
    // it opened in and after each change of scheme (which lays the bar out again).
    const auto checkPlacement = [&](const char* when) {
        SCOPED_TRACE(when);
        const QRectF shown = entries->mapRectToScene(QRectF(0, 0, entries->width(), entries->height()));
        const QRectF boxShown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF tabsShown = tabs->mapRectToScene(QRectF(0, 0, tabs->width(), tabs->height()));
        const QRectF preview(QPointF(0, 0), quick->size());
        EXPECT_TRUE(preview.contains(shown)) << "the list reaches past the window: " << shown.x() << "," << shown.y()
                                             << " " << shown.width() << "x" << shown.height();
        EXPECT_GE(shown.top(), boxShown.top()) << "the list opens over the tabs";
        EXPECT_TRUE(preview.contains(boxShown.adjusted(-1, -1, 1, 1)))
            << "the box reaches past the preview: " << boxShown.x() << "+" << boxShown.width() << " in "
            << quick->width();
        EXPECT_LE(tabsShown.right(), boxShown.left())
            << "the tabs run under the box: " << tabsShown.x() << "+" << tabsShown.width();
    };
    checkPlacement("as opened");

    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    {
        const QSize screen = window->screen()->size();
        for (const char* scheme : {"light", "dark"}) {
            app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            ASSERT_TRUE(test::waitForLaidOutFrame(quick));
            QTest::qWait(300); // the list's opening transition (nothing is asserted on the time)
            checkPlacement(scheme);
            if (folder.isEmpty())
                continue;
            EXPECT_TRUE(quick->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("dictation-preview-meeting-type-%1x%2-%3.png")
                                          .arg(screen.width())
                                          .arg(screen.height())
                                          .arg(QLatin1String(scheme)))));
        }
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }
    QMetaObject::invokeMethod(list, "close");
    preview.endSession();
    app.dictation().orchestrator.setState(DictationState::idle);
}
