// The prompt field, the scope token and the draft composer as QML lays them out and a user drives them by keys and
// pointer.
#include "assistant/AssistantChatScopeOption.h"
#include "style/Theme.h"

#include "LaidOutFrame.h"
#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <string_view>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Waits for a frame laid out since, so that the layouts have placed their items.
void draftSettle(test::QmlHarness& qml)
{
    // A non-fatal check: if no frame comes the test is marked as failed but goes on to its own
    // checks.
    EXPECT_TRUE(test::waitForLaidOutFrame(qml.window()));
}

// Clicks the middle of an item through the window, so the event takes the same way as a user's
// click. The item must already be laid out, or its centre is that of an earlier place. A null item
// fails the test but returns from this helper only; the caller carries on.
void draftClick(test::QmlHarness& qml, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre.toPoint());
}

// The role and name that assistive technology is given for an item. A null item, or one without an
// accessible interface, gives NoRole and an empty name, so a comparison fails readably instead of
// crashing.
std::pair<QAccessible::Role, QString> draftAccessible(QQuickItem* item)
{
    QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!accessible)
        return {QAccessible::NoRole, QString()};
    return {accessible->role(), accessible->text(QAccessible::Name)};
}

// A caller that owns the text and counts submissions, as a screen would.
const QByteArray promptCaller = R"(
import QtQuick
import OrvixUI
Item {
    property string text
    property int submits: 0
    PromptInputFieldView {
        objectName: "prompt"
        width: 420
        text: parent.text
        placeholder: "Ask about your meetings"
        onTextEdited: value => parent.text = value
        onSubmit: parent.submits++
    }
}
)";

} // namespace

// Return submits whatever the field holds (blank too: the caller decides); Shift+Return, with any other modifier,
// breaks the line in place of the selection and submits nothing.
TEST(PromptInputFieldQmlTest, KeyTable)
{
    // Start text, selection, key press and expected outcome. Equal selectFrom and selectTo select
    // nothing and just place the cursor.
    struct Case {
        const char* name;
        QString text;
        int selectFrom, selectTo;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString textAfter;
        int submits;
    };
    // In the selection row, 5 to 11 of "Hello world" is " world", which the line break replaces,
    // leaving "Hello\n". The keypad rows carry KeypadModifier, which must not change what Enter
    // does.
    const Case cases[] = {
        {"Return on empty text", "", 0, 0, Qt::Key_Return, Qt::NoModifier, "", 1},
        {"Return on blank text", "   ", 3, 3, Qt::Key_Return, Qt::NoModifier, "   ", 1},
        {"Return on a question", "What was decided?", 17, 17, Qt::Key_Return, Qt::NoModifier, "What was decided?", 1},
        {"Enter on the keypad", "Why?", 4, 4, Qt::Key_Enter, Qt::KeypadModifier, "Why?", 1},
        {"Ctrl+Return", "Why?", 4, 4, Qt::Key_Return, Qt::ControlModifier, "Why?", 1},
        {"Shift+Return at the end", "First", 5, 5, Qt::Key_Return, Qt::ShiftModifier, "First\n", 0},
        {"Shift+Return mid-text", "AB", 1, 1, Qt::Key_Return, Qt::ShiftModifier, "A\nB", 0},
        {"Shift+Return over a selection", "Hello world", 5, 11, Qt::Key_Return, Qt::ShiftModifier, "Hello\n", 0},
        {"Shift+Ctrl+Return", "Why?", 4, 4, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, "Why?\n", 0},
        {"Shift+Enter on the keypad", "", 0, 0, Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier, "\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so the submit count starts at 0 and no text, selection or
        // focus is left over.
        test::QmlHarness qml;
        QQuickItem* root = qml.show(promptCaller, 460, 300);
        ASSERT_NE(root, nullptr);
        // The text is set on the caller and reaches the field through the binding, as the caller
        // owns it.
        root->setProperty("text", c.text);
        QQuickItem* field = qml.find("promptField");
        ASSERT_NE(field, nullptr);
        field->forceActiveFocus();
        // Key events go to the item with active focus, and the window may take a moment to become
        // active, so the focus is waited for before any key is sent.
        ASSERT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }));
        // Comes after the text is set, because the positions refer to it. The method is called by
        // name, as the test knows the field only as a QQuickItem.
        QMetaObject::invokeMethod(field, "select", Q_ARG(int, c.selectFrom), Q_ARG(int, c.selectTo));
        QTest::keyClick(qml.window(), c.key, c.modifiers);
        // The caller's text shows that the edit was reported, and the field's text that the two
        // still agree after the value came back through the binding.
        EXPECT_EQ(root->property("text").toString(), c.textAfter);
        EXPECT_EQ(field->property("text").toString(), c.textAfter);
        EXPECT_EQ(root->property("submits").toInt(), c.submits);
    }
}

