// The main window with the keyboard alone, as a user without a pointer has it: real keys through XTest (no pointer
// event anywhere) move through the sidebar with the arrows, open the Transcripts library with Return, move
// between its cards, copy one with its button by Space and by Return, open it and leave its page with Escape;
// then open Settings, move to a section, toggle a switch, choose a segment and close a sheet with Escape. Each
// item the keys reach must draw the focus ring: the window's pixels just outside the item (where the ring is,
// apart from the fills that say "selected" and "hovered") differ from the same pixels without the focus. The
// first onboarding step starts with its ring on its primary button. The pages other screens push (a meeting's
// page, the meeting settings, Create Mode and a mode's editor, the writing-tool editor, the assistant's workspace)
// begin with the keyboard where they begin, ringed when the keys opened them, and Escape leaves them, the keyboard
// coming back to the card or row they were opened from, or to the new card of the same mode when Home's cards were
// made afresh meanwhile (KeyboardPagesDesktopTest); Settings → Advanced's on-device models move by the arrows, a
// text field and a combo box draw the ring outside them, and a drop-down and a check box show that ring and no
// outline of their own, text areas reached by Tab are brought into view and show the ring while they have the
// keyboard, and a meeting's speaker segment is edited, saved and cancelled by the keys (KeyboardListsDesktopTest).
// Every control Tab reaches on every Settings section draws its focus. Each suite runs in a desktop session of its
// own (<Suite>.InAPrivateDesktop): the keys go to whichever window has the keyboard.
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "QtStyleParts.h"
#include "TestSupport.h"
#include "X11TestKeys.h"
#include "home/HomeViewModel.h"
#include "meetings/MeetingsViewModel.h"
#include "onboarding/OnboardingServices.h"
#include "providers/AIProvider.h"
#include "providers/APIKeyManager.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsSection.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/NavigationItem.h"
#include "writing/WritingToolsScreenModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ios>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool keyboardDesktopSkipped()
{
    return !orvix::test::inItsOwnDesktop("ORVIX_KEYBOARD_DESKTOP");
}

// The web editor's items are built without run-time type information, which the sanitizer's check of each
// call's dynamic type cannot read: the walks leave that check out.
__attribute__((no_sanitize("vptr"))) QQuickItem* keyboardDesktopFind(QQuickItem* item, const QString& name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = keyboardDesktopFind(child, name))
            return found;
    return nullptr;
}

// Whether the item is an instance of that QML component (its class is named after the file).
__attribute__((no_sanitize("vptr"))) bool keyboardDesktopIsA(const QQuickItem* item, const char* component)
{
    for (const QMetaObject* meta = item ? item->metaObject() : nullptr; meta; meta = meta->superClass())
        if (QByteArray(meta->className()).startsWith(QByteArray(component) + "_QMLTYPE_"))
            return true;
    return false;
}

// The first item under `item` that is an instance of that QML component.
__attribute__((no_sanitize("vptr"))) QQuickItem* keyboardDesktopFindA(QQuickItem* item, const char* component)
{
    if (!item || keyboardDesktopIsA(item, component))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = keyboardDesktopFindA(child, component))
            return found;
    return nullptr;
}

// The kit's rings shown under the item: a control draws one, never one of its own beside its caller's.
int keyboardDesktopRingsShown(QQuickItem* item)
{
    int shown = item->objectName() == u"focusRing" && item->isVisible() ? 1 : 0;
    for (QQuickItem* child : item->childItems())
        shown += keyboardDesktopRingsShown(child);
    return shown;
}

// The transcripts library's card of that transcript, when it is made.
__attribute__((no_sanitize("vptr"))) QQuickItem* keyboardDesktopCard(QQuickItem* item, const QString& id)
{
    if (!item)
        return nullptr;
    if (keyboardDesktopIsA(item, "TranscriptListItem")
        && item->property("row").toMap().value(QStringLiteral("id")).toString() == id)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = keyboardDesktopCard(child, id))
            return found;
    return nullptr;
}

// How far outside an item the pictures reach: past the ring, which lies a few pixels outside the item.
constexpr int keyboardDesktopMargin = 6;

// The window's pixels over the item and a margin around it.
QImage keyboardDesktopPixels(QQuickWindow* window, QQuickItem* item)
{
    const QRectF area
        = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
              .adjusted(-keyboardDesktopMargin, -keyboardDesktopMargin, keyboardDesktopMargin, keyboardDesktopMargin);
    const qreal ratio = window->devicePixelRatio();
    return window->grabWindow().copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
}

// How deep into the item the band reaches: an item may draw its ring a little inside its edge (a row whose fill
// is inset), never deeper.
constexpr int keyboardDesktopInset = 4;

// How many pixels of the band along the item's edge (the margin outside it and the inset inside it) differ
// between two pictures of it. A ring around the item changes much of the band; the fills that say "selected" and
// "hovered" change the inside.
int keyboardDesktopBandChange(const QImage& one, const QImage& other)
{
    if (one.size() != other.size())
        return one.width() * one.height();
    const int depth = keyboardDesktopMargin + keyboardDesktopInset;
    const QRect inside = one.rect().adjusted(depth, depth, -depth, -depth);
    int changed = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (!inside.contains(x, y) && one.pixel(x, y) != other.pixel(x, y))
                ++changed;
    return changed;
}

// The change a ring makes at least: a line of pixels around the whole item, where the ring is two wide.
int keyboardDesktopRingChange(const QImage& picture)
{
    return picture.width() + picture.height() - 4 * keyboardDesktopMargin;
}

// How many pixels differ between two pictures of an item in the margin outside it alone, where the ring is and
// the item's own look is not.
int keyboardDesktopOutsideChange(const QImage& one, const QImage& other)
{
    if (one.size() != other.size())
        return one.width() * one.height();
    const QRect item = one.rect().adjusted(
        keyboardDesktopMargin, keyboardDesktopMargin, -keyboardDesktopMargin, -keyboardDesktopMargin);
    int changed = 0;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (!item.contains(x, y) && one.pixel(x, y) != other.pixel(x, y))
                ++changed;
    return changed;
}

// How many pixels of the item's own edge (its outermost two pixels, where an outline is) differ between two
// pictures of it, along the middle half of each side: a round item's corners hold the ring around it.
int keyboardDesktopEdgeChange(const QImage& one, const QImage& other)
{
    if (one.size() != other.size())
        return one.width() * one.height();
    const int margin = keyboardDesktopMargin;
    const QRect item = one.rect().adjusted(margin, margin, -margin, -margin);
    const QRect inside = item.adjusted(2, 2, -2, -2);
    const auto middle
        = [](int at, int from, int length) { return at >= from + length / 4 && at < from + length * 3 / 4; };
    int changed = 0;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x) {
            const bool topOrBottom = (y < inside.top() || y > inside.bottom()) && middle(x, item.left(), item.width());
            const bool leftOrRight = (x < inside.left() || x > inside.right()) && middle(y, item.top(), item.height());
            if ((topOrBottom || leftOrRight) && one.pixel(x, y) != other.pixel(x, y))
                ++changed;
        }
    return changed;
}

// The warnings QML gave while a fixture lived (a binding's error, a type that did not load), and the handler
// they go on to.
QStringList keyboardDesktopQmlWarnings;
QtMessageHandler keyboardDesktopPreviousHandler = nullptr;

void collectKeyboardDesktopQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        keyboardDesktopQmlWarnings << message;
    keyboardDesktopPreviousHandler(type, context, message);
}

