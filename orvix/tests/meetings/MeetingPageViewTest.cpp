// The meeting page's QML over the application's own models, in a window of the test: pushed onto a StackView
// as the meetings screen pushes it, its toolbar and tabs, the notes settings sheet's limit, and the page
// leaving once its meeting is deleted.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "meetings/MeetingNotesSettingsSheetModel.h"
#include "meetings/MeetingPageModel.h"
#include "notifications/ToastManager.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Written by the message handler and read once the body has returned; it is cleared before each
// checked body, so the warnings of one test do not count against the next.
QStringList meetingPageViewWarnings;
QtMessageHandler meetingPageViewPreviousHandler = nullptr;

// Every message is handed on to the handler that was there before, so collecting takes nothing
// away from the test's normal output.
void meetingPageViewCollect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A QML problem can arrive under a category of its own or under the default one with only the
    // .qml file named in its text, so both are looked at.
    const bool fromQml = QByteArray(context.category).startsWith("qml") || QByteArray(context.category) == "js"
        || message.contains(QLatin1String(".qml"));
    if (type >= QtWarningMsg && fromQml)
        meetingPageViewWarnings << message;
    meetingPageViewPreviousHandler(type, context, message);
}

// Searches depth first through the visual children, not the QObject children, and gives the first
// match or null. Hidden items are found too, so finding an item says nothing about whether it
// shows. The root must not be null.
QQuickItem* meetingPageViewFind(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = meetingPageViewFind(child, name))
            return found;
    }
    return nullptr;
}

// The application on fakes with one meeting in its store, and a window holding a stack with a list below.
struct MeetingPageViewFixture {
    // Declared before the app, which is built on it, so it is destroyed after the app.
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    std::shared_ptr<Transcript> meeting;
    std::unique_ptr<QQuickWindow> window;
    // Owned by the fixture: the component creates it without a QObject parent, and setParentItem
    // gives it only a visual one.
    QQuickItem* stack = nullptr;

    MeetingPageViewFixture()
    {
        // The meeting, its speaker and its segment are all saved before the app is built, so the
        // app starts on a store that already holds them.
        meeting = std::make_shared<Transcript>();
        meeting->setName(QStringLiteral("Budget review"));
        meeting->setText(QStringLiteral("Shall we start? The budget is done."));
        meeting->setStatus(TranscriptionStatus::completed);
        fakes.modelContainer.mainContext().insert(meeting);
        auto ada = Speaker::make(0, QStringLiteral("Ada"));
        meeting->setSpeakers({ada});
        auto segment = SpeakerSegment::make(QStringLiteral("Shall we start?"), 0, 2, 3, 0.9, 0);
        segment->setSpeaker(ada);
        meeting->setSpeakerSegments({segment});
        fakes.modelContainer.mainContext().save();
        app = std::make_unique<OrvixApp>(fakes.platform());
    }

    ::testing::AssertionResult push()
    {
        QQmlComponent component(&app->engine());
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            StackView {
                width: 1100; height: 700
                initialItem: Item { objectName: "meetingsList" }
                function openMeeting(id) { push(Qt.resolvedUrl("qrc:/qt/qml/Orvix/Meetings/MeetingPageView.qml"), {"meetingId": id}) }
            })",
            QUrl(QStringLiteral("qrc:/meeting-page-view-test.qml")));
        // Null when the QML text does not compile or its root is not an item; the component's
        // error string then becomes the failure's message.
        stack = qobject_cast<QQuickItem*>(component.create());
        if (!stack)
            return ::testing::AssertionFailure() << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(1100, 700);
        stack->setParentItem(window->contentItem());
        window->show();
        // A QML function without declared types takes its arguments as QVariant, so the id's text
        // is wrapped in one. The return value of the call is not looked at; the wait below shows
        // whether the page came.
        QMetaObject::invokeMethod(stack, "openMeeting", Q_ARG(QVariant, meeting->id().toString(QUuid::WithoutBraces)));
        if (!waitUntil([&] { return pageModel() != nullptr; }))
            return ::testing::AssertionFailure() << "the page never showed";
        return ::testing::AssertionSuccess();
    }
    QQuickItem* find(const QString& name) { return meetingPageViewFind(window->contentItem(), name); }
    // Null both while no page is in the window and while the page has no model yet, so push() can
    // wait on this one answer.
    MeetingPageModel* pageModel()
    {
        QQuickItem* page = find(QStringLiteral("meetingPage"));
        return page ? qvariant_cast<MeetingPageModel*>(page->property("page")) : nullptr;
    }
    // isVisible() is also false when an ancestor is hidden. A missing item answers false as well,
    // so a check for false does not prove that the item exists.
    bool visible(const QString& name)
    {
        QQuickItem* item = find(name);
        return item && item->isVisible();
    }
    // The QML items go first, while the engine that made them still lives; the app and then the
    // fakes follow as the members are destroyed in reverse order.
    ~MeetingPageViewFixture()
    {
        delete stack;
        window.reset();
    }
};