// The button is off while the text is blank (and drawn without a shadow); with text it submits. The placeholder
// shows only while the text is empty; the row is centred while empty, bottom-aligned once it holds anything.
TEST(PromptInputFieldQmlTest, SendButtonPlaceholderAndAlignmentFollowTheText)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(promptCaller, 460, 400);
    ASSERT_NE(root, nullptr);
    QQuickItem* button = qml.find("promptSendButton");
    QQuickItem* placeholder = qml.find("promptPlaceholder");
    QQuickItem* area = qml.find("promptFieldArea");
    ASSERT_TRUE(button && placeholder && area);

    struct Case {
        QString text;
        bool enabled, placeholderShown, bottomAligned;
    };
    // The middle row sets blank apart from empty: spaces and line breaks hide the placeholder and
    // move the button to the bottom, yet leave it disabled.
    const Case cases[] = {
        {"", false, true, false},
        {"  \n\n  ", false, false, true},
        {"Summarise the call", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        root->setProperty("text", c.text);
        // The button's position comes from the layout, so a frame has to pass before y is read.
        draftSettle(qml);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(placeholder->isVisible(), c.placeholderShown);
        // The button's y is relative to its row. Bottom-aligned it is the row's height less the
        // button's, and centred it is half of that.
        const qreal rowHeight = button->parentItem()->height();
        if (c.bottomAligned)
            EXPECT_EQ(button->y(), rowHeight - button->height());
        else
            EXPECT_EQ(button->y(), (rowHeight - button->height()) / 2);
        // One harness serves all three texts, so the count is compared with its value before the
        // click. Clicking the disabled button must add nothing.
        const int before = root->property("submits").toInt();
        draftClick(qml, button);
        EXPECT_EQ(root->property("submits").toInt(), before + (c.enabled ? 1 : 0));
    }

    QQuickItem* field = qml.find("promptField");
    // The field still holds "Summarise the call" here, so its accessible name is the placeholder's
    // wording even while the placeholder is hidden.
    EXPECT_EQ(draftAccessible(field), std::make_pair(QAccessible::EditableText, QString("Ask about your meetings")));
    EXPECT_EQ(draftAccessible(button), std::make_pair(QAccessible::Button, QString("Send")));
}

// Tab leaves the field for the send button instead of typing a tab; the prompt is ringed while the field has the
// keyboard.
TEST(PromptInputFieldQmlTest, TabMovesToTheSendButton)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(promptCaller, 460, 300);
    ASSERT_NE(root, nullptr);
    // The text is needed for the Tab below: with a blank field the button is disabled, and focus
    // does not stop on a disabled item.
    root->setProperty("text", "Why?");
    QQuickItem* field = qml.find("promptField");
    QQuickItem* button = qml.find("promptSendButton");
    // The prompt's own ring (its direct child) shows while the field has the keyboard, and goes as Tab leaves it.
    QQuickItem* ring = nullptr;
    // Only the prompt's direct children are looked at, so that a ring of the same name further
    // down, such as a control's own, is not mistaken for the prompt's.
    for (QQuickItem* child : qml.find("prompt")->childItems())
        if (child->objectName() == u"focusRing")
            ring = child;
    ASSERT_NE(ring, nullptr) << "the prompt draws the kit's ring";
    EXPECT_FALSE(ring->isVisible());
    field->forceActiveFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_TRUE(ring->isVisible()) << "the prompt is ringed while its field has the keyboard";
    QTest::keyClick(qml.window(), Qt::Key_Tab);
    EXPECT_TRUE(button->hasActiveFocus());
    EXPECT_FALSE(ring->isVisible());
    EXPECT_EQ(root->property("text").toString(), "Why?");
    // Space presses the focused button, which proves that the Tab really landed on something
    // usable from the keyboard.
    QTest::keyClick(qml.window(), Qt::Key_Space);
    EXPECT_EQ(root->property("submits").toInt(), 1);
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so that is what is sent to go
    // back.
    QTest::keyClick(qml.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(field->hasActiveFocus());
}