// The application with a few transcripts, its main window up on Home and holding the keyboard.
struct KeyboardDesktopFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;

    KeyboardDesktopFixture()
    {
        keyboardDesktopQmlWarnings.clear();
        keyboardDesktopPreviousHandler = qInstallMessageHandler(collectKeyboardDesktopQmlWarnings);
    }
    ~KeyboardDesktopFixture()
    {
        app.reset();
        qInstallMessageHandler(keyboardDesktopPreviousHandler);
    }
    KeyboardDesktopFixture(const KeyboardDesktopFixture&) = delete;
    KeyboardDesktopFixture& operator=(const KeyboardDesktopFixture&) = delete;

    // QML said nothing was wrong while the keys went through the screens.
    ::testing::AssertionResult noQmlWarnings() const
    {
        if (keyboardDesktopQmlWarnings.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << keyboardDesktopQmlWarnings.join(QLatin1Char('\n')).toStdString();
    }

    // No control in the window draws a part in Qt's own style (the desktop palette's shades, its focus frame).
    ::testing::AssertionResult drawsNothingInQtsStyle(const char* where) const
    {
        test::QtStyleParts parts;
        parts.walk(window->contentItem());
        if (parts.found.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << where << ": " << parts.found.join(QLatin1Char('\n')).toStdString();
    }

    std::shared_ptr<Transcript> add(const QString& text, int minutesAgo)
    {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(text);
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo));
        fakes.modelContainer.mainContext().insert(transcript);
        return transcript;
    }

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
        window->requestActivate();
        if (!waitUntil([&] { return window->isActive(); }))
            return ::testing::AssertionFailure() << "the main window never took the keyboard";
        return ::testing::AssertionSuccess();
    }

    // Whether the X server sends typed keys to the window now: Qt's "active" is what it last heard, and the
    // keys go where the server has the focus when they arrive.
    bool hasXFocus() const { return x11InputFocusWindow() == static_cast<unsigned long>(window->winId()); }

    // One key pressed and let go through XTest, with Shift held around it when asked, once the window has the
    // X server's keyboard focus (a key sent before would go elsewhere).
    ::testing::AssertionResult key(const QString& keysym, bool shift = false)
    {
        if (!waitUntil([&] { return hasXFocus(); }))
            return ::testing::AssertionFailure()
                << "the X server never gave the window the keyboard for " << keysym.toStdString() << "; it has 0x"
                << std::hex << x11InputFocusWindow().value_or(0);
        QStringList keys{keysym};
        if (shift)
            keys.prepend(QStringLiteral("Shift_L"));
        if (!x11TapKeys(keys))
            return ::testing::AssertionFailure() << "XTest could not press " << keysym.toStdString();
        return ::testing::AssertionSuccess();
    }

    // A meeting: a completed transcript with a turn of each of two speakers.
    std::shared_ptr<Transcript> addMeeting(const QString& name, const QString& text)
    {
        const auto meeting = add(text, 30);
        meeting->setName(name);
        qint64 order = 0;
        for (const char* who : {"Ann", "Bo"}) {
            auto speaker = std::make_shared<Speaker>();
            speaker->setSpeakerId(order + 1);
            speaker->setDisplayName(QString::fromLatin1(who));
            speaker->setTranscript(meeting);
            auto segment = std::make_shared<SpeakerSegment>();
            segment->setText(text);
            segment->setOrderIndex(order++);
            segment->setSpeaker(speaker);
            segment->setTranscript(meeting);
        }
        return meeting;
    }

    // Typed as a user types it, a key at a time once the window has the keyboard.
    ::testing::AssertionResult type(const QString& text)
    {
        for (const QChar c : text)
            if (auto typed = key(c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c)); !typed)
                return typed;
        return ::testing::AssertionSuccess();
    }

    // The sidebar's entry chosen by the keys: Tab into the sidebar, Down or Up to the entry, Return.
    ::testing::AssertionResult openDestination(const QString& id)
    {
        const auto inSidebar
            = [](QQuickItem* item) { return item && item->objectName().startsWith(QLatin1String("sidebar-")); };
        // The sidebar comes first in the Tab chain; from a screen's control, Tab comes round to it.
        if (auto reached = pressUntil(QStringLiteral("Tab"), inSidebar); !reached)
            return reached;
        QQuickItem* first = find(QStringLiteral("sidebar-transcribe"));
        if (auto reached = pressUntil(QStringLiteral("Home"), first, false, 1); !reached)
            return reached;
        const QString entry = QStringLiteral("sidebar-") + id;
        if (auto reached = pressUntil(
                QStringLiteral("Down"), [&](QQuickItem* item) { return item && item->objectName() == entry; }, false,
                6);
            !reached)
            return reached;
        if (auto pressed = key(QStringLiteral("Return")); !pressed)
            return pressed;
        if (!waitUntil([&] { return app->mainViewModel()->selectedItemRaw() == id; }))
            return ::testing::AssertionFailure()
                << "Return chose " << app->mainViewModel()->selectedItemRaw().toStdString();
        return ::testing::AssertionSuccess();
    }

    // A page pushed on the named stack has the keyboard on the control inside the named one (its Back) once
    // the stack has come to rest, and draws the ring there: the band around it changes by a ring's worth when
    // Tab takes the keyboard on to the next control.
    ::testing::AssertionResult pageBeginsRingedOn(const QString& stackName, const QString& backName)
    {
        QQuickItem* stack = find(stackName);
        QQuickItem* back = nullptr;
        if (!waitUntil([&] {
                back = find(backName);
                return stack && !stack->property("busy").toBool() && back && back->isVisible() && focused()
                    && (focused() == back || back->isAncestorOf(focused()));
            }))
            return ::testing::AssertionFailure() << "the page's keyboard does not start on " << backName.toStdString()
                                                 << "; it is on " << focusedName().toStdString();
        QQuickItem* control = focused();
        // A frame drawn after the page came to rest: the picture shows it whole.
        if (!test::waitForLaidOutFrame(window))
            return ::testing::AssertionFailure() << "the window drew no frame";
        const QImage ringed = keyboardDesktopPixels(window, control);
        if (auto pressed = key(QStringLiteral("Tab")); !pressed)
            return pressed;
        if (!waitUntil([&] { return focused() != control; }))
            return ::testing::AssertionFailure() << "Tab left " << backName.toStdString() << " where it was";
        int change = 0;
        if (!waitUntil([&] {
                change = keyboardDesktopBandChange(keyboardDesktopPixels(window, control), ringed);
                return change >= keyboardDesktopRingChange(ringed);
            }))
            return ::testing::AssertionFailure()
                << backName.toStdString() << " drew no ring while the page began with the keyboard on it: " << change
                << " pixels around it changed when the focus left, a ring changes "
                << keyboardDesktopRingChange(ringed);
        return ::testing::AssertionSuccess();
    }

    // The item with the keyboard lies whole inside the window.
    bool focusInView() const
    {
        const QQuickItem* item = focused();
        return item
            && QRectF(0, 0, window->width(), window->height())
                   .contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
    }

    // The pictures of the window with the keyboard back on the named control (Shift+Tab), when they are asked for.
    void screenshotsOnControl(const QString& name, const QString& picture)
    {
        if (qEnvironmentVariableIsEmpty("ORVIX_SCREENSHOT_DIR"))
            return;
        QQuickItem* control = find(name);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(pressUntil(
            QStringLiteral("Tab"),
            [&](QQuickItem* item) { return item && (item == control || control->isAncestorOf(item)); }, true, 4));
        screenshots(picture);
    }

    // Where the keyboard is as Qt and as the X server have it, for a failure's message.
    std::string keyboardState() const
    {
        return std::string(window->isActive() ? "Qt has the window active" : "Qt has the window inactive")
            + (hasXFocus() ? ", the X server's focus on it" : ", the X server's focus elsewhere");
    }

    QQuickItem* find(const QString& name) const { return keyboardDesktopFind(window->contentItem(), name); }
    QQuickItem* focused() const { return window->activeFocusItem(); }
    QString focusedName() const { return focused() ? focused()->objectName() : QStringLiteral("<nothing>"); }

    // Presses the key until `reached` holds of the focused item, at most `limit` times.
    ::testing::AssertionResult pressUntil(
        const QString& keysym, const std::function<bool(QQuickItem*)>& reached, bool shift = false, int limit = 40)
    {
        for (int i = 0; i < limit; ++i) {
            if (reached(focused()))
                return ::testing::AssertionSuccess();
            const QQuickItem* before = focused();
            if (auto pressed = key(keysym, shift); !pressed)
                return pressed;
            // The key has arrived when the focus has moved (Tab never leaves it where it is with more than one
            // item to go to).
            waitUntil([&] { return focused() != before; });
        }
        if (reached(focused()))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << keysym.toStdString() << " pressed " << limit << " times never reached it; the focus is on "
            << focusedName().toStdString();
    }
    ::testing::AssertionResult pressUntil(const QString& keysym, QQuickItem* target, bool shift = false, int limit = 40)
    {
        return pressUntil(
            keysym, [target](QQuickItem* item) { return item == target; }, shift, limit);
    }

    // Once the named control shows, Tab until the keyboard is on it (or inside it), then the key.
    ::testing::AssertionResult tabIntoAndPress(const QString& name, const QString& keysym)
    {
        QQuickItem* control = nullptr;
        if (!waitUntil([&] {
                control = find(name);
                return control && control->isVisible() && control->width() > 0;
            }))
            return ::testing::AssertionFailure() << name.toStdString() << " never showed";
        if (auto reached = pressUntil(QStringLiteral("Tab"),
                [&](QQuickItem* item) { return item && (item == control || control->isAncestorOf(item)); });
            !reached)
            return reached;
        return key(keysym);
    }

    // The item draws its focus: the band around it differs, by a ring's worth of pixels, from `unfocused` (a
    // picture of it without the focus, in the same state otherwise).
    ::testing::AssertionResult showsFocus(QQuickItem* item, const QImage& unfocused, const char* what)
    {
        if (!item || !item->hasActiveFocus())
            return ::testing::AssertionFailure()
                << what << " has not the keyboard; it is on " << focusedName().toStdString();
        int change = 0;
        if (waitUntil([&] {
                change = keyboardDesktopBandChange(keyboardDesktopPixels(window, item), unfocused);
                return change >= keyboardDesktopRingChange(unfocused);
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << what << " draws no focus ring: " << change << " of the pixels around it "
            << "changed, a ring changes " << keyboardDesktopRingChange(unfocused);
    }
    // The item no longer draws the focus: the band around it is as in `unfocused` again.
    ::testing::AssertionResult showsNoFocus(QQuickItem* item, const QImage& unfocused, const char* what)
    {
        int change = 0;
        if (waitUntil([&] {
                change = keyboardDesktopBandChange(keyboardDesktopPixels(window, item), unfocused);
                return change < keyboardDesktopRingChange(unfocused) / 4;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << what << " still draws a ring: " << change << " pixels around it";
    }

    // The window in the light and the dark scheme at the given sizes, when ORVIX_SCREENSHOT_DIR asks for them.
    void screenshots(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        const QSize before = window->size();
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            window->resize(size);
            // A picture named after a size shows that size: the X server's answer to the resize and the scene laid
            // out to it, however long a loaded machine takes; a window that never takes the size fails the step
            // and leaves no picture.
            if (!waitUntil([&] { return window->size() == size && window->contentItem()->size() == QSizeF(size); })) {
                ADD_FAILURE() << name.toStdString() << ": the window stayed at " << window->width() << "x"
                              << window->height() << " instead of " << size.width() << "x" << size.height()
                              << "; no picture written";
                continue;
            }
            for (const char* scheme : {"light", "dark"}) {
                app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                // The cards fade to the scheme's fill while their texts change at once: a picture taken within
                // the fade shows the other scheme's fill. A picture only; nothing is asserted on the time.
                QTest::qWait(400);
                // Two frames: the symbols' images are drawn a frame after the colours change.
                for (int frame = 0; frame < 2; ++frame)
                    test::waitForLaidOutFrame(window);
                const QImage picture = window->grabWindow();
                if (picture.size() != size * window->devicePixelRatio()) {
                    ADD_FAILURE() << name.toStdString() << ": the window drew " << picture.width() << "x"
                                  << picture.height() << " for " << size.width() << "x" << size.height()
                                  << "; no picture written";
                    continue;
                }
                EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                                   .arg(name)
                                                                   .arg(size.width())
                                                                   .arg(size.height())
                                                                   .arg(QLatin1String(scheme)))));
            }
        }
        app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
        window->resize(before);
        waitUntil([&] { return window->size() == before; });
    }
};

} // namespace

