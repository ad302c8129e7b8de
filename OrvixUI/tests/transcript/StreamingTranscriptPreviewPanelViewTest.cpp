// The live transcript panel as QML lays it out: the plain layout follows its text to the end, a wheel scroll up
// offers "Jump to latest" and its press returns; the tabbed layout's layers, picker and bars, and the keyboard
// leaving a field that a switch of tabs hides.
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "style/Theme.h"
#include "transcript/StreamingTranscriptPreviewPanelModel.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <string>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

const QByteArray livePanelScene = R"(
import QtQuick
import OrvixUI
Item {
    property alias panel: panel
    property string tab: "transcript"
    property var edits: []
    property int sends: 0
    StreamingTranscriptPreviewPanelView {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        selectedTab: parent.tab
        onTabActivated: tab => { parent.tab = tab }
        aiEmptyTitle: "Ask About This Conversation"
        aiEmptyMessage: "Ask AI Chat about it."
    }
}
)";

// The tabbed layout with notes that hold a field, and the host's part: it writes the tab and keeps the composer's
// text.
const QByteArray livePanelFieldsScene = R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Item {
    property string tab: "notes"
    property string chatText
    StreamingTranscriptPreviewPanelView {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        speakerSegments: [{id: "1", speakerName: "Speaker 1", text: "Good morning."}]
        prefersSpeakerLabeledLayout: true
        selectedTab: parent.tab
        chatInputText: parent.chatText
        onChatInputEdited: text => { parent.chatText = text }
        notesContent: Component {
            TextField {
                objectName: "notesField"
            }
        }
    }
}
)";

bool livePanelViewAtEnd(QQuickItem* scroll)
{
    const double offset = scroll->property("contentY").toDouble() - scroll->property("originY").toDouble();
    return offset + scroll->height() >= scroll->property("contentHeight").toDouble() - 1;
}

QString livePanelViewLongText()
{
    QStringList words;
    for (int i = 0; i < 200; ++i)
        words.append(QStringLiteral("word%1").arg(i));
    return words.join(u' ');
}

} // namespace

TEST(StreamingTranscriptPreviewPanelViewTest, ThePlainLayoutFollowsItsTextAndJumpToLatestReturnsAfterAWheelScroll)
{
    test::QmlHarness qml;
    qml.theme().setAnimationsEnabled(false);
    QQuickItem* root = qml.show(livePanelScene, 350, 170);
    ASSERT_NE(root, nullptr);
    QQuickItem* panel = qml.find("panel");
    QQuickItem* scroll = qml.find("streamingTranscriptScroll");
    QQuickItem* jump = qml.find("streamingTranscriptJumpToLatest");
    ASSERT_TRUE(panel && scroll && jump);
    EXPECT_FALSE(qml.find("streamingTranscriptTopBar")->isVisible());
    EXPECT_FALSE(qml.find("streamingTranscriptBottomBar")->isVisible());

    // The text grows past the end: the view follows it.
    panel->setProperty("confirmedText", livePanelViewLongText());
    ASSERT_TRUE(waitUntil([&] { return scroll->property("contentHeight").toDouble() > 2 * scroll->height(); }));
    ASSERT_TRUE(waitUntil([&] { return livePanelViewAtEnd(scroll); }));
    EXPECT_FALSE(jump->isVisible());

    // The wheel, up over the transcript: the view stays where the user left it, and the button shows.
    const QPointF centre = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2));
    for (int step = 0; step < 5; ++step) {
        QWheelEvent wheel(centre, qml.window()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(qml.window(), &wheel);
    }
    ASSERT_TRUE(waitUntil([&] { return !scroll->property("moving").toBool() && !livePanelViewAtEnd(scroll); }));
    ASSERT_TRUE(waitUntil([&] { return jump->isVisible(); }));
    auto* state = panel->property("panelModel").value<StreamingTranscriptPreviewPanelModel*>();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->transcriptAutoFollowStreaming());
    const double left = scroll->property("contentY").toDouble();
    panel->setProperty("pendingText", QStringLiteral("and a few more words that come in"));
    test::handlePostedEvents();
    EXPECT_EQ(scroll->property("contentY").toDouble(), left);

    // Its press, once it has grown in (an earlier test may have left the shared theme animating): back at the
    // end, following again.
    ASSERT_TRUE(waitUntil([&] { return jump->parentItem()->opacity() == 1 && jump->parentItem()->scale() == 1; }));
    const QPointF button = jump->mapToScene(QPointF(jump->width() / 2, jump->height() / 2));
    QTest::mouseClick(qml.window(), Qt::LeftButton, {}, button.toPoint());
    ASSERT_TRUE(waitUntil([&] { return livePanelViewAtEnd(scroll) && !jump->isVisible(); }));
    EXPECT_TRUE(state->transcriptAutoFollowStreaming());
}

