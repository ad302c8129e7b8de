// The chat views as QML lays them out and a user drives them: the message list's rows, the composer's keys and
// the answer view's sections.
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include "UrlOpener.h"
#include "chat/AIChatDesktop.h"
#include "chat/AIChatMessageListModel.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Walks the tree of visual children depth first and returns the matching items in that order, the
// root included. Going by childItems() finds the rows a list creates, whose visual parent is the
// list's content. Hidden items are returned too, so a caller that cares must check isVisible(). A
// null root gives an empty list, so the result of a failed find() can be passed straight in.
QList<QQuickItem*> chatItemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (!root)
        return found;
    if (root->objectName() == name)
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found.append(chatItemsNamed(child, name));
    return found;
}

void chatType(test::QmlHarness& qml, const char* text)
{
    // Keys go to the window and from there to the item with active focus, so a field without the
    // keyboard gets nothing; the sending case below relies on that. Each char is a click of its
    // own, which suits plain ASCII text.
    for (const char* c = text; *c; ++c)
        QTest::keyClick(qml.window(), *c);
}

// Asks for a frame and lets the event loop run for 50 ms, so that bindings, layout and newly built
// rows can catch up with a change made from C++. It is a fixed wait, not a condition; where a
// result may take longer, the tests use waitUntil.
void chatSettle(test::QmlHarness& qml)
{
    qml.window()->update();
    QTest::qWait(50);
}

} // namespace

// Takes one answer from pending through half-written to finished under a single id, so the same
// message has to pass from the thinking indicator to rendered text.
TEST(ChatViewsQmlTest, TheListShowsBubblesThinkingAndRenderedAnswers)
{
    test::QmlHarness qml;
    AIChatMessageListModel conversation;
    const QUuid question = QUuid::createUuid();
    const QUuid answer = QUuid::createUuid();
    conversation.setMessages({AIChatMessage::make(question, AIChatRole::user, "What was decided?", false),
        AIChatMessage::make(answer, AIChatRole::assistant, "", true)});
    QQuickItem* list = qml.show("import QtQuick\nimport OrvixUI\nAIChatMessagesView {\n"
                                "  fontSize: 13; maxBubbleWidth: 300; assistantStyle: AIChatMessagesView.Bubble\n}\n",
        500, 400, {{"messages", QVariant::fromValue(&conversation)}});
    ASSERT_NE(list, nullptr);
    chatSettle(qml);
    EXPECT_EQ(list->property("messageCount").toInt(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return !chatItemsNamed(list, "chatThinking").isEmpty(); }));
    QList<QQuickItem*> users;
    // The lookup returns hidden items as well, so visibility decides which texts count; only the
    // question's should be left.
    for (QQuickItem* user : chatItemsNamed(list, "chatUserText")) {
        if (user->isVisible())
            users.append(user);
    }
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->property("text").toString(), "What was decided?");
    EXPECT_LE(users[0]->parentItem()->width(), 300);
    // In a width of 500, a bubble of at most 300 at the trailing edge starts at 200 or later. The
    // limit of 150 leaves 50 for margins, while a bubble on the left would start near 0.
    EXPECT_GT(users[0]->mapToScene(QPointF(0, 0)).x(), 150) << "at the trailing edge";

    conversation.setMessages({AIChatMessage::make(question, AIChatRole::user, "What was decided?", false),
        AIChatMessage::make(answer, AIChatRole::assistant, "## Decisions\n- ship **Friday", true)});
    // Replaces the half-written text, whose ** was still open, before the event loop runs again.
    // The new text has one link that must lose its address and one that must keep it.
    conversation.setMessages({AIChatMessage::make(question, AIChatRole::user, "What was decided?", false),
        AIChatMessage::make(answer, AIChatRole::assistant,
            "## Decisions\n- ship **Friday** and [notes](javascript:alert(1))\n- see [site](https://example.org/s)\n",
            false)});
    chatSettle(qml);
    QList<QQuickItem*> stable;
    ASSERT_TRUE(test::waitUntil([&] {
        // Looked up again on each poll, because the item may not exist until the list has
        // processed the new messages; the pointer found last is the one used below.
        stable = chatItemsNamed(list, "streamingMarkdownStable");
        return !stable.isEmpty() && stable[0]->isVisible();
    }));
    // getText gives the displayed characters without markup, while the text property read below
    // gives the rich text source. Both are needed: the first shows what a reader sees, the second
    // that no script address lies behind it.
    QString shown;
    QMetaObject::invokeMethod(stable[0], "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
        Q_ARG(int, stable[0]->property("length").toInt()));
    EXPECT_TRUE(shown.startsWith("Decisions")) << "the heading's marks are gone: " << shown.toStdString();
    EXPECT_TRUE(shown.contains("ship Friday and notes")) << shown.toStdString();
    const QString richText = stable[0]->property("text").toString();
    EXPECT_FALSE(richText.contains("javascript")) << richText.toStdString();
    EXPECT_TRUE(chatItemsNamed(list, "chatThinking").isEmpty());

    // A click on a link opens a web address through the opener; the script link does nothing.
    FakeUrlOpener opener;
    AIChatDesktop::shared().setUrlOpener(&opener);
    // Finds the word in the plain text, steps one character into it and asks the text item for the
    // rectangle at that position, so the click lands on the word wherever the line was laid out.
    // Half the height keeps the point off the line's edges. The wait outlasts the double-click
    // interval, so that the next click is again a single one.
    const auto clickOn = [&](const QString& word) {
        QRectF rect;
        QMetaObject::invokeMethod(
            stable[0], "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, int(shown.indexOf(word)) + 1));
        QTest::mouseClick(qml.window(), Qt::LeftButton, {},
            stable[0]->mapToScene(QPointF(rect.x() + 1, rect.y() + rect.height() / 2)).toPoint());
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    };
    clickOn("notes");
    // The word is still shown but has no address, so the click has nothing to open.
    EXPECT_TRUE(opener.opened.isEmpty());
    clickOn("site");
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl("https://example.org/s")});
    // The desktop object is shared and outlives this test, while the opener is a local variable;
    // the pointer has to be cleared before the opener goes out of scope.
    AIChatDesktop::shared().setUrlOpener(nullptr);
}