TEST(KeyboardOnlyDesktopTest, TheSidebarTheLibraryATranscriptAndSettingsWithTheKeysAlone)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardOnlyDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    const auto newer = f.add(QStringLiteral("Ship the release on Friday and write the notes."), 5);
    const auto older = f.add(QStringLiteral("The quarterly budget review moved to Thursday."), 90);
    ASSERT_TRUE(f.start());
    MainViewModel& main = *f.app->mainViewModel();
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();

    // The sidebar: its entries pictured before the keyboard reaches them; Tab enters it, Down and Up move from
    // entry to entry, each drawing the ring while the one left behind draws it no more; End reaches the last.
    QList<QQuickItem*> entries;
    QList<QImage> entriesUnfocused;
    for (const char* id : {"transcribe", "transcripts", "meetings", "vocabulary", "writingTools", "settings"}) {
        QQuickItem* entry = f.find(QStringLiteral("sidebar-") + QLatin1String(id));
        ASSERT_NE(entry, nullptr) << id;
        entries << entry;
        entriesUnfocused << keyboardDesktopPixels(f.window, entry);
    }
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"),
        [](QQuickItem* item) { return item && item->objectName().startsWith(QLatin1String("sidebar-")); }));
    ASSERT_EQ(f.focused(), entries[0]) << "Tab enters the sidebar at its first entry";
    EXPECT_TRUE(f.showsFocus(entries[0], entriesUnfocused[0], "the Home entry"));
    ASSERT_TRUE(f.key(QStringLiteral("Down")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == entries[1]; }))
        << f.focusedName().toStdString() << " (" << f.keyboardState() << ")";
    EXPECT_TRUE(f.showsFocus(entries[1], entriesUnfocused[1], "the Transcripts entry"));
    EXPECT_TRUE(f.showsNoFocus(entries[0], entriesUnfocused[0], "the Home entry"));
    ASSERT_TRUE(f.key(QStringLiteral("End")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == entries[5]; })) << f.focusedName().toStdString();
    ASSERT_TRUE(f.key(QStringLiteral("Up")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == entries[4]; })) << f.focusedName().toStdString();
    EXPECT_EQ(main.selectedItemRaw(), QStringLiteral("transcribe")) << "moving the focus selects nothing";

    // Home's Transcribe Files card: ringed, Space opens its screen; Escape there goes back to Home.
    QQuickItem* filesCard = f.find(QStringLiteral("transcribeFilesCard"));
    ASSERT_NE(filesCard, nullptr);
    const QImage filesCardUnfocused = keyboardDesktopPixels(f.window, filesCard);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), filesCard));
    EXPECT_TRUE(f.showsFocus(filesCard, filesCardUnfocused, "the Transcribe Files card"));
    ASSERT_TRUE(f.key(QStringLiteral("space")));
    QQuickItem* filesBack = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        filesBack = f.find(QStringLiteral("transcribeFilesBack"));
        return filesBack && filesBack->isVisible();
    }));
    ASSERT_TRUE(
        f.pressUntil(QStringLiteral("Tab"), [&](QQuickItem* item) { return item && filesBack->isAncestorOf(item); }));
    EXPECT_TRUE(f.drawsNothingInQtsStyle("Transcribe Files"));
    const qsizetype routes = f.app->home()->routes().size();
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return f.app->home()->routes().size() == routes - 1; }))
        << "Escape went back to Home: " << f.app->home()->routes().size() << " routes, the focus on "
        << f.focusedName().toStdString() << " " << (f.focused() ? f.focused()->metaObject()->className() : "");

    // Back up to the sidebar's Transcripts entry.
    ASSERT_TRUE(f.pressUntil(
        QStringLiteral("Tab"),
        [](QQuickItem* item) { return item && item->objectName().startsWith(QLatin1String("sidebar-")); }, true));
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Up"), entries[1]));

    // Return opens the Transcripts library; the entry keeps the keyboard, now selected and still ringed.
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return main.selectedItemRaw() == QLatin1String("transcripts"); }))
        << main.selectedItemRaw().toStdString();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 2; }));
    QQuickItem* newerCard = nullptr;
    QQuickItem* olderCard = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        newerCard = keyboardDesktopCard(f.window->contentItem(), newer->id().toString(QUuid::WithoutBraces));
        olderCard = keyboardDesktopCard(f.window->contentItem(), older->id().toString(QUuid::WithoutBraces));
        return newerCard && olderCard && newerCard->width() > 0 && olderCard->width() > 0;
    }));
    QQuickItem* copyButton = keyboardDesktopFind(newerCard, QStringLiteral("iconButtonSquare"));
    ASSERT_NE(copyButton, nullptr);
    const QImage newerUnfocused = keyboardDesktopPixels(f.window, newerCard);
    const QImage olderUnfocused = keyboardDesktopPixels(f.window, olderCard);
    const QImage copyUnfocused = keyboardDesktopPixels(f.window, copyButton);

    // Tab reaches the first card; Down and Up move between the cards.
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), newerCard));
    EXPECT_TRUE(f.showsFocus(newerCard, newerUnfocused, "the first card"));
    f.screenshots(QStringLiteral("keyboard-library-card"));
    ASSERT_TRUE(f.key(QStringLiteral("Down")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == olderCard; })) << f.focusedName().toStdString();
    EXPECT_TRUE(f.showsFocus(olderCard, olderUnfocused, "the second card"));
    EXPECT_TRUE(f.showsNoFocus(newerCard, newerUnfocused, "the first card"));
    ASSERT_TRUE(f.key(QStringLiteral("Up")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == newerCard; })) << f.focusedName().toStdString();

    // The card's copy button: reached by Tab, ringed, and it copies with Space and with Return alike.
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), copyButton, false, 1));
    EXPECT_TRUE(f.showsFocus(copyButton, copyUnfocused, "the card's copy button"));
    ASSERT_TRUE(f.key(QStringLiteral("space")));
    EXPECT_TRUE(waitUntil([&] { return f.fakes.pasteboard.plainText() == newer->finalText(); }))
        << f.fakes.pasteboard.plainText().value_or(QStringLiteral("<nothing>")).toStdString();
    ASSERT_TRUE(f.fakes.pasteboard.writeText(QStringLiteral("something else")));
    const qint64 changes = f.fakes.pasteboard.changeCount();
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return f.fakes.pasteboard.plainText() == newer->finalText(); }))
        << "Return presses the copy button as Space does";
    EXPECT_EQ(f.fakes.pasteboard.changeCount(), changes + 1) << "one press, one copy";
    EXPECT_FALSE(library.hasSelection()) << "the key went to the button, not to the card around it";

    // Back to the card, Return opens its page with the keyboard on the Back button, ringed.
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), newerCard, true, 1));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));
    EXPECT_EQ(library.selectedTranscript()->id(), newer->id());
    QQuickItem* back = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        back = f.find(QStringLiteral("transcriptBackButton"));
        return back && back->hasActiveFocus();
    })) << "the page's keyboard starts on Back; it is on "
        << f.focusedName().toStdString();
    const QImage backFocused = keyboardDesktopPixels(f.window, back);
    f.screenshots(QStringLiteral("keyboard-transcript-page"));

    // Its copy button, a few Tabs on, is ringed too (Back is not any more) and copies the page's text.
    QQuickItem* pageCopy = f.find(QStringLiteral("transcriptCopyButton"));
    ASSERT_NE(pageCopy, nullptr);
    const QImage pageCopyUnfocused = keyboardDesktopPixels(f.window, pageCopy);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), pageCopy, false, 6));
    EXPECT_TRUE(f.showsFocus(pageCopy, pageCopyUnfocused, "the page's copy button"));
    EXPECT_GE(keyboardDesktopBandChange(keyboardDesktopPixels(f.window, back), backFocused),
        keyboardDesktopRingChange(backFocused))
        << "the Back button drew the ring while it had the keyboard";
    ASSERT_TRUE(f.fakes.pasteboard.writeText(QStringLiteral("something else")));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return f.fakes.pasteboard.plainText() == newer->finalText(); }))
        << f.fakes.pasteboard.plainText().value_or(QStringLiteral("<nothing>")).toStdString();

    // Escape leaves the page; the keyboard is back on the card it was opened from.
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return !library.hasSelection(); }));
    ASSERT_TRUE(waitUntil([&] {
        newerCard = keyboardDesktopCard(f.window->contentItem(), newer->id().toString(QUuid::WithoutBraces));
        return newerCard && newerCard->hasActiveFocus();
    })) << "the focus is on "
        << f.focusedName().toStdString();
    EXPECT_TRUE(f.showsFocus(newerCard, newerUnfocused, "the card the page was opened from"));

    // Settings: back into the sidebar with Shift+Tab, End and Return.
    ASSERT_TRUE(f.pressUntil(
        QStringLiteral("Tab"),
        [](QQuickItem* item) { return item && item->objectName().startsWith(QLatin1String("sidebar-")); }, true));
    ASSERT_TRUE(f.key(QStringLiteral("End")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == entries[5]; })) << f.focusedName().toStdString();
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return main.selectedItemRaw() == QLatin1String("settings"); }));
    QQuickItem* general = nullptr;
    QQuickItem* audio = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        general = f.find(QStringLiteral("settingsSection General"));
        audio = f.find(QStringLiteral("settingsSection Audio & Mic"));
        return general && audio && audio->width() > 0;
    }));
    const QImage audioUnfocused = keyboardDesktopPixels(f.window, audio);

    // Tab reaches the sections, Down the next one, Return opens it.
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), general));
    ASSERT_TRUE(f.key(QStringLiteral("Down")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == audio; })) << f.focusedName().toStdString();
    EXPECT_TRUE(f.showsFocus(audio, audioUnfocused, "the Audio & Mic section"));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    QQuickItem* toggle = nullptr;
    QQuickItem* segments = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* page = f.find(QStringLiteral("audioSettingsPage"));
        toggle = keyboardDesktopFind(page, QStringLiteral("settingsToggleSwitch"));
        segments = keyboardDesktopFind(page, QStringLiteral("playbackOptions"));
        return toggle && segments && toggle->width() > 0;
    }));
    // The section keeps the keyboard and shows it, now selected too.
    EXPECT_TRUE(f.showsFocus(audio, audioUnfocused, "the selected Audio & Mic section"));

    // The page's first switch: ringed; Space toggles it, Return toggles it back.
    const QImage toggleUnfocused = keyboardDesktopPixels(f.window, toggle);
    const bool wasOn = toggle->property("checked").toBool();
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), toggle));
    EXPECT_TRUE(f.showsFocus(toggle, toggleUnfocused, "the switch"));
    f.screenshots(QStringLiteral("keyboard-settings-switch"));
    ASSERT_TRUE(f.key(QStringLiteral("space")));
    ASSERT_TRUE(waitUntil([&] { return toggle->property("checked").toBool() != wasOn; }));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return toggle->property("checked").toBool() == wasOn; }));

    // A segment that is not selected: ringed when focused, and Return chooses it.
    QQuickItem* segment = nullptr;
    for (QQuickItem* child : segments->childItems())
        if (child->objectName().startsWith(QLatin1String("segment ")) && !child->property("highlighted").toBool())
            segment = child;
    ASSERT_NE(segment, nullptr);
    const QImage segmentUnfocused = keyboardDesktopPixels(f.window, segment);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), segment));
    EXPECT_TRUE(f.showsFocus(segment, segmentUnfocused, "a segment"));
    EXPECT_FALSE(segment->property("highlighted").toBool()) << "the focus chose nothing";
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return segment->property("highlighted").toBool(); })) << "Return chose the segment";

    // The footer's Send Feedback opens its sheet with Return; Escape closes it.
    QQuickItem* feedback = f.find(QStringLiteral("settingsSendFeedback"));
    ASSERT_NE(feedback, nullptr);
    QObject* sheet = f.find(QStringLiteral("settingsView"))->findChild<QObject*>(QStringLiteral("feedbackSheet"));
    ASSERT_NE(sheet, nullptr);
    const QImage feedbackUnfocused = keyboardDesktopPixels(f.window, feedback);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), feedback, true));
    EXPECT_TRUE(f.showsFocus(feedback, feedbackUnfocused, "the footer's Send Feedback link"));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
}