// The field grows by lines up to six and then scrolls; the whole prompt grows with it.
TEST(PromptInputFieldQmlTest, GrowsToSixLinesThenStops)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(promptCaller, 460, 600);
    ASSERT_NE(root, nullptr);
    QQuickItem* prompt = qml.find("prompt");
    ASSERT_NE(prompt, nullptr);
    // Fills the field with the given number of lines and returns the prompt's height once laid
    // out. The lines are joined without a trailing break, so n entries make n lines, and 0 gives
    // an empty text.
    auto heightWithLines = [&](int lines) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("line %1").arg(i + 1);
        root->setProperty("text", text.join('\n'));
        draftSettle(qml);
        return prompt->height();
    };
    const qreal one = heightWithLines(1);
    const qreal three = heightWithLines(3);
    const qreal five = heightWithLines(5);
    const qreal six = heightWithLines(6);
    const qreal seven = heightWithLines(7);
    const qreal twenty = heightWithLines(20);
    EXPECT_GT(three, one);
    EXPECT_GT(six, five);
    // Past six lines the height stays put, within a pixel, whether one line is added or fourteen.
    EXPECT_NEAR(seven, six, 1);
    EXPECT_NEAR(twenty, six, 1);
    // Three lines are two more than one, so half their difference is one line's height, and six
    // lines must be five of those above one. With lines of 20, for example, 40 / 2 * 5 = 100.
    EXPECT_NEAR(six - one, 5 * (three - one) / 2, 1) << "each line adds one line's height";
    // Measured after the twenty lines, so it also shows that the prompt shrinks back when the text
    // goes.
    EXPECT_EQ(heightWithLines(0), one) << "an empty field is one line high";
}

TEST(AssistantChatScopeTokenQmlTest, StylesTitleModesAndOneLine)
{
    test::QmlHarness qml;
    // The tokens share two options: standup has a compact title, while plain passes undefined for
    // it and so shows its full title in compact mode. The token of width 90 is too narrow for its
    // title, which forces the cut checked at the end.
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Column {
    property var standup: AssistantChatScopes.option("standup", "Meeting Type: Standup", "Standup", "meetings",
                                                     true, "person.2", true)
    property var plain: AssistantChatScopes.option("all", "All Meetings", undefined, "meetings", true, "calendar",
                                                   false)
    AssistantChatScopeTokenView { objectName: "inline"; option: parent.standup; style: AssistantChatScopeTokenView.Inline }
    AssistantChatScopeTokenView { objectName: "chip"; option: parent.standup; style: AssistantChatScopeTokenView.Chip }
    AssistantChatScopeTokenView { objectName: "hero"; option: parent.standup; style: AssistantChatScopeTokenView.Hero }
    AssistantChatScopeTokenView {
        objectName: "compact"; option: parent.standup; titleMode: AssistantChatScopeTokenView.Compact
    }
    AssistantChatScopeTokenView {
        objectName: "compactWithoutOne"; option: parent.plain; titleMode: AssistantChatScopeTokenView.Compact
    }
    AssistantChatScopeTokenView {
        objectName: "narrow"; width: 90; option: parent.standup; style: AssistantChatScopeTokenView.Hero
    }
}
)",
        500, 400);
    ASSERT_NE(root, nullptr);
    draftSettle(qml);
    // The title is looked up inside the named token, since each token has a title with the same
    // object name.
    auto titleOf = [&](const char* name) { return qml.find("scopeTokenTitle", qml.find(name)); };
    for (const char* name : {"inline", "chip", "hero"})
        EXPECT_EQ(titleOf(name)->property("text").toString(), "Meeting Type: Standup") << name;
    EXPECT_EQ(titleOf("compact")->property("text").toString(), "Standup");
    EXPECT_EQ(titleOf("compactWithoutOne")->property("text").toString(), "All Meetings");

    // The inline token has no padding and no visible fill or border: it lines up with text beside it.
    QQuickItem* inlineToken = qml.find("inline");
    // The title's right edge falls on the token's own edge, so nothing is left for padding on that
    // side.
    EXPECT_EQ(titleOf("inline")->x() + titleOf("inline")->width(), inlineToken->width());
    EXPECT_EQ(inlineToken->property("color").value<QColor>().alpha(), 0);
    // border is a grouped property, so it is read as an object first and its width from that.
    EXPECT_EQ(inlineToken->property("border").value<QObject*>()->property("width").toReal(), 0);
    QQuickItem* chip = qml.find("chip");
    EXPECT_EQ(chip->property("radius").toReal(), chip->height() / 2) << "a capsule";
    EXPECT_EQ(qml.find("hero")->property("radius").toReal(), 14);
    EXPECT_GT(qml.find("hero")->height(), chip->height());
    EXPECT_GT(chip->height(), inlineToken->height());

    // A long title stays on one line, cut short, in its narrow token.
    QQuickItem* narrowTitle = titleOf("narrow");
    // implicitWidth is what the whole title would need; being given less is what makes it
    // truncated.
    EXPECT_LT(narrowTitle->width(), narrowTitle->implicitWidth());
    EXPECT_EQ(narrowTitle->property("lineCount").toInt(), 1);
    EXPECT_TRUE(narrowTitle->property("truncated").toBool());
    // The same height as the hero token with room to spare, so the narrow one did not grow by
    // wrapping its title.
    EXPECT_EQ(qml.find("narrow")->height(), qml.find("hero")->height());
    EXPECT_EQ(draftAccessible(chip), std::make_pair(QAccessible::StaticText, QString("Meeting Type: Standup")));
}