// The list knows its content's height only from the rows it has built; a scroll to the end from the top builds
// the rows on its way, and the height they give differs from the guess made from the first rows. The scroll still
// ends with the last message just above the bottom margin: neither short of the end nor past it.
TEST(ChatViewsQmlTest, AScrollToTheEndRestsThereThoughTheRowsDifferInHeight)
{
    struct Case {
        const char* name;
        bool tallFirst;
        bool animated;
    };
    const Case cases[] = {
        {"short rows first, so that the first guess falls short; animated", false, true},
        {"short rows first, at once", false, false},
        {"tall rows first, so that the first guess lies past the end; animated", true, true},
        {"tall rows first, at once", true, false},
    };
    // Thirteen lines against the single line of a short row, so a height guessed from the first
    // half of the rows is far off for the other half.
    const QString tall = QString("A question over many lines\n").repeated(12) + "and its end";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::QmlHarness qml;
        AIChatMessageListModel conversation;
        QList<AIChatMessage> messages;
        for (int i = 0; i < 40; ++i) {
            // Puts the tall rows into one half: with tallFirst set they are rows 0 to 19, where
            // both sides are true, and without it rows 20 to 39, where both sides are false.
            const bool isTall = (i < 20) == c.tallFirst;
            messages.append(AIChatMessage::make(
                QUuid::createUuid(), AIChatRole::user, isTall ? tall : QString("Short %1").arg(i), false));
        }
        conversation.setMessages(messages);
        QQuickItem* list = qml.show("import QtQuick\nimport OrvixUI\nAIChatMessagesView { bottomMargin: 80 }\n", 500,
            600, {{"messages", QVariant::fromValue(&conversation)}});
        ASSERT_NE(list, nullptr);
        chatSettle(qml);
        ASSERT_EQ(list->property("count").toInt(), 40);
        // Has to hold before the scroll, or the list could be at its end without having travelled
        // over rows it had not built.
        ASSERT_FALSE(list->property("atYEnd").toBool()) << "the list starts at its top";

        QMetaObject::invokeMethod(list, "scrollToEnd", Q_ARG(QVariant, c.animated));
        // Read right after the call, before the event loop runs: an animated scroll is already
        // under way, an immediate one has not set the flag. In the second case the wait that
        // follows is over at once.
        EXPECT_EQ(list->property("isAnimatingToEnd").toBool(), c.animated);
        ASSERT_TRUE(test::waitUntil([&] { return !list->property("isAnimatingToEnd").toBool(); }));
        EXPECT_TRUE(list->property("atYEnd").toBool());
        QQuickItem* last = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, 39));
        // itemAtIndex gives null for a row that is not instantiated, as can happen when the list
        // stops short. The case is recorded as failed and the loop goes on; an ASSERT would end
        // the test and leave the later cases unrun.
        if (!last) {
            ADD_FAILURE() << "the last row is not even built";
            continue;
        }
        // A row's y is in content coordinates, so taking away contentY gives its place in the
        // view. With a height of 600 and a bottom margin of 80, the last row must end at 520, give
        // or take 1.
        const double lastBottomInView = last->y() + last->height() - list->property("contentY").toDouble();
        EXPECT_NEAR(lastBottomInView, list->height() - 80, 1) << "the last message ends above the bottom margin";
    }
}