TEST(KeyboardOnlyDesktopTest, TheFirstOnboardingStepStartsWithItsRingOnItsPrimaryButton)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardOnlyDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start(false));
    QQuickItem* step = f.find(QStringLiteral("onboardingStep"));
    ASSERT_NE(step, nullptr);
    QQuickItem* next = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        next = f.find(QStringLiteral("welcomeContinue"));
        return next && next->hasActiveFocus();
    })) << "the first step's keyboard is on "
        << f.focusedName().toStdString() << " (" << f.keyboardState() << "; the step at x " << step->x() << ", opacity "
        << step->opacity() << ")";
    // Once the step has slid and faded in (its animation ends exactly there), the same button without the focus:
    // the picture of it with the focus taken away, then given back.
    ASSERT_TRUE(waitUntil([&] { return step->x() == 0 && step->opacity() == 1; })) << "the step never showed whole";
    const QImage focused = keyboardDesktopPixels(f.window, next);
    next->setFocus(false);
    ASSERT_TRUE(waitUntil([&] { return !next->hasActiveFocus(); }));
    const QImage unfocused = keyboardDesktopPixels(f.window, next);
    EXPECT_GE(keyboardDesktopBandChange(focused, unfocused), keyboardDesktopRingChange(focused))
        << "the primary button draws a ring around it while it has the keyboard";
    next->forceActiveFocus(Qt::TabFocusReason);
    f.screenshots(QStringLiteral("keyboard-onboarding-welcome"));
    // Return takes the step's action.
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return f.app->onboarding()->currentStep() == OnboardingStep::permissions; }))
        << "Return went on to the next step";

    // The next step's pictures with the keyboard on its Back, in the header.
    QQuickItem* back = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        back = f.find(QStringLiteral("onboardingBack"));
        return back && back->isVisible() && step->x() == 0 && step->opacity() == 1;
    })) << "the permissions step never showed whole";
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), back));
    f.screenshots(QStringLiteral("keyboard-onboarding-permissions"));
}

// The Meetings screen by the keys: a meeting's row opens its page with the keyboard on Back, ringed, and Escape
// goes back to the list with the keyboard on that row again, ringed; the meeting settings' page does the same
// from the gear button.
TEST(KeyboardPagesDesktopTest, AMeetingsPageAndTheMeetingSettingsBeginRingedAndEscapeGoesBack)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardPagesDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    f.addMeeting(QStringLiteral("Budget review"), QStringLiteral("The budget moved to Thursday."));
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.openDestination(QStringLiteral("meetings")));
    MeetingsViewModel& meetings = *f.app->meetings();
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* list = f.find(QStringLiteral("meetingsList"));
        row = list ? keyboardDesktopFindA(list, "MeetingListItemView") : nullptr;
        return row && row->width() > 0;
    }));

    const QImage rowUnfocused = keyboardDesktopPixels(f.window, row);
    const QString rowId = row->property("row").toMap().value(QStringLiteral("id")).toString();
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), row));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return meetings.routeMaps().size() == 1; })) << "Return opened the meeting";
    EXPECT_TRUE(f.pageBeginsRingedOn(QStringLiteral("meetingsStack"), QStringLiteral("meetingBackButton")));
    EXPECT_TRUE(f.drawsNothingInQtsStyle("a meeting's page"));
    f.screenshotsOnControl(QStringLiteral("meetingBackButton"), QStringLiteral("keyboard-meeting-page"));

    // On the notes tab, the note settings button shows its ring; the sheet it opens takes the keyboard, and
    // Escape closes the sheet alone, the keyboard back on the button.
    QQuickItem* page = f.find(QStringLiteral("meetingPage"));
    ASSERT_NE(page, nullptr);
    QMetaObject::invokeMethod(
        page->property("page").value<QObject*>(), "selectTab", Q_ARG(QString, QStringLiteral("notes")));
    QQuickItem* notesButton = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notesButton = f.find(QStringLiteral("meetingNoteSettingsButton"));
        return notesButton && notesButton->isVisible() && notesButton->width() > 0;
    }));
    const QImage buttonUnfocused = keyboardDesktopPixels(f.window, notesButton);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), notesButton));
    EXPECT_TRUE(f.showsFocus(notesButton, buttonUnfocused, "the meeting note settings button"));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    QObject* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = f.window->findChild<QObject*>(QStringLiteral("meetingNotesSettingsSheet"));
        return sheet && sheet->property("opened").toBool();
    })) << "Return opened the meeting note settings";
    auto* sheetContent = sheet->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(sheetContent, nullptr);
    EXPECT_TRUE(waitUntil([&] { return f.focused() && sheetContent->isAncestorOf(f.focused()); }))
        << "the sheet took the keyboard; it is on " << f.focusedName().toStdString();
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); })) << "Escape closed the sheet";
    EXPECT_EQ(meetings.routeMaps().size(), 1) << "the meeting page stays behind the closed sheet";
    EXPECT_TRUE(waitUntil([&] { return f.focused() == notesButton; }))
        << "back from the sheet, the focus is on " << f.focusedName().toStdString();

    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return meetings.routeMaps().isEmpty(); }))
        << "Escape went back to the list; the focus is on " << f.focusedName().toStdString();
    // Back on the list, the keyboard is on the meeting's row again, ringed, so the keys go on from there.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* focused = f.focused();
        return keyboardDesktopIsA(focused, "MeetingListItemView")
            && focused->property("row").toMap().value(QStringLiteral("id")).toString() == rowId;
    })) << "back from the meeting, the focus is on "
        << f.focusedName().toStdString();
    EXPECT_TRUE(f.showsFocus(f.focused(), rowUnfocused, "the meeting's row, come back to"));

    // The gear button opens the meeting settings; Escape leaves them.
    QQuickItem* gear = f.find(QStringLiteral("meetingsSettingsButton"));
    ASSERT_NE(gear, nullptr);
    ASSERT_TRUE(
        f.pressUntil(QStringLiteral("Tab"), [&](QQuickItem* item) { return item && gear->isAncestorOf(item); }));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return meetings.routeMaps().size() == 1; })) << "Return opened the meeting settings";
    EXPECT_TRUE(f.pageBeginsRingedOn(QStringLiteral("meetingsStack"), QStringLiteral("meetingSettingsBack")));
    EXPECT_TRUE(f.drawsNothingInQtsStyle("the meeting settings"));
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return meetings.routeMaps().isEmpty(); }))
        << "Escape left the meeting settings; the focus is on " << f.focusedName().toStdString();
    EXPECT_TRUE(waitUntil([&] { return f.focused() && gear->isAncestorOf(f.focused()); }))
        << "back from the settings, the focus is on " << f.focusedName().toStdString();
    EXPECT_TRUE(f.noQmlWarnings());
}

// Home's mode pages by the keys: Create Mode opens its page with the keyboard on Back, ringed, and Escape comes
// back with nothing made; a mode card's edit button opens the mode's editor, which Escape leaves as Back does.
// Each time the keyboard comes back to the control the page was opened from, ringed.
TEST(KeyboardPagesDesktopTest, CreateModeAndTheModeEditorBeginRingedAndEscapeGoesBack)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardPagesDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start());
    HomeViewModel& home = *f.app->home();
    const qsizetype modes = home.modes().size();
    ASSERT_GT(modes, 0) << "Home shows the default modes";

    QQuickItem* create = f.find(QStringLiteral("createModeButton"));
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(
        f.pressUntil(QStringLiteral("Tab"), [&](QQuickItem* item) { return item && create->isAncestorOf(item); }));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return home.routes().size() == 1; })) << "Return opened Create Mode";
    EXPECT_TRUE(f.pageBeginsRingedOn(QStringLiteral("homeStack"), QStringLiteral("modePageBack")));
    EXPECT_TRUE(f.drawsNothingInQtsStyle("Create Mode"));
    f.screenshotsOnControl(QStringLiteral("modePageBack"), QStringLiteral("keyboard-create-mode"));
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return home.routes().isEmpty(); }))
        << "Escape went back to Home; the focus is on " << f.focusedName().toStdString();
    EXPECT_EQ(home.modes().size(), modes) << "leaving by Escape made no mode";
    EXPECT_TRUE(waitUntil([&] { return f.focused() && create->isAncestorOf(f.focused()); }))
        << "back from Create Mode, the focus is on " << f.focusedName().toStdString();

    QQuickItem* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        edit = f.find(QStringLiteral("homeModeCardEdit"));
        return edit && edit->isVisible();
    }));
    const QString modeId = edit->parentItem()->property("mode").toMap().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(modeId.isEmpty());
    const QImage editUnfocused = keyboardDesktopPixels(f.window, edit);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), edit));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return home.routes().size() == 1; })) << "Return opened the mode's editor";
    ASSERT_TRUE(waitUntil([&] { return f.find(QStringLiteral("modeEditorView")) != nullptr; }));
    EXPECT_TRUE(f.pageBeginsRingedOn(QStringLiteral("homeStack"), QStringLiteral("modePageBack")));
    EXPECT_TRUE(f.drawsNothingInQtsStyle("the mode editor"));
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return home.routes().isEmpty(); }))
        << "Escape left the editor; the focus is on " << f.focusedName().toStdString();
    // Back on Home, the keyboard is on the edit button of the card the editor was opened from, ringed.
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* focused = f.focused();
        return focused && focused->objectName() == u"homeModeCardEdit"
            && focused->parentItem()->property("mode").toMap().value(QStringLiteral("id")).toString() == modeId;
    })) << "back from the editor, the focus is on "
        << f.focusedName().toStdString();
    EXPECT_TRUE(f.showsFocus(f.focused(), editUnfocused, "the mode card's edit button, come back to"));
    EXPECT_TRUE(f.noQmlWarnings());
}