TEST(StreamingTranscriptPreviewPanelViewTest, TheTabsShowOneLayerAtATimeAndTheComposerOnlyOnTheChat)
{
    test::QmlHarness qml;
    qml.theme().setAnimationsEnabled(false);
    QQuickItem* root = qml.show(livePanelScene, 420, 392);
    ASSERT_NE(root, nullptr);
    QQuickItem* panel = qml.find("panel");
    panel->setProperty("showsTopBar", true);
    panel->setProperty("speakerSegments",
        QVariantList{QVariantMap{{"id", "1"}, {"speakerName", "Speaker 1"}, {"text", "Good morning."}}});
    ASSERT_TRUE(waitUntil([&] { return qml.find("streamingTranscriptTopBar")->isVisible(); }));
    // Without notes content: Transcript and AI Chat only.
    EXPECT_NE(qml.find("glassCapsuleSegment_transcript"), nullptr);
    EXPECT_EQ(qml.find("glassCapsuleSegment_notes"), nullptr);
    QQuickItem* chatSegment = qml.find("glassCapsuleSegment_aiChat");
    ASSERT_NE(chatSegment, nullptr);
    QQuickItem* transcript = qml.find("streamingTranscriptTranscriptLayer");
    QQuickItem* chat = qml.find("streamingTranscriptChatLayer");
    QQuickItem* composer = qml.find("streamingTranscriptComposer");
    ASSERT_TRUE(transcript && chat && composer);
    EXPECT_TRUE(transcript->isVisible());
    EXPECT_FALSE(chat->isVisible());
    EXPECT_FALSE(composer->isVisible());

    // A click on the picker asks the host, which writes the tab: the chat's layer and the composer show.
    QTest::mouseClick(qml.window(), Qt::LeftButton, {},
        chatSegment->mapToScene(QPointF(chatSegment->width() / 2, chatSegment->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return root->property("tab").toString() == "aiChat"; }));
    EXPECT_TRUE(chat->isVisible());
    EXPECT_FALSE(transcript->isVisible());
    EXPECT_TRUE(composer->isVisible());
    // The host selects the notes it did not give: "Notes Unavailable".
    root->setProperty("tab", QStringLiteral("notes"));
    QQuickItem* notes = qml.find("streamingTranscriptNotesLayer");
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isVisible());
    EXPECT_FALSE(composer->isVisible());
    QQuickItem* notesItem = qvariant_cast<QQuickItem*>(notes->property("item"));
    ASSERT_NE(notesItem, nullptr);
    EXPECT_EQ(notesItem->property("title").toString(), "Notes Unavailable");
    // Back to plain dictation: the tabs go, the transcript shows whatever was selected.
    panel->setProperty("speakerSegments", QVariantList{});
    EXPECT_FALSE(qml.find("streamingTranscriptTopBar")->isVisible());
    EXPECT_TRUE(transcript->isVisible());
}

// Qt Quick leaves the keyboard focus on an item that hides: a field of a layer, or the composer, that the user left by
// a switch of tabs would take every key typed after it, unseen.
TEST(StreamingTranscriptPreviewPanelViewTest, AFieldHiddenByASwitchOfTabsKeepsNoKeys)
{
    struct Case {
        const char* from;
        const char* field;
        const char* to;
    };
    const Case cases[] = {
        {"notes", "notesField", "aiChat"},
        {"aiChat", "chatComposerField", "transcript"},
        {"aiChat", "chatComposerField", "notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " from " + c.from + " to " + c.to);
        test::QmlHarness qml;
        QQuickItem* root = qml.show(livePanelFieldsScene, 420, 392, {{"tab", QString::fromLatin1(c.from)}});
        ASSERT_NE(root, nullptr);
        QQuickItem* field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            field = qml.find(QString::fromLatin1(c.field));
            return field && field->isVisible();
        }));
        field->forceActiveFocus();
        ASSERT_TRUE(field->hasActiveFocus());
        QTest::keyClick(qml.window(), Qt::Key_A);
        ASSERT_EQ(field->property("text").toString().toStdString(), "a");

        root->setProperty("tab", QString::fromLatin1(c.to));
        ASSERT_FALSE(field->isVisible());
        QQuickItem* holder = qml.window()->activeFocusItem();
        EXPECT_NE(holder, field);
        EXPECT_TRUE(!holder || holder->isVisible()) << "the keyboard stayed with a hidden item";
        QTest::keyClick(qml.window(), Qt::Key_B);
        EXPECT_EQ(field->property("text").toString().toStdString(), "a") << "a key reached the hidden field";
    }
}