TEST(ChatViewsQmlTest, ComposerKeys)
{
    test::QmlHarness qml;
    // The textEdited handler plays the caller's part and writes each reported edit back into text,
    // which the checks below read. The sends property counts the send signals, and a limit of 10
    // is low enough to pass by typing.
    QQuickItem* composer = qml.show("import QtQuick\nimport OrvixUI\nAIChatComposerView {\n"
                                    "  id: c\n  placeholder: 'Ask'; fontSize: 13; maximumLength: 10\n"
                                    "  onTextEdited: t => { text = t }\n"
                                    "  property int sends: 0\n  onSend: sends += 1\n}\n",
        400, 200);
    ASSERT_NE(composer, nullptr);
    QQuickItem* field = qml.find("chatComposerField", composer);
    ASSERT_NE(field, nullptr);
    chatSettle(qml);
    const QPointF centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
    QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); })) << "a click puts the cursor in the field";
    // A failed click check does not end the test, so focus is also forced here; the key checks
    // below mean nothing unless the field has it.
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());
    // Measured while the field is still empty, as the unit for the growth check further down.
    const double oneLine = field->parentItem()->height();
    // The card draws the kit's ring while the field has the keyboard, and only then.
    const auto cardRingShown = [&] {
        // Other controls inside the card may have a focusRing too, so only the one whose parent is
        // the card itself counts. If there is none, the ring reads as not shown.
        for (QQuickItem* ring : chatItemsNamed(qml.find("chatComposerCard", composer), "focusRing"))
            if (ring->parentItem()->objectName() == u"chatComposerCard")
                return ring->isVisible();
        return false;
    };
    EXPECT_TRUE(cardRingShown()) << "the composer's card shows the ring while its field has the keyboard";

    // Blank: nothing sent.
    chatType(qml, "  ");
    QTest::keyClick(qml.window(), Qt::Key_Return);
    EXPECT_EQ(composer->property("sends").toInt(), 0);
    EXPECT_EQ(composer->property("text").toString(), "  ") << "Return inserted nothing";

    // A word: Return sends once and the text stays for the caller.
    chatType(qml, "hi");
    QTest::keyClick(qml.window(), Qt::Key_Return);
    EXPECT_EQ(composer->property("sends").toInt(), 1);
    // The blanks typed earlier are still in front: sending neither trims nor clears the text.
    EXPECT_EQ(composer->property("text").toString(), "  hi");

    // Shift+Return breaks the line; the field grows to three lines and no further.
    for (int i = 0; i < 4; ++i) {
        // Adds four lines to the first, five in all, and brings the length to 4 + 4 * 2 = 12, past
        // the limit of 10, which the next block needs. Typing is not cut off at the limit.
        QTest::keyClick(qml.window(), Qt::Key_Return, Qt::ShiftModifier);
        chatType(qml, "x");
    }
    EXPECT_EQ(composer->property("sends").toInt(), 1);
    EXPECT_EQ(composer->property("text").toString(), "  hi\nx\nx\nx\nx");
    chatSettle(qml);
    const double grown = field->parentItem()->height();
    // Five lines of text must take the room of about three. The bounds are wide because padding
    // does not grow with the lines.
    EXPECT_GT(grown, 2 * oneLine);
    EXPECT_LT(grown, 4 * oneLine);

    // Over the limit: the note shows, nothing is sent, the text stays.
    QQuickItem* note = qml.find("chatComposerTooLong", composer);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    QTest::keyClick(qml.window(), Qt::Key_Return);
    EXPECT_EQ(composer->property("sends").toInt(), 1);

    // While sending: typing is refused and the button is off.
    composer->setProperty("text", "ok");
    // The text was first set to something short and not blank, so that isSending alone can be the
    // reason for a refusal.
    composer->setProperty("isSending", true);
    chatSettle(qml);
    chatType(qml, "zz");
    QTest::keyClick(qml.window(), Qt::Key_Return);
    EXPECT_EQ(composer->property("text").toString(), "ok");
    EXPECT_EQ(composer->property("sends").toInt(), 1);
    EXPECT_FALSE(qml.find("chatSendButton", composer)->isEnabled());
    EXPECT_FALSE(cardRingShown()) << "the disabled field has no keyboard, and the card no ring";
}