// Home's cards made afresh while a mode's editor is open (another mode chosen meanwhile, from the tray or by a
// shortcut, moves that mode to the front and rebuilds the carousel): the edit button the editor was opened from is
// gone, and Escape brings the keyboard to the edit button of the new card of the same mode, ringed, not to the
// window's first control.
TEST(KeyboardPagesDesktopTest, TheModeEditorLeftAfterTheCardsWereRebuiltReturnsToTheNewCard)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardPagesDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start());
    HomeViewModel& home = *f.app->home();
    ASSERT_GE(home.modes().size(), 2) << "Home shows the default modes";
    QQuickItem* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        edit = f.find(QStringLiteral("homeModeCardEdit"));
        return edit && edit->isVisible();
    }));
    const auto modeOf
        = [](QQuickItem* button) { return button->parentItem()->property("mode").toMap().value("id").toString(); };
    const QString modeId = modeOf(edit);
    ASSERT_FALSE(modeId.isEmpty());
    QString other;
    for (const QVariant& mode : home.modes()) {
        if (const QString id = mode.toMap().value(QStringLiteral("id")).toString(); other.isEmpty() && id != modeId)
            other = id;
    }
    ASSERT_FALSE(other.isEmpty());

    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), edit));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return home.routes().size() == 1; })) << "Return opened the mode's editor";
    EXPECT_TRUE(f.pageBeginsRingedOn(QStringLiteral("homeStack"), QStringLiteral("modePageBack")));

    const QPointer<QQuickItem> opener(edit);
    home.activateMode(other);
    // The old cards are deleted later, as the running application's loop deletes them; the test's waits run no loop
    // of their own, so they delete them here.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return opener.isNull();
    })) << "the cards were made afresh";
    ASSERT_EQ(home.routes().size(), 1) << "the editor stays open over the new cards";

    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return home.routes().isEmpty(); }))
        << "Escape left the editor; the focus is on " << f.focusedName().toStdString();
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* focused = f.focused();
        return focused && focused->objectName() == u"homeModeCardEdit" && modeOf(focused) == modeId;
    })) << "back from the editor, the focus is on "
        << f.focusedName().toStdString();
    if (QQuickItem* focused = f.focused(); focused && focused->objectName() == u"homeModeCardEdit") {
        EXPECT_EQ(keyboardDesktopRingsShown(focused), 1) << "the new card's edit button shows the ring";
    }
    EXPECT_TRUE(f.noQmlWarnings());
}

// The writing tools' editor by the keys: Create Tool opens it with the keyboard on Back, ringed; Escape closes it. A
// tool's card is ringed as Tab reaches it and opens its tool by Space.
TEST(KeyboardPagesDesktopTest, TheWritingToolEditorBeginsRingedAndEscapeGoesBack)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardPagesDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.openDestination(QStringLiteral("writingTools")));
    WritingToolsScreenModel& screen = *f.app->writingToolsScreen();
    QQuickItem* create = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (create = f.find(QStringLiteral("createWritingTool"))) != nullptr; }));
    ASSERT_TRUE(
        f.pressUntil(QStringLiteral("Tab"), [&](QQuickItem* item) { return item && create->isAncestorOf(item); }));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return screen.isEditing(); })) << "Return opened the editor";
    EXPECT_TRUE(f.pageBeginsRingedOn(QStringLiteral("writingToolsScreen"), QStringLiteral("writingToolBack")));
    EXPECT_TRUE(f.drawsNothingInQtsStyle("the writing tool editor"));
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return !screen.isEditing(); }))
        << "Escape closed the editor; the focus is on " << f.focusedName().toStdString();

    // A tool's card: ringed as Tab reaches it, and Space opens its tool as Return does.
    QQuickItem* card = nullptr;
    const auto isCard
        = [](QQuickItem* item) { return item && item->objectName().startsWith(QLatin1String("writingToolCard ")); };
    ASSERT_TRUE(waitUntil([&] {
        const std::function<QQuickItem*(QQuickItem*)> first = [&](QQuickItem* item) -> QQuickItem* {
            if (isCard(item) && item->isVisible() && item->width() > 0)
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = first(child))
                    return found;
            return nullptr;
        };
        return (card = first(f.window->contentItem())) != nullptr;
    })) << "the screen lists the built-in tools";
    const QImage cardUnfocused = keyboardDesktopPixels(f.window, card);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), card));
    EXPECT_TRUE(f.showsFocus(card, cardUnfocused, "a tool's card"));
    ASSERT_TRUE(f.key(QStringLiteral("space")));
    ASSERT_TRUE(waitUntil([&] { return screen.isEditing(); })) << "Space opened the tool";
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return !screen.isEditing(); }));
    EXPECT_TRUE(f.noQmlWarnings());
}

// The assistant's workspace by the keys: AI Chat on the Meetings screen opens it with the keyboard in the
// question's field, where a question is typed; Escape goes back to the meetings.
TEST(KeyboardPagesDesktopTest, TheAssistantWorkspaceTakesAQuestionTypedByTheKeys)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardPagesDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    f.fakes.settings.setValue(SettingsKeys::aiChatFeatureEnabled, true);
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.openDestination(QStringLiteral("meetings")));
    MeetingsViewModel& meetings = *f.app->meetings();
    QQuickItem* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chat = f.find(QStringLiteral("meetingsAIChatButton"));
        return chat && chat->isVisible();
    }));
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), chat));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return meetings.routeMaps().size() == 1; })) << "Return opened the workspace";
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        field = f.find(QStringLiteral("draftPromptField"));
        return field && f.focused() && (f.focused() == field || field->isAncestorOf(f.focused()));
    })) << "the workspace's keyboard is on "
        << f.focusedName().toStdString();
    ASSERT_TRUE(f.type(QStringLiteral("what changed")));
    QQuickItem* editor = f.focused();
    EXPECT_TRUE(waitUntil([&] { return editor->property("text").toString() == QLatin1String("what changed"); }))
        << editor->property("text").toString().toStdString();
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return meetings.routeMaps().isEmpty(); }))
        << "Escape went back to the meetings; the focus is on " << f.focusedName().toStdString();
    // The workspace goes as the stack leaves it, saying nothing is wrong as it goes.
    EXPECT_TRUE(waitUntil([&] { return f.find(QStringLiteral("draftPromptField")) == nullptr; }));
    EXPECT_TRUE(f.noQmlWarnings());
}

// Settings → Advanced's on-device models by the keys: Tab reaches the first row, Down, End, Home and Up move the
// focus from row to row, each ringed as it comes, and Return on a row downloads its model.
TEST(KeyboardListsDesktopTest, TheOnDeviceModelsMoveByTheArrowsAndReturnDownloadsARowsModel)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardListsDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.openDestination(QStringLiteral("settings")));
    QQuickItem* general = nullptr;
    QQuickItem* advanced = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        general = f.find(QStringLiteral("settingsSection General"));
        advanced = f.find(QStringLiteral("settingsSection Advanced"));
        return general && advanced && advanced->width() > 0;
    }));
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), general));
    ASSERT_TRUE(f.key(QStringLiteral("End")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == advanced; })) << f.focusedName().toStdString();
    ASSERT_TRUE(f.key(QStringLiteral("Return")));

    // The rows in their order on the page.
    QList<QQuickItem*> rows;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* list = f.find(QStringLiteral("onDeviceModels"));
        rows.clear();
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName().startsWith(QLatin1String("localModelRow ")))
                rows << item;
            for (QQuickItem* child : item->childItems())
                collect(child);
        };
        if (list)
            collect(list);
        return rows.size() >= 3 && rows.last()->height() > 0;
    })) << rows.size()
        << " rows";
    std::sort(rows.begin(), rows.end(), [](QQuickItem* one, QQuickItem* other) { return one->y() < other->y(); });

    // Down, then Up: the focus goes to the second row and back, each scrolled into view.
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), rows.first(), false, 80));
    ASSERT_TRUE(f.key(QStringLiteral("Down")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == rows[1]; })) << f.focusedName().toStdString();
    ASSERT_TRUE(f.key(QStringLiteral("Up")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == rows.first(); })) << f.focusedName().toStdString();
    const QRectF second = rows[1]->mapRectToScene(QRectF(0, 0, rows[1]->width(), rows[1]->height()));
    ASSERT_TRUE(QRectF(0, 0, f.window->width(), f.window->height()).contains(second))
        << "the rows the keys reach are in view: the second at " << second.y() << "+" << second.height();
    // The second row ringed as Down comes to it again; End and Home reach the last and the first.
    const QImage secondUnfocused = keyboardDesktopPixels(f.window, rows[1]);
    ASSERT_TRUE(f.key(QStringLiteral("Down")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == rows[1]; })) << f.focusedName().toStdString();
    EXPECT_TRUE(f.showsFocus(rows[1], secondUnfocused, "the second model's row"));
    f.screenshots(QStringLiteral("keyboard-settings-models"));
    ASSERT_TRUE(f.key(QStringLiteral("End")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == rows.last(); })) << f.focusedName().toStdString();
    EXPECT_TRUE(f.focusInView()) << "End scrolled the last row into view";
    ASSERT_TRUE(f.key(QStringLiteral("Home")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == rows.first(); })) << f.focusedName().toStdString();

    // Return on the first row that offers its download fetches that model, and none other.
    QQuickItem* offering = nullptr;
    for (QQuickItem* row : rows)
        if (!offering && row->property("modelData").toMap().value(QStringLiteral("offersDownload")).toBool())
            offering = row;
    ASSERT_NE(offering, nullptr) << "a model not installed offers its download";
    const QString id = offering->property("modelData").toMap().value(QStringLiteral("id")).toString();
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Down"), offering, false, int(rows.size())));
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return !f.fakes.localModels.downloadRequests.isEmpty(); })) << "Return downloads";
    EXPECT_EQ(f.fakes.localModels.downloadRequests.size(), 1);
    EXPECT_EQ(f.fakes.localModels.downloadRequests.first().rawValue(), id);
    EXPECT_TRUE(f.noQmlWarnings());
}