namespace {

// A screen that owns the draft and the selection, with two sections of options.
const QByteArray draftCaller = R"(
import QtQuick
import OrvixUI
Item {
    id: screen
    property string text
    property int submits: 0
    property var picked: []
    property var allMeetings: AssistantChatScopes.option("all-meetings", "All Meetings", "All", "meetings", true,
                                                         "calendar", false)
    property var allTranscripts: AssistantChatScopes.option("all-transcripts", "All Transcripts", "All",
                                                            "transcripts", true, "doc.text", false)
    property var standup: AssistantChatScopes.option("type:standup", "Meeting Type: Standup", "Standup", "meetings",
                                                     true, "person.2", true)
    property var selected: allMeetings
    property var sections: [
        AssistantChatScopes.section(undefined, "Meetings", [allMeetings, standup]),
        AssistantChatScopes.section("transcripts", "Transcripts", [allTranscripts])
    ]
    AssistantChatDraftComposerView {
        objectName: "draft"
        anchors.fill: parent
        text: screen.text
        selectedScope: screen.selected
        sections: screen.sections
        placeholder: "Ask about your meetings"
        onTextEdited: value => screen.text = value
        onSelectScope: option => screen.picked = screen.picked.concat([option.id])
        onSubmit: screen.submits++
    }
}
)";

} // namespace

TEST(AssistantChatDraftComposerQmlTest, TheLabelNamesTheScopeAndAFilterShowsItsIcon)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(draftCaller, 900, 500);
    ASSERT_NE(root, nullptr);
    QQuickItem* title = qml.find("draftScopeTitle");
    QQuickItem* icon = qml.find("draftScopeIcon");
    QQuickItem* button = qml.find("draftScopeButton");
    ASSERT_TRUE(title && icon && button);
    // scope is the name of a property of the screen in draftCaller, through which the loop fetches
    // the option.
    struct Case {
        const char* scope;
        const char* shown;
        bool icon;
    };
    for (const Case& c : {Case{"allMeetings", "your meetings", false},
             Case{"allTranscripts", "your transcripts", false}, Case{"standup", "Meeting Type: Standup", true}}) {
        // Changes the selection as the screen itself would, by storing another option; the
        // composer follows through its binding.
        root->setProperty("selected", root->property(c.scope));
        draftSettle(qml);
        EXPECT_EQ(title->property("text").toString(), c.shown) << c.scope;
        EXPECT_EQ(icon->isVisible(), c.icon) << c.scope;
        // The accessible name is the displayed phrase, not the option's own title: "your meetings"
        // rather than "All Meetings".
        EXPECT_EQ(draftAccessible(button), std::make_pair(QAccessible::Button, QString(c.shown)));
    }
    EXPECT_EQ(draftAccessible(qml.find("draftHeadline")).second, "Ask anything about");
}