TEST(ChatViewsQmlTest, AnswerViewSectionsAndCitationOpening)
{
    test::QmlHarness qml;
    FakeUrlOpener opener;
    AIChatDesktop::shared().setUrlOpener(&opener);
    // One completed and one failed step, one source with an address and one without: each pair
    // makes the view tell two forms apart. Some fields are left out on purpose of the literals,
    // such as the first step's detail, so the view also has to cope with missing ones.
    QQuickItem* view = qml.show(
        "import QtQuick\nimport OrvixUI\nAIChatAssistantResponseView {\n"
        "  width: 400\n  stableMarkdown: '**Friday** it is.\\n'; unstableTail: 'More'; needsParagraphSpacing: true\n"
        "  showsActivityLoading: false\n"
        "  toolActivities: [{id: 'a', title: 'Search transcripts', status: 'completed'},\n"
        "                   {id: 'b', title: 'Read meeting', detail: 'Weekly', status: 'failed'}]\n"
        "  citationsTitle: 'Sources'\n"
        "  citations: [{id: 'c1', title: 'Weekly sync', destinationURL: 'https://example.org/w'},\n"
        "              {id: 'c2', title: 'No address'}]\n"
        "  property var opened: []\n"
        "}\n",
        420, 500);
    ASSERT_NE(view, nullptr);
    chatSettle(qml);
    QQuickItem* card = qml.find("chatToolActivityCard", view);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->property("title").toString(), "Checked your data");
    // One failed step is enough to mark the whole card, although the other completed.
    EXPECT_EQ(card->property("overallStatus").toString(), "failed");
    // The list of steps is visible without a click on the card.
    EXPECT_TRUE(qml.find("chatToolActivityList", view)->isVisible());
    // Searches anew at each call, because setting handlesOpenCitation changes which rows are
    // linked.
    const auto linkedRows = [&] {
        QList<QQuickItem*> linked;
        for (QQuickItem* row : chatItemsNamed(view, "chatCitationRow")) {
            if (row->property("linked").toBool())
                linked.append(row);
        }
        return linked;
    };
    const QList<QQuickItem*> links = linkedRows();
    ASSERT_EQ(chatItemsNamed(view, "chatCitationRow").size(), 2);
    ASSERT_EQ(links.size(), 1) << "only the source with an address is a link";
    // Calls the row's open() directly, so the position of the row and the mouse play no part.
    QMetaObject::invokeMethod(links[0], "open");
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl("https://example.org/w"));

    // With a handler the handler opens, not the address.
    view->setProperty("handlesOpenCitation", true);
    // The signal is declared in QML, so C++ has no member pointer for it and the spy needs the
    // string form.
    QSignalSpy opens(view, SIGNAL(openCitation(QVariant)));
    chatSettle(qml);
    const QList<QQuickItem*> handled = linkedRows();
    // Now the source without an address is a link as well, since opening it is left to the
    // handler.
    ASSERT_EQ(handled.size(), 2);
    QMetaObject::invokeMethod(handled[0], "open");
    EXPECT_EQ(opens.size(), 1);
    // Still the one address opened before the handler was set.
    EXPECT_EQ(opener.opened.size(), 1);
    AIChatDesktop::shared().setUrlOpener(nullptr);
}