namespace {

// How many pixels differ between two pictures of the window over the item itself (no margin): a box that draws no
// focus of its own looks the same with and without it.
int keyboardDesktopOwnChange(QQuickWindow* window, QQuickItem* item, const QImage& before)
{
    const qreal ratio = window->devicePixelRatio();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QImage now = window->grabWindow().copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
    if (now.size() != before.size())
        return now.width() * now.height();
    int changed = 0;
    for (int y = 0; y < now.height(); ++y)
        for (int x = 0; x < now.width(); ++x)
            changed += now.pixel(x, y) != before.pixel(x, y);
    return changed;
}

// The item with the keyboard draws the ring outside it and keeps its own outline as it was: its pictures with and
// without the focus differ outside it by a ring's worth of pixels, along its edge by almost none.
::testing::AssertionResult keyboardDesktopRingedOutside(QQuickWindow* window, QQuickItem* item, const QImage& unfocused)
{
    const int ring = keyboardDesktopRingChange(unfocused);
    int outside = 0;
    if (!waitUntil([&] {
            outside = keyboardDesktopOutsideChange(keyboardDesktopPixels(window, item), unfocused);
            return outside >= ring;
        }))
        return ::testing::AssertionFailure() << "no ring outside it: " << outside << " pixels changed there";
    if (const int edge = keyboardDesktopEdgeChange(keyboardDesktopPixels(window, item), unfocused); edge >= ring / 4)
        return ::testing::AssertionFailure() << "its own outline changed too: " << edge << " pixels of its edge";
    return ::testing::AssertionSuccess();
}

QImage keyboardDesktopOwnPixels(QQuickWindow* window, QQuickItem* item)
{
    const qreal ratio = window->devicePixelRatio();
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return window->grabWindow().copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
}

} // namespace

// A text field and a combo box reached by Tab draw the kit's ring outside them, one ring each, and keep their own
// outlines as they were (the ring, not a change of the control's look, says where the keyboard is).
TEST(KeyboardListsDesktopTest, ATextFieldAndAComboBoxDrawTheRingOutsideThem)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardListsDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(f.openDestination(QStringLiteral("writingTools")));
    QQuickItem* search = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        search = f.find(QStringLiteral("writingToolsSearch"));
        return search && search->width() > 0;
    }));
    const QImage searchUnfocused = keyboardDesktopPixels(f.window, search);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), search));
    EXPECT_TRUE(keyboardDesktopRingedOutside(f.window, search, searchUnfocused)) << "the search field";

    ASSERT_TRUE(f.openDestination(QStringLiteral("settings")));
    QQuickItem* language = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        language = f.find(QStringLiteral("languagePicker"));
        return language && language->width() > 0;
    }));
    const QImage languageUnfocused = keyboardDesktopPixels(f.window, language);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), language));
    EXPECT_TRUE(keyboardDesktopRingedOutside(f.window, language, languageUnfocused)) << "the language picker";
    EXPECT_EQ(keyboardDesktopRingsShown(language), 1) << "the language picker shows one ring";
    f.screenshots(QStringLiteral("keyboard-settings-combo-box"));
    EXPECT_TRUE(f.noQmlWarnings());
}

// A drop-down and a check box reached by Tab show the kit's ring and nothing else: Qt's own style drew its
// highlighted outline inside them beside the ring (Transcribe Files' default mode, a model's check box in the
// picker sheet), two focus marks where the kit has one.
TEST(KeyboardListsDesktopTest, ADropDownAndACheckBoxShowTheRingAndNoOutlineOfTheirOwn)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardListsDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start());
    f.app->home()->openFileTranscription();
    QQuickItem* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        picker = f.find(QStringLiteral("defaultModePicker"));
        return picker && picker->isVisible() && picker->isEnabled() && picker->width() > 0
            && !f.find(QStringLiteral("homeStack"))->property("busy").toBool();
    })) << "Transcribe Files shows its default mode";
    const QImage pickerUnfocused = keyboardDesktopPixels(f.window, picker);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), picker));
    EXPECT_TRUE(keyboardDesktopRingedOutside(f.window, picker, pickerUnfocused)) << "the default mode's drop-down";
    EXPECT_EQ(keyboardDesktopRingsShown(picker), 1) << "the drop-down shows one ring";
    f.screenshots(QStringLiteral("keyboard-transcribe-files-mode"));

    // The voice model picker's sheet lists a provider's models (ElevenLabs' are built in: no server is asked).
    ASSERT_TRUE(f.app->apiKeys().storeAPIKey(QStringLiteral("el-key"), AIProvider::Configurable::elevenlabs));
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return f.app->home()->routes().isEmpty(); }));
    ASSERT_TRUE(f.openDestination(QStringLiteral("settings")));
    f.app->settingsWindow()->selectSection(SettingsSection::advanced);
    QQuickItem* page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (page = f.find(QStringLiteral("advancedSettingsPage"))) != nullptr; }));
    QMetaObject::invokeMethod(page, "openPicker", Q_ARG(QVariant, QStringLiteral("transcription")));
    QQuickItem* box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* list = f.find(QStringLiteral("modelPickerList"));
        box = nullptr;
        const std::function<void(QQuickItem*)> first = [&](QQuickItem* item) {
            if (!box && item->inherits("QQuickCheckBox") && item->isVisible() && item->isEnabled()
                && item->height() > 0)
                box = item;
            for (QQuickItem* child : item->childItems())
                first(child);
        };
        if (list && list->isVisible())
            first(list);
        QObject* sheet = f.window->findChild<QObject*>(QStringLiteral("modelPickerSheet"));
        return box && sheet && sheet->property("opened").toBool();
    })) << "the sheet lists a model to tick";
    auto* indicator = qvariant_cast<QQuickItem*>(box->property("indicator"));
    ASSERT_NE(indicator, nullptr);
    const QImage boxUnfocused = keyboardDesktopPixels(f.window, box);
    const QImage indicatorUnfocused = keyboardDesktopOwnPixels(f.window, indicator);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), box, false, 10));
    EXPECT_TRUE(f.showsFocus(box, boxUnfocused, "the model's check box"));
    EXPECT_EQ(keyboardDesktopOwnChange(f.window, indicator, indicatorUnfocused), 0)
        << "the check box's own box looks as it did without the keyboard";
    EXPECT_EQ(keyboardDesktopRingsShown(box), 1) << "the check box shows one ring";
    f.screenshots(QStringLiteral("keyboard-model-picker-check-box"));
    EXPECT_TRUE(f.noQmlWarnings());
}

namespace {

// The kit's ring that says the text area has the keyboard: a child of the box around the area (the nearest ancestor
// holding one) or of the area's own background.
__attribute__((no_sanitize("vptr"))) QQuickItem* keyboardDesktopAreaRing(QQuickItem* area)
{
    const auto ringOf = [](QQuickItem* box) -> QQuickItem* {
        for (QQuickItem* child : box ? box->childItems() : QList<QQuickItem*>())
            if (child->objectName() == u"focusRing")
                return child;
        return nullptr;
    };
    if (QQuickItem* ring = ringOf(qvariant_cast<QQuickItem*>(area->property("background"))))
        return ring;
    for (QQuickItem* box = area->parentItem(); box; box = box->parentItem())
        if (QQuickItem* ring = ringOf(box))
            return ring;
    return nullptr;
}

// How the keys come to a screen that shows a text area: what the set-up opens, then the area's name.
struct KeyboardDesktopTextArea {
    const char* what;
    std::function<::testing::AssertionResult(KeyboardDesktopFixture&)> open;
    const char* area;
    // The pictures' name, when ORVIX_SCREENSHOT_DIR asks for them.
    const char* picture;
    // Whether the keys come to the area backwards, by Shift+Tab (and leave it by Tab).
    bool backwards = false;
};

// Where the item shows whole: inside the window and inside every ancestor that clips what it holds (a scroll view,
// a list), the same rectangle in the scene; how much of it lies outside them, for a failure's message.
__attribute__((no_sanitize("vptr"))) QString keyboardDesktopHiddenPart(QQuickWindow* window, QQuickItem* item)
{
    const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // A rounding of the layouts' half pixels is no hiding.
    const auto within = [&place](const QRectF& area) { return area.adjusted(-1, -1, 1, 1).contains(place); };
    const auto describe = [&place](const QRectF& area) {
        return QStringLiteral("the item at %1,%2 %3x%4 outside %5,%6 %7x%8")
            .arg(place.x())
            .arg(place.y())
            .arg(place.width())
            .arg(place.height())
            .arg(area.x())
            .arg(area.y())
            .arg(area.width())
            .arg(area.height());
    };
    const QRectF scene(0, 0, window->width(), window->height());
    if (!within(scene))
        return describe(scene);
    for (QQuickItem* above = item->parentItem(); above; above = above->parentItem()) {
        if (!above->clip())
            continue;
        const QRectF shown = above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
        if (!within(shown))
            return describe(shown) + QStringLiteral(" (") + above->objectName() + QLatin1Char(')');
    }
    return {};
}

// One text area: opened, reached by Tab (or Shift+Tab) and brought into view, ringed, left by the other key, ringed
// no more.
void keyboardDesktopCheckTextArea(const KeyboardDesktopTextArea& textArea)
{
    KeyboardDesktopFixture f;
    ASSERT_TRUE(textArea.open(f));
    QQuickItem* area = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        area = f.find(QLatin1String(textArea.area));
        return area && area->isVisible() && area->width() > 0;
    })) << "the area never showed";
    QQuickItem* ring = keyboardDesktopAreaRing(area);
    ASSERT_NE(ring, nullptr) << "the area has no ring of the kit";
    QQuickItem* box = ring->parentItem();
    EXPECT_FALSE(ring->isVisible()) << "ringed before the keyboard came";
    QTest::qWait(300); // a sheet's opening: a picture only, nothing asserted on the time

    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), area, textArea.backwards, 30));
    EXPECT_TRUE(ring->isVisible()) << "no ring while the area has the keyboard";
    // A scrolling sheet or page brings the area to the part that shows as it takes the keyboard.
    QString hidden;
    EXPECT_TRUE(waitUntil([&] { return (hidden = keyboardDesktopHiddenPart(f.window, box)).isEmpty(); }))
        << "the area's box is not in view while it has the keyboard: " << hidden.toStdString();
    // Drawn where it now is, ringed: the pictures after the keyboard leaves are taken at the same place (the area
    // may have been scrolled to as it took the keyboard, so a picture from before would show another part).
    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
    const QImage ringed = keyboardDesktopPixels(f.window, box);
    const int ringChange = keyboardDesktopRingChange(ringed);
    f.screenshots(QLatin1String(textArea.picture));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == area; })) << "the pictures took the keyboard away";

    ASSERT_TRUE(f.key(QStringLiteral("Tab"), !textArea.backwards));
    ASSERT_TRUE(waitUntil([&] { return f.focused() != area; }))
        << "the key back left the keyboard in the area; it is on " << f.focusedName().toStdString();
    EXPECT_FALSE(ring->isVisible()) << "the ring stayed after the keyboard left";
    int change = 0;
    EXPECT_TRUE(waitUntil([&] {
        change = keyboardDesktopBandChange(keyboardDesktopPixels(f.window, box), ringed);
        return change >= ringChange;
    })) << "no ring was drawn around the area's box while it had the keyboard: "
        << change << " pixels changed as it left, a ring changes " << ringChange;
    EXPECT_TRUE(f.noQmlWarnings());
}