// Picking an option asks the screen, which stores it; the menu's check mark follows the selected identifier.
TEST(AssistantChatDraftComposerQmlTest, TheMenuListsTheSectionsAndReportsThePick)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(draftCaller, 900, 500);
    ASSERT_NE(root, nullptr);
    draftSettle(qml);
    // The menu is a popup, which is a QObject and not an Item, so it is found through the object
    // tree. Its rows and background are items.
    QObject* menu = root->findChild<QObject*>("draftScopeMenu");
    ASSERT_NE(menu, nullptr);
    draftClick(qml, qml.find("draftScopeButton"));
    // opened turns true only when the opening transition is over, so the rows have come to rest
    // before one is clicked.
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    ASSERT_EQ(menu->property("count").toInt(), 5) << "two headings and three options";

    QStringList rows;
    QQuickItem* standupRow = nullptr;
    for (int i = 0; i < 5; ++i) {
        QQuickItem* row = nullptr;
        // The row is fetched by calling the menu's method by name. It starts as null, so a failed
        // call or an index without an item stops at the assertion below.
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
        ASSERT_NE(row, nullptr);
        const auto [role, name] = draftAccessible(row);
        EXPECT_EQ(role, QAccessible::MenuItem);
        // Puts kind, name and check mark into one string, so a single comparison covers them all.
        // A heading is told from an option by being disabled.
        rows << QStringLiteral("%1 %2%3").arg(row->isEnabled() ? "item" : "heading", name,
            row->property("modelData").toMap()["isSelected"].toBool() ? " ✓" : "");
        if (name == "Meeting Type: Standup")
            standupRow = row;
    }
    EXPECT_EQ(rows,
        QStringList({"heading Meetings", "item All Meetings ✓", "item Meeting Type: Standup", "heading Transcripts",
            "item All Transcripts"}));
    ASSERT_NE(standupRow, nullptr);
    draftClick(qml, standupRow);
    // The screen appends each pick to its list, so a single entry also shows that one click
    // reported one pick.
    EXPECT_EQ(root->property("picked").toStringList(), QStringList({"type:standup"}));
    EXPECT_EQ(qml.find("draftScopeTitle")->property("text").toString(), "your meetings")
        << "the pick changes nothing until the screen passes it back";

    // An empty list of sections gives an empty menu; the label still shows the scope.
    root->setProperty("sections", QVariantList());
    // The count is read without waiting for a frame, so the menu is expected to follow its
    // sections as soon as they are set.
    EXPECT_EQ(menu->property("count").toInt(), 0);
    EXPECT_EQ(qml.find("draftScopeTitle")->property("text").toString(), "your meetings");
}

TEST(AssistantChatDraftComposerQmlTest, HeadlineStacksInANarrowSpaceAndTheFieldSubmits)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(draftCaller, 900, 500);
    ASSERT_NE(root, nullptr);
    QQuickItem* draft = qml.find("draft");
    QQuickItem* headline = qml.find("draftHeadline");
    QQuickItem* button = qml.find("draftScopeButton");
    draftSettle(qml);
    EXPECT_FALSE(draft->property("headlineStacked").toBool());
    // The two differ in height, so it is their centres that are compared, with a pixel for
    // rounding.
    EXPECT_NEAR(headline->y() + headline->height() / 2, button->y() + button->height() / 2, 1) << "one line";
    EXPECT_EQ(button->x() - (headline->x() + headline->width()), 8);
    // At 900 the margins of 32 would leave 836, so it is the limit of 760 that decides here.
    EXPECT_EQ(qml.find("draftPromptField")->width(), 760) << "the prompt field is at most 760 wide";

    // Narrowing the root is enough: the composer fills it by its anchors, and the window keeps its
    // size.
    root->setWidth(380);
    draftSettle(qml);
    EXPECT_TRUE(draft->property("headlineStacked").toBool());
    EXPECT_EQ(button->y() - (headline->y() + headline->height()), 10) << "one above the other";
    EXPECT_GE(qml.find("draftHeadlineBlock")->height(), 96);

    QQuickItem* field = qml.find("promptField");
    field->forceActiveFocus();
    // The string_view ends before the literal's terminating zero, which a loop over the array
    // itself would send as one more key. Every character goes out through textEdited and comes
    // back through the binding, so the text must survive that round trip while typing.
    for (const char c : std::string_view("Who owns the budget?"))
        QTest::keyClick(qml.window(), c);
    QTest::keyClick(qml.window(), Qt::Key_Return);
    EXPECT_EQ(root->property("text").toString(), "Who owns the budget?");
    EXPECT_EQ(root->property("submits").toInt(), 1);
    EXPECT_EQ(qml.find("draftPromptField")->width(), 380 - 64) << "the content keeps 32 on either side";
}

