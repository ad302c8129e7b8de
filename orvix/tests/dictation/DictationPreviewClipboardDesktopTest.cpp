// The live preview, its notes and chat on screen but not focused, while another application that never answers
// takes the clipboard: Qt Quick's editable text fields ask a new clipboard's owner for its formats on the main
// thread, up to 5 s a field, so the preview's fields must ask it nothing. The user then clicks into the notes and
// the chat and types as before. Runs in a desktop session of its own, without a tray host
// ("DictationPreviewClipboardDesktopTest.InAPrivateDesktop"): the unresponsive application takes the display's
// clipboard and keyboard focus.
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "TestSupport.h"
#include "UnresponsiveApplication.h"
#include "VisibleQuickItems.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "recorder/DictationPreviewWindowModel.h"
#include "settings/SettingsKeys.h"
#include "shell/OrvixApp.h"

#include <QAccessible>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::waitUntil;

namespace {

// What Qt's X clipboard waits for an owner's answer before it gives up: the stall of the main thread that
// one question to an owner that never answers costs.
constexpr auto clipboardOwnerWait = 5s;

void typeKeys(const QStringList& keysyms)
{
    for (const QString& key : keysyms) {
        ASSERT_TRUE(x11SetKeyDown(key, true));
        ASSERT_TRUE(x11SetKeyDown(key, false));
    }
}

// Clicks the middle of an item once its window has drawn a frame laid out since it was asked for: a newly shown
// item keeps its old place (the composer's, left of the window) until then.
void clickInto(QQuickItem* item)
{
    ASSERT_TRUE(test::waitForLaidOutFrame(item->window()));
    const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    ASSERT_TRUE(x11MovePointer(at.x(), at.y()));
    ASSERT_TRUE(x11SetButtonDown(1, true));
    ASSERT_TRUE(x11SetButtonDown(1, false));
}

QAccessible::Role previewRole(QQuickItem* item)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
    return accessible ? accessible->role() : QAccessible::NoRole;
}

QQuickItem* previewEditable(QQuickItem* item)
{
    if (previewRole(item) == QAccessible::EditableText)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = previewEditable(child))
            return found;
    return nullptr;
}

// Where the keyboard is, for a failure: the focused window and the panel's focused item. Not checked for vptr: the
// notes' focused item is the web view's own, whose type comes from a library built without run-time type
// information, which the sanitizer reads as an invalid object.
__attribute__((no_sanitize("vptr"))) std::string previewFocusReport(QWindow* panel)
{
    QWindow* focused = QGuiApplication::focusWindow();
    auto* quick = qobject_cast<QQuickWindow*>(panel);
    QQuickItem* item = quick ? quick->activeFocusItem() : nullptr;
    const QString window = !focused ? QStringLiteral("no window")
        : focused == panel          ? QStringLiteral("the panel")
                                    : QStringLiteral("another window");
    const QString holder = item
        ? QStringLiteral("%1 '%2'").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
        : QStringLiteral("none");
    return QStringLiteral(" (the keyboard is with %1; the panel's focused item: %2)").arg(window, holder).toStdString();
}

} // namespace