// A mode's editor opened from Home's first mode card by the keys, with its completion command unfolded by Return
// on its header.
::testing::AssertionResult keyboardDesktopOpenCompletionCommand(KeyboardDesktopFixture& f)
{
    if (auto started = f.start(); !started)
        return started;
    HomeViewModel& home = *f.app->home();
    QQuickItem* edit = nullptr;
    if (!waitUntil([&] {
            edit = f.find(QStringLiteral("homeModeCardEdit"));
            return edit && edit->isVisible();
        }))
        return ::testing::AssertionFailure() << "Home shows no mode card";
    if (auto reached = f.pressUntil(QStringLiteral("Tab"), edit); !reached)
        return reached;
    if (auto pressed = f.key(QStringLiteral("Return")); !pressed)
        return pressed;
    if (!waitUntil([&] { return home.routes().size() == 1 && f.find(QStringLiteral("modeEditorView")); }))
        return ::testing::AssertionFailure() << "Return opened no mode editor";
    if (auto reached = f.pageBeginsRingedOn(QStringLiteral("homeStack"), QStringLiteral("modePageBack")); !reached)
        return reached;
    // The command is among the other settings, which Return on their button opens.
    if (auto pressed = f.tabIntoAndPress(QStringLiteral("otherSettingsButton"), QStringLiteral("Return")); !pressed)
        return pressed;
    if (auto pressed = f.tabIntoAndPress(QStringLiteral("completionCommandHeader"), QStringLiteral("Return")); !pressed)
        return pressed;
    if (!waitUntil([&] {
            QQuickItem* area = f.find(QStringLiteral("completionCommandEditingArea"));
            return area && area->isVisible();
        }))
        return ::testing::AssertionFailure() << "Return on the header did not unfold the completion command";
    return ::testing::AssertionSuccess();
}

// A meeting with a speaker view: its two speakers' segments listed on its page.
std::shared_ptr<Transcript> keyboardDesktopAddSpeakerMeeting(KeyboardDesktopFixture& f)
{
    const auto meeting = f.addMeeting(QStringLiteral("Budget review"), QStringLiteral("The budget moved to Thursday."));
    meeting->setEnableDiarization(true);
    return meeting;
}

// The meeting's page opened by the keys (the Meetings entry, Tab to the meeting's row, Return), its speaker view
// listing the segments.
::testing::AssertionResult keyboardDesktopOpenMeetingPage(KeyboardDesktopFixture& f)
{
    if (auto opened = f.openDestination(QStringLiteral("meetings")); !opened)
        return opened;
    QQuickItem* row = nullptr;
    if (!waitUntil([&] {
            QQuickItem* list = f.find(QStringLiteral("meetingsList"));
            row = list ? keyboardDesktopFindA(list, "MeetingListItemView") : nullptr;
            return row && row->width() > 0;
        }))
        return ::testing::AssertionFailure() << "the meetings list shows no meeting";
    if (auto reached = f.pressUntil(QStringLiteral("Tab"), row); !reached)
        return reached;
    if (auto pressed = f.key(QStringLiteral("Return")); !pressed)
        return pressed;
    if (auto reached = f.pageBeginsRingedOn(QStringLiteral("meetingsStack"), QStringLiteral("meetingBackButton"));
        !reached)
        return reached;
    if (!waitUntil([&] {
            QQuickItem* list = f.find(QStringLiteral("speakerSegments"));
            return list && list->isVisible() && list->property("count").toInt() == 2;
        }))
        return ::testing::AssertionFailure() << "the meeting's page lists no speaker segments";
    return ::testing::AssertionSuccess();
}

// The edit button of the first segment's row (the first speaker's): the segment's row holds it.
__attribute__((no_sanitize("vptr"))) QQuickItem* keyboardDesktopFirstSegmentEdit(KeyboardDesktopFixture& f)
{
    QQuickItem* list = f.find(QStringLiteral("speakerSegments"));
    QQuickItem* first = nullptr;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (keyboardDesktopIsA(item, "EditableSpeakerSegmentRow")
            && (!first || item->mapToScene({}).y() < first->mapToScene({}).y()))
            first = item;
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    if (list)
        collect(list);
    return first ? keyboardDesktopFind(first, QStringLiteral("segmentEditButton")) : nullptr;
}
} // namespace

// The text areas that draw the kit's ring, each reached by Tab in the real window (past the multi-line areas before
// them, which once kept Tab for a tab character): the area's box comes into view in its scrolling sheet or page, the
// ring shows while the area has the keyboard and goes as the key back (Shift+Tab after Tab) takes the keyboard out
// of it, the box drawn with the ring and without at the same place.
TEST(KeyboardListsDesktopTest, TextAreasAreRingedWhileTheyHaveTheKeyboard)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardListsDesktopTest.InAPrivateDesktop)";
    const KeyboardDesktopTextArea cases[] = {
        {"the transcript overview's prompt",
            [](KeyboardDesktopFixture& f) {
                const auto transcript = f.add(QStringLiteral("Ship the release on Friday."), 5);
                transcript->setPrompt(QStringLiteral("Rewrite the dictation as a short, friendly note."));
                if (auto started = f.start(); !started)
                    return started;
                if (auto opened = f.openDestination(QStringLiteral("transcripts")); !opened)
                    return opened;
                TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
                if (!waitUntil([&] { return library.rows().size() == 1; }))
                    return ::testing::AssertionFailure() << "the transcript is not listed";
                library.selectTranscript(transcript->id().toString(QUuid::WithoutBraces));
                QQuickItem* toggle = nullptr;
                if (!waitUntil([&] { return (toggle = f.find(QStringLiteral("transcriptInspectorToggle"))); }))
                    return ::testing::AssertionFailure() << "the page shows no inspector toggle";
                if (auto reached = f.pressUntil(QStringLiteral("Tab"), toggle); !reached)
                    return reached;
                if (auto pressed = f.key(QStringLiteral("Return")); !pressed)
                    return pressed;
                // The inspector comes after the text, whose web editor keeps Tab for its own page: the keyboard
                // comes to the prompt back from the display-mode picker below it, where the window's Tab chain
                // puts it next.
                if (!waitUntil([&] {
                        QQuickItem* prompt = f.find(QStringLiteral("inspectorPrompt"));
                        return prompt && prompt->isVisible() && prompt->width() > 0;
                    }))
                    return ::testing::AssertionFailure() << "Return opened no inspector";
                QQuickItem* picker = f.find(QStringLiteral("transcriptDisplayModePicker"));
                QQuickItem* segment = nullptr;
                const std::function<void(QQuickItem*)> first = [&](QQuickItem* item) {
                    if (!segment && item->activeFocusOnTab() && item->isVisible())
                        segment = item;
                    for (QQuickItem* child : item->childItems())
                        first(child);
                };
                if (picker)
                    first(picker);
                if (!segment)
                    return ::testing::AssertionFailure() << "the page shows no display-mode picker";
                segment->forceActiveFocus(Qt::TabFocusReason);
                return ::testing::AssertionSuccess();
            },
            "inspectorPrompt", "keyboard-text-area-overview-prompt", true},
        {"the summarizer's prompt",
            [](KeyboardDesktopFixture& f) {
                if (auto started = f.start(); !started)
                    return started;
                // Home's Summarize card opens the link's sheet, its Options the summarizer's settings, whose
                // advanced settings (folded at first) hold the prompt.
                for (const auto& [control, key] : {std::pair{"summarizeLinkCard", "Return"},
                         std::pair{"summarizeOptions", "Return"}, std::pair{"summarizerAdvancedSettings", "space"}}) {
                    if (auto pressed = f.tabIntoAndPress(QLatin1String(control), QLatin1String(key)); !pressed)
                        return pressed;
                }
                return ::testing::AssertionSuccess();
            },
            "summarizerPrompt", "summarizer-prompt-keyboard"},
        {"a speaker segment's editor",
            [](KeyboardDesktopFixture& f) {
                keyboardDesktopAddSpeakerMeeting(f);
                if (auto started = f.start(); !started)
                    return started;
                if (auto opened = keyboardDesktopOpenMeetingPage(f); !opened)
                    return opened;
                // The row's edit button opens the editor, which takes the keyboard; Shift+Tab goes back to the
                // button (Save now), and the editor stays open for Tab to come to.
                QQuickItem* edit = nullptr;
                if (!waitUntil([&] { return (edit = keyboardDesktopFirstSegmentEdit(f)) != nullptr; }))
                    return ::testing::AssertionFailure() << "the first segment's row has no edit button";
                if (auto reached = f.pressUntil(QStringLiteral("Tab"), edit); !reached)
                    return reached;
                if (auto pressed = f.key(QStringLiteral("Return")); !pressed)
                    return pressed;
                if (!waitUntil([&] { return f.focusedName() == u"segmentEditor"; }))
                    return ::testing::AssertionFailure()
                        << "Return opened no editor; the keyboard is on " << f.focusedName().toStdString();
                if (auto pressed = f.key(QStringLiteral("Tab"), true); !pressed)
                    return pressed;
                if (!waitUntil([&] { return f.focused() == edit; }))
                    return ::testing::AssertionFailure()
                        << "Shift+Tab left the editor for " << f.focusedName().toStdString();
                return ::testing::AssertionSuccess();
            },
            "segmentEditor", "segment-editor-keyboard"},
        {"the completion command", keyboardDesktopOpenCompletionCommand, "completionCommandEditor",
            "completion-command-keyboard"},
    };
    for (const KeyboardDesktopTextArea& textArea : cases) {
        SCOPED_TRACE(textArea.what);
        keyboardDesktopCheckTextArea(textArea);
    }
}