// The menu by keys alone: Space on the focused label opens it, the arrows pass over the section titles, Return picks.
// (The label under the pointer is tested with the real pointer, in a desktop of its own.)
TEST(AssistantChatDraftComposerQmlTest, TheMenuByKeys)
{
    test::QmlHarness qml;
    QQuickItem* root = qml.show(draftCaller, 900, 500);
    ASSERT_NE(root, nullptr);
    draftSettle(qml);
    QQuickItem* button = qml.find("draftScopeButton");
    QObject* menu = root->findChild<QObject*>("draftScopeMenu");
    ASSERT_TRUE(button && menu);

    // The reason given is that of a user arriving by Tab, which is how Qt Quick controls know to
    // show keyboard focus.
    button->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(qml.window(), Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    // Down to "All Meetings", "Meeting Type: Standup", then past the "Transcripts" title to "All Transcripts".
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(qml.window(), Qt::Key_Down);
    // The index counts the titles too: Meetings 0, All Meetings 1, Standup 2, Transcripts 3, All
    // Transcripts 4. Three presses go 1, 2, 4; without the skip the last would stop at 3.
    EXPECT_EQ(menu->property("currentIndex").toInt(), 4);
    QTest::keyClick(qml.window(), Qt::Key_Return);
    EXPECT_EQ(root->property("picked").toStringList(), QStringList({"all-transcripts"}));
    // Closing may run a transition, and visible turns false only at its end, so it is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }));
}

// The open menu is drawn in the theme's scheme: a light page with dark rows, a dark page with light rows.
TEST(AssistantChatDraftComposerQmlTest, TheMenuFollowsTheScheme)
{
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        SCOPED_TRACE(scheme == ColorScheme::Dark ? "dark" : "light");
        test::QmlHarness qml;
        // Set before the screen is shown, so everything is created and first drawn in this scheme.
        qml.theme().setScheme(scheme);
        QQuickItem* root = qml.show(draftCaller, 900, 500);
        ASSERT_NE(root, nullptr);
        draftSettle(qml);
        QObject* menu = root->findChild<QObject*>("draftScopeMenu");
        draftClick(qml, qml.find("draftScopeButton"));
        ASSERT_TRUE(test::waitUntil([&] { return menu->property("opened").toBool(); }));
        // One more frame after opening, so the picture grabbed next is of a menu that has been
        // laid out.
        draftSettle(qml);
        const QImage image = qml.window()->grabWindow();
        auto* background = menu->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        // A point 6 in from the right edge, at half height, where the menu's page is expected and
        // not a row's text. The scene position is used as a pixel position in the image, which
        // holds at a device pixel ratio of 1.
        const QPointF inside = background->mapToScene(QPointF(background->width() - 6, background->height() / 2));
        const double page = image.pixelColor(inside.toPoint()).lightnessF();
        const double text = qml.theme().primary().lightnessF();
        // Both are lightness from 0 to 1. The page comes from the picture and the text colour from
        // the theme, so a menu still drawn in the other scheme would have a page close to the text
        // and fail.
        EXPECT_GT(std::abs(page - text), 0.5) << "page " << page << ", text " << text;
    }
}