TEST(DictationPreviewClipboardDesktopTest, AnUnansweredClipboardHoldsUpNoPreviewFieldAndTheUserStillTypesIntoThem)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PREVIEW_CLIPBOARD_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (DictationPreviewClipboardDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    platform.screens = std::make_shared<X11ScreenProvider>();
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.appState()->beginMainWindowActivationSuppression(false);
    app.start();
    DictationPreviewWindowManager& preview = *app.previewDisplay();

    // A speaker-labelled dictation's preview on its notes, shown without taking the focus.
    app.dictation().orchestrator.setState(DictationState::recording);
    preview.beginSession(true);
    preview.setSelectedTabName(QStringLiteral("notes"));
    preview.displayTranscriptSnapshot({QStringLiteral("Let us begin"), QString(), false, std::nullopt});
    QWindow* panel = nullptr;
    QQuickItem* notes = nullptr;
    QQuickItem* composer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = preview.window();
        auto* quick = qobject_cast<QQuickWindow*>(panel);
        notes = quick ? test::quickItemNamed(quick->contentItem(), QStringLiteral("dictationPreviewNotes")) : nullptr;
        // The chat composer's field: the editable text inside the panel's composer.
        QQuickItem* chat = quick
            ? test::quickItemNamed(quick->contentItem(), QStringLiteral("streamingTranscriptComposer"))
            : nullptr;
        composer = chat ? previewEditable(chat) : nullptr;
        return panel && panel->isExposed() && notes && notes->isVisible() && composer;
    }));
    QObject* model = panel->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    EXPECT_NE(QGuiApplication::focusWindow(), panel);
    EXPECT_FALSE(notes->hasActiveFocus());
    // Assistive technology hears editable texts, focused or not (the notes' editor is the web page's text box).
    EXPECT_EQ(previewRole(composer), QAccessible::EditableText);
    // The notes are the Markdown editor's web view, its page loaded.
    QQuickItem* notesView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notesView = notes->property("webView").value<QQuickItem*>();
        return notesView && !notesView->property("loading").toBool() && notesView->property("loadProgress") == 100;
    }));

    // The main thread's event loop: a timer that keeps the longest time between two of its turns.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    // The current wait counts too: a main thread held up until the test's guard ran out has not ticked since.
    const auto longestStand = [&] { return std::max(longestGap, sinceTick.elapsed()); };
    sinceTick.start();
    ticking.start(5);
    // Connected after the fields: run after theirs in each change.
    int clipboardChanges = 0;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] { ++clipboardChanges; });

    {
        // Another application takes the clipboard and answers nothing: the preview's fields asked it nothing
        // (a read of ours is its first request), and the main thread never stood still for an answer.
        test::UnresponsiveApplication owner;
        // Its "ready" is read on the main thread, which the fields would hold up.
        ASSERT_TRUE(owner.start()) << "the unresponsive application was not heard from; the main thread stood "
                                   << longestStand() << " ms at its longest";
        ASSERT_TRUE(waitUntil([&] { return clipboardChanges > 0; }));
        EXPECT_EQ(owner.probedRequestNumber(), 1) << "the preview asked the clipboard's owner";
        EXPECT_LT(longestStand(), std::chrono::milliseconds(clipboardOwnerWait).count());

        // The user clicks into the notes and types: the text reaches the model, and a click is no question
        // to the clipboard's owner either.
        clickInto(notes);
        ASSERT_TRUE(waitUntil([&] { return notesView->hasActiveFocus(); }))
            << "the notes did not take the focus" << previewFocusReport(panel);
        typeKeys({"a", "g", "e", "n", "d", "a"});
        ASSERT_TRUE(waitUntil([&] { return model->property("notesMarkdown").toString() == "agenda"; }))
            << "the notes hold '" << model->property("notesMarkdown").toString().toStdString() << "'"
            << previewFocusReport(panel);
        EXPECT_EQ(owner.probedRequestNumber(), 2) << "the notes asked the clipboard's owner";

        // Then on to the chat: clicked, left with Tab for the Send button and reached again with Shift+Tab, the
        // composer takes every key, and Return sends what was typed.
        preview.setSelectedTabName(QStringLiteral("aiChat"));
        ASSERT_TRUE(waitUntil([&] { return composer->isVisible(); }));
        clickInto(composer);
        ASSERT_TRUE(waitUntil([&] { return composer->hasActiveFocus(); }))
            << "the composer did not take the focus" << previewFocusReport(panel);
        typeKeys({"h"});
        typeKeys({"Tab"});
        ASSERT_TRUE(waitUntil([&] { return !composer->hasActiveFocus(); }))
            << "Tab did not leave the composer" << previewFocusReport(panel);
        ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Shift_L"), true));
        typeKeys({"Tab"});
        ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Shift_L"), false));
        ASSERT_TRUE(waitUntil([&] { return composer->hasActiveFocus(); }))
            << "Shift+Tab did not reach the composer" << previewFocusReport(panel);
        typeKeys({"i"});
        ASSERT_TRUE(waitUntil([&] { return model->property("chatInputText").toString() == "hi"; }));
        typeKeys({"Return"});
        auto* previewModel = qobject_cast<DictationPreviewWindowModel*>(model);
        ASSERT_NE(previewModel, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !previewModel->chatMessages().isEmpty(); }));
        EXPECT_EQ(previewModel->chatMessages().first().text, "hi");
        EXPECT_EQ(owner.probedRequestNumber(), 3) << "the composer asked the clipboard's owner";
    }

    // With the preview still active and the composer focused, another application takes the clipboard again:
    // nothing asks it either.
    const int changesBefore = clipboardChanges;
    longestGap = 0;
    sinceTick.restart();
    test::UnresponsiveApplication next;
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(waitUntil([&] { return clipboardChanges > changesBefore; }));
    EXPECT_EQ(next.probedRequestNumber(), 1) << "the preview asked the new owner";
    EXPECT_LT(longestStand(), std::chrono::milliseconds(clipboardOwnerWait).count());

    preview.endSession();
    app.dictation().orchestrator.setState(DictationState::idle);
}