// A meeting's speaker segment edited with the keys alone: Tab reaches the row's edit button (which the pointer
// reveals by resting on the row) and rings it, Return opens the editor with the keyboard in it, Shift+Tab and
// Return on Save store what was typed, the keyboard back on the row's button; Space opens it again, Escape takes
// the keyboard out to Save with the editor and its draft left open and the page as it was, and Return there saves.
TEST(KeyboardListsDesktopTest, ASpeakerSegmentIsEditedAndSavedByTheKeys)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardListsDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    const auto meeting = keyboardDesktopAddSpeakerMeeting(f);
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(keyboardDesktopOpenMeetingPage(f));
    MeetingsViewModel& meetings = *f.app->meetings();
    std::shared_ptr<SpeakerSegment> segment;
    for (const auto& each : meeting->speakerSegments()) {
        if (each->orderIndex() == 0)
            segment = each;
    }
    ASSERT_NE(segment, nullptr);
    QQuickItem* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (edit = keyboardDesktopFirstSegmentEdit(f)) != nullptr; }))
        << "the first segment's row has no edit button";
    const QImage editUnfocused = keyboardDesktopPixels(f.window, edit);
    ASSERT_TRUE(f.pressUntil(QStringLiteral("Tab"), edit)) << "Tab reaches the segment's edit button";
    EXPECT_TRUE(f.showsFocus(edit, editUnfocused, "the segment's edit button"));
    EXPECT_EQ(keyboardDesktopRingsShown(edit), 1) << "the edit button shows one ring";

    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    QQuickItem* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = f.focused();
        return editor && editor->objectName() == u"segmentEditor";
    })) << "Return opened no editor with the keyboard; it is on "
        << f.focusedName().toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.hasXFocus(); }));
    ASSERT_TRUE(x11TapKeys({QStringLiteral("Control_L"), QStringLiteral("a")}));
    ASSERT_TRUE(f.type(QStringLiteral("moved to friday")));
    ASSERT_TRUE(waitUntil([&] { return editor->property("text").toString() == u"moved to friday"; }))
        << editor->property("text").toString().toStdString();
    EXPECT_EQ(segment->text(), QStringLiteral("The budget moved to Thursday.")) << "nothing stored while typing";

    ASSERT_TRUE(f.key(QStringLiteral("Tab"), true));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == edit; }))
        << "Shift+Tab went to " << f.focusedName().toStdString() << ", not the Save button";
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return segment->text() == u"moved to friday"; })) << segment->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !f.fakes.modelContainer.mainContext().hasChanges(); })) << "saved";
    EXPECT_TRUE(waitUntil([&] { return !editor->isVisible(); })) << "Save closed the editor";
    EXPECT_TRUE(waitUntil([&] { return f.focused() == edit; }))
        << "after Save the keyboard is on " << f.focusedName().toStdString();
    EXPECT_EQ(keyboardDesktopRingsShown(edit), 1) << "the row's button is ringed after Save";

    ASSERT_TRUE(f.key(QStringLiteral("space")));
    ASSERT_TRUE(waitUntil([&] { return f.focused() == editor && editor->isVisible(); }))
        << "Space opened no editor; the keyboard is on " << f.focusedName().toStdString();
    ASSERT_TRUE(f.type(QStringLiteral(" and monday")));
    ASSERT_TRUE(waitUntil([&] { return editor->property("text").toString().contains(u"monday"); }))
        << editor->property("text").toString().toStdString();
    // Escape leaves the editor for its Save button: the draft stays, shown and unsaved, as an edit is left only by
    // saving it; Return there saves it.
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return f.focused() == edit; }))
        << "after Escape the keyboard is on " << f.focusedName().toStdString();
    EXPECT_EQ(keyboardDesktopRingsShown(edit), 1) << "the Save button is ringed after Escape";
    EXPECT_TRUE(editor->isVisible()) << "Escape left the editor open";
    EXPECT_TRUE(editor->property("text").toString().contains(u"monday")) << "and its draft";
    EXPECT_EQ(segment->text(), QStringLiteral("moved to friday")) << "Escape stored nothing";
    EXPECT_EQ(meetings.routeMaps().size(), 1) << "Escape in the editor left the meeting's page open";
    ASSERT_TRUE(f.key(QStringLiteral("Return")));
    EXPECT_TRUE(waitUntil([&] { return segment->text() == u"moved to friday and monday"; }))
        << segment->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !editor->isVisible(); })) << "Save closed the editor";

    // Escape on the row's button, with no editor open, goes back from the page as anywhere else on it.
    ASSERT_TRUE(f.key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return meetings.routeMaps().isEmpty(); }))
        << "Escape left the page; the focus is on " << f.focusedName().toStdString();
    EXPECT_TRUE(f.noQmlWarnings());
}

// Every control that Tab reaches on every Settings section draws its focus: its picture with the keyboard differs
// from its picture once Tab has gone on to the next control by at least a ring's worth of pixels. A control that the
// page moved meanwhile (scrolled to show the next one) is pictured again at its first place by scrolling back.
TEST(KeyboardOnlyDesktopTest, EveryTabStopInSettingsDrawsItsFocus)
{
    if (keyboardDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (KeyboardOnlyDesktopTest.InAPrivateDesktop)";
    KeyboardDesktopFixture f;
    ASSERT_TRUE(f.start());
    // The pointer away from every control: a hovered control changes its look by itself.
    ASSERT_TRUE(x11MovePointer(f.window->x() + 2, f.window->y() + f.window->height() - 2));
    f.app->mainViewModel()->selectSidebarItem(NavigationItem::settings);
    QStringList silent;
    int checked = 0;
    for (const SettingsSection section : SettingsSection::allCases()) {
        const QString name = section.rawValue();
        f.app->settingsWindow()->selectSection(section);
        QQuickItem* page = nullptr;
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            page = f.find(QStringLiteral("settingsPage"));
            entry = f.find(QStringLiteral("settingsSection ") + name);
            return page && entry && page->property("source").toString().endsWith(section.page())
                && page->property("status").toInt() == 1;
        })) << name.toStdString();
        QQuickItem* content = f.find(QStringLiteral("settingsContent"));
        auto* flickable = content ? content->property("contentItem").value<QQuickItem*>() : nullptr;
        ASSERT_TRUE(flickable);
        entry->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return entry->hasActiveFocus(); }));
        QList<QQuickItem*> seen;
        QQuickItem* previous = nullptr;
        QImage previousPicture;
        QRectF previousPlace;
        double previousContentY = 0;
        for (int press = 0; press < 80; ++press) {
            QQuickItem* before = f.focused();
            ASSERT_TRUE(f.key(QStringLiteral("Tab")));
            ASSERT_TRUE(waitUntil([&] { return f.focused() != before; }))
                << "Tab moved nothing from " << f.focusedName().toStdString();
            ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
            ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
            if (previous) {
                // The control left behind, pictured where it was when it had the keyboard.
                const double contentY = flickable->property("contentY").toDouble();
                if (contentY != previousContentY) {
                    flickable->setProperty("contentY", previousContentY);
                    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
                }
                const QRectF place = previous->mapRectToScene(QRectF(0, 0, previous->width(), previous->height()));
                if (place == previousPlace) {
                    const QImage unfocused = keyboardDesktopPixels(f.window, previous);
                    int changed = 0;
                    if (unfocused.size() == previousPicture.size())
                        for (int y = 0; y < unfocused.height(); ++y)
                            for (int x = 0; x < unfocused.width(); ++x)
                                changed += unfocused.pixel(x, y) != previousPicture.pixel(x, y);
                    ++checked;
                    if (changed < keyboardDesktopRingChange(unfocused))
                        silent << QStringLiteral("%1: %2 (%3, \"%4\"), %5 pixels changed")
                                      .arg(name, previous->objectName(),
                                          QString::fromLatin1(previous->metaObject()->className()),
                                          previous->property("text").toString())
                                      .arg(changed);
                }
                if (contentY != previousContentY) {
                    flickable->setProperty("contentY", contentY);
                    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
                }
            }
            QQuickItem* item = f.focused();
            // The settings' own sidebar first, then the page's controls until Tab leaves the page or comes round.
            if (item && !page->isAncestorOf(item) && seen.isEmpty()) {
                previous = nullptr;
                continue;
            }
            if (!item || !page->isAncestorOf(item) || seen.contains(item))
                break;
            seen << item;
            previous = item;
            previousPicture = keyboardDesktopPixels(f.window, item);
            previousPlace = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            previousContentY = flickable->property("contentY").toDouble();
        }
        EXPECT_FALSE(seen.isEmpty()) << name.toStdString() << ": Tab reaches no control";
    }
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(silent.isEmpty()) << "Tab stops that draw no focus:\n" << silent.join(QLatin1Char('\n')).toStdString();

    // The pictures of the Shortcuts section with the keyboard on a shortcut's recorder, when they are asked for.
    if (!qEnvironmentVariableIsEmpty("ORVIX_SCREENSHOT_DIR")) {
        f.app->settingsWindow()->selectSection(SettingsSection::shortcuts);
        QQuickItem* recorder = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (recorder = f.find(QStringLiteral("shortcutRecorder toggleRecording"))); }));
        recorder->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return recorder->hasActiveFocus(); }));
        f.screenshots(QStringLiteral("keyboard-shortcut-recorder-focus"));
    }
}