TEST(ChatViewsQmlTest, TheConversationViewHostsTheListAndComposer)
{
    test::QmlHarness qml;
    AIChatMessageListModel conversation;
    QQuickItem* view = qml.show("import QtQuick\nimport OrvixUI\nAIChatConversationView {\n"
                                "  composerPlaceholder: 'Ask'\n"
                                "  emptyState: Component { Text { objectName: 'chatEmpty'; text: 'Nothing yet' } }\n"
                                "}\n",
        500, 600, {{"messages", QVariant::fromValue(&conversation)}});
    ASSERT_NE(view, nullptr);
    chatSettle(qml);
    // The empty state is given as a Component, so its item exists only once the view has created
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return qml.find("chatEmpty", view) != nullptr; }));
    EXPECT_FALSE(qml.find("chatJumpToBottom", view)->isVisible());
    QList<AIChatMessage> messages;
    // Sixty messages, far more than fit into a height of 600, so that the list has somewhere to
    // scroll.
    for (int i = 0; i < 30; ++i) {
        messages.append(
            AIChatMessage::make(QUuid::createUuid(), AIChatRole::user, QString("Question %1").arg(i), false));
        messages.append(AIChatMessage::make(
            QUuid::createUuid(), AIChatRole::assistant, QString("Answer %1\n\nwith a second paragraph").arg(i), false));
    }
    conversation.setMessages(messages);
    chatSettle(qml);
    QQuickItem* list = qml.find("chatConversationList", view);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // Sending scrolls to the end; scrolled back to the top, the jump button shows and takes the view back.
    messages.append(AIChatMessage::make(QUuid::createUuid(), AIChatRole::user, "Last", false));
    conversation.setMessages(messages);
    // The end once the scroll the send asked for is over: moved earlier, the list would be taken back there.
    const auto restsAtEnd
        = [&] { return !view->property("isScrollingToEnd").toBool() && list->property("atYEnd").toBool(); };
    // Checked before the event loop runs again: the scroll is under way as soon as the messages
    // are set. Without this check, the wait below could pass on a list that was at its end already
    // and had not been asked to scroll.
    EXPECT_TRUE(view->property("isScrollingToEnd").toBool());
    ASSERT_TRUE(test::waitUntil(restsAtEnd));
    // The top of a ListView's content is originY, which need not be 0, because the list can shift
    // it as its estimate of row heights changes.
    list->setProperty("contentY", list->property("originY").toDouble() - 12);
    QQuickItem* jump = qml.find("chatJumpToBottom", view);
    ASSERT_TRUE(test::waitUntil([&] { return jump->isVisible(); }));
    // Emits the button's signal directly; the wait before it shows that the button was there for a
    // user to click.
    QMetaObject::invokeMethod(jump, "clicked");
    EXPECT_TRUE(test::waitUntil(restsAtEnd));
}