// The body is a function of its own because a failed ASSERT returns only from the function it
// stands in: the old handler is still put back and the warnings so far are still reported.
// Messages from building or destroying the fixture fall outside the check.
void meetingPageViewExpectNoWarnings(const std::function<void()>& body)
{
    meetingPageViewWarnings.clear();
    meetingPageViewPreviousHandler = qInstallMessageHandler(meetingPageViewCollect);
    body();
    qInstallMessageHandler(meetingPageViewPreviousHandler);
    EXPECT_TRUE(meetingPageViewWarnings.isEmpty()) << meetingPageViewWarnings.join('\n').toStdString();
}

} // namespace

TEST(MeetingPageViewTest, ThePushedPageShowsItsTabsToolsAndSheetAndLeavesWhenTheMeetingGoes)
{
    MeetingPageViewFixture f;
    meetingPageViewExpectNoWarnings([&] {
        ASSERT_TRUE(f.push());
        // Used only while the meeting exists; the model is not touched after the removal further
        // down.
        MeetingPageModel& page = *f.pageModel();
        EXPECT_EQ(f.find("meetingTitle")->property("text"), "Budget review");
        EXPECT_EQ(f.find("meetingTabPicker")->property("options").toList().size(), 3);
        EXPECT_TRUE(f.visible("meetingEditSpeakersButton"));
        EXPECT_FALSE(f.find("meetingRetranscribeButton")->isEnabled()) << "no recording";
        EXPECT_FALSE(f.visible("meetingNoteSettingsButton"));
        ASSERT_TRUE(waitUntil([&] { return f.find("speakerSegments") != nullptr; }));

        // The notes tab carries the notes' tools; their sheet refuses notes past the limit and keeps them.
        page.selectTab(QStringLiteral("notes"));
        ASSERT_TRUE(waitUntil([&] { return f.visible("meetingNoteSettingsButton"); }));
        EXPECT_TRUE(f.visible("meetingRegenerateNotesButton"));
        EXPECT_TRUE(waitUntil([&] { return f.visible("transcriptPlaceholder"); })) << "no notes yet";
        // Emits the button's signal by name without a mouse event, so neither the button's
        // position nor its enabled state is tested by this.
        QMetaObject::invokeMethod(f.find("meetingNoteSettingsButton"), "clicked");
        ASSERT_TRUE(waitUntil([&] { return f.visible("meetingNotesScratchEditor"); }));
        QQuickItem* editor = f.find("meetingNotesScratchEditor");
        // One character past the 20,000 that the message names, the smallest text that must be
        // refused.
        editor->setProperty("text", QString(20'001, QLatin1Char('n')));
        ASSERT_TRUE(waitUntil([&] { return f.visible("meetingNotesValidation"); }));
        EXPECT_EQ(f.find("meetingNotesValidation")->property("text"), "Scratch notes are limited to 20,000 characters");
        EXPECT_FALSE(f.find("meetingNotesSave")->property("isEnabled").toBool());
        editor->setProperty("text", QStringLiteral("Ask about hiring"));
        // Reading a property that does not exist also gives false, so this wait for true shows as
        // well that the check for false above read a real property.
        ASSERT_TRUE(waitUntil([&] { return f.find("meetingNotesSave")->property("isEnabled").toBool(); }));
        QMetaObject::invokeMethod(f.find("meetingNotesSave"), "clicked");
        ASSERT_TRUE(waitUntil([&] { return f.meeting->meetingScratchNotes() == QStringLiteral("Ask about hiring"); }));
        // The note is not just set on the object: nothing is left pending in the context after
        // Save.
        EXPECT_FALSE(f.fakes.modelContainer.mainContext().hasChanges());
        // Three options before, four now: the saved scratch notes add one.
        EXPECT_EQ(f.find("meetingTabPicker")->property("options").toList().size(), 4);

        // Deleted elsewhere: the page says so and leaves.
        f.fakes.modelContainer.mainContext().remove(f.meeting);
        f.fakes.modelContainer.mainContext().save();
        ASSERT_TRUE(waitUntil([&] { return f.stack->property("depth").toInt() == 1; }));
        EXPECT_EQ(f.app->toasts()->message(), "This meeting was deleted.");
        // The stack's depth can drop before the popped page is destroyed, so its going is waited
        // for separately.
        EXPECT_TRUE(waitUntil([&] { return f.find("meetingPage") == nullptr; }));
    });
}

TEST(MeetingPageViewTest, AMissingMeetingSaysSo)
{
    MeetingPageViewFixture f;
    // Removed after the app is built but before the page is pushed. The fixture's shared pointer
    // keeps the object, so push() can still pass its id.
    f.fakes.modelContainer.mainContext().remove(f.meeting);
    f.fakes.modelContainer.mainContext().save();
    meetingPageViewExpectNoWarnings([&] {
        // The page comes with a model even for an id the store does not hold; only what it shows
        // differs.
        ASSERT_TRUE(f.push());
        EXPECT_TRUE(f.visible("meetingNotFound"));
        EXPECT_FALSE(f.visible("meetingTabPicker"));
        EXPECT_FALSE(f.visible("meetingPageTools"));
        QMetaObject::invokeMethod(f.find("meetingBackButton"), "clicked");
        EXPECT_TRUE(waitUntil([&] { return f.stack->property("depth").toInt() == 1; }));
    });
}
