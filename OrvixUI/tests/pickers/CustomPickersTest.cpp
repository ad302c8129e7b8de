// The segmented picker's labels, the dropdown picker's state and both as QML lays them out and a user drives
// them: the dropdown's list opens in a floating panel of its own, and its rows, segments and button carry their
// names and roles.
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "modes/SummarizerSettings.h"
#include "panels/FloatingPanel.h"
#include "pickers/CustomPicker.h"
#include "pickers/CustomSegmentedPicker.h"
#include "style/Theme.h"
#include "transcripts/TranscriptDisplayMode.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A missing item, or one without an accessible interface, gives NoRole and an empty name, so a
// comparison fails with a readable difference instead of a crash.
std::pair<QAccessible::Role, QString> pickerAccessible(QQuickItem* item)
{
    QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    if (!accessible)
        return {QAccessible::NoRole, QString()};
    return {accessible->role(), accessible->text(QAccessible::Name)};
}

// The window must be the one that holds the item, because scene coordinates count from that
// window's corner: rows of the open list go with the panel, the button with the main window.
void clickPickerCentre(QQuickWindow* window, QQuickItem* item)
{
    // A fatal assertion returns from this helper alone; the calling test goes on and fails at its
    // next check.
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// Items made by a Repeater or a view are visual children only.
QQuickItem* pickerItem(QQuickItem* root, const QString& name)
{
    // A null root gives null, so lookups can be nested and the results asserted together
    // afterwards.
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Goes depth first through childItems, the visual tree, and stops at the first match. A
    // repeated name such as the checkmark's must therefore be looked up from its own row.
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = pickerItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

TEST(CustomSegmentedPickerTest, EachKindOfOptionLabelsItsSegment)
{
    using Label = CustomSegmentedPickerLabel;
    struct Case {
        const char* name;
        QVariant option;
        Label expected;
    };
    // The type held in the variant decides the label: known enumerations give their display texts,
    // a map gives its own title and icon, another enumeration its case name, and a string itself.
    // An icon that is null or empty counts as no symbol.
    const Case cases[] = {
        {"a summary length gives its display name",
            QVariant::fromValue(SummarizerSummaryLength(SummarizerSummaryLength::xxl)), {"XXL", std::nullopt}},
        {"short", QVariant::fromValue(SummarizerSummaryLength(SummarizerSummaryLength::short_)),
            {"Short", std::nullopt}},
        {"a display mode, its title and symbol",
            QVariant::fromValue(TranscriptDisplayMode(TranscriptDisplayMode::diarized)), {"Speakers", "person.2.fill"}},
        {"the chat mode", QVariant::fromValue(TranscriptDisplayMode(TranscriptDisplayMode::chat)),
            {"AI Chat", "bubble.left.and.bubble.right"}},
        {"an option with its own title and symbol", QVariantMap{{"title", "Left"}, {"icon", "sidebar.left"}},
            {"Left", "sidebar.left"}},
        {"an option with a title and no symbol", QVariantMap{{"title", "Plain"}, {"icon", QVariant()}},
            {"Plain", std::nullopt}},
        {"an empty symbol is none", QVariantMap{{"title", "Plain"}, {"icon", ""}}, {"Plain", std::nullopt}},
        {"any other enumeration: its case name",
            QVariant::fromValue(SummarizerWindowPosition(SummarizerWindowPosition::center)), {"center", std::nullopt}},
        {"a text as it is", QVariant(QStringLiteral("weekly")), {"weekly", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(customSegmentedPickerLabel(c.option), c.expected)
            << customSegmentedPickerLabel(c.option).title.toStdString();
    }

    QStringList titles;
    for (const QVariant& option : SegmentedPickerOptions::summaryLengths())
        titles << customSegmentedPickerLabel(option).title;
    EXPECT_EQ(titles, QStringList({"Short", "Medium", "Long", "XXL"})) << "in the enumeration's order";
}

TEST(CustomSegmentedPickerTest, TheCallersSelectionMarksOneSegmentAndAClickAsksForItsOption)
{
    CustomSegmentedPickerModel model;
    QSignalSpy activated(&model, &CustomSegmentedPickerModel::activated);
    EXPECT_TRUE(model.segments().isEmpty()) << "no options, no segments";
    model.setOptions(SegmentedPickerOptions::summaryLengths());
    model.setSelection(QVariant::fromValue(SummarizerSummaryLength(SummarizerSummaryLength::long_)));
    // The options run Short, Medium, Long, XXL, so Long is index 2.
    EXPECT_EQ(model.selectedIndex(), 2);
    // A string does not match the enumeration value of the same name: the selection has to have
    // the options' own type.
    model.setSelection(QStringLiteral("long"));
    EXPECT_EQ(model.selectedIndex(), -1) << "a value not among the options selects nothing";

    model.choose(0);
    model.choose(0);
    // Past the last index, 3, so it is ignored and the count below stays at two.
    model.choose(7);
    ASSERT_EQ(activated.count(), 2) << "the same segment asks again; no segment asks nothing";
    EXPECT_EQ(activated.at(0).at(0).value<SummarizerSummaryLength>(), SummarizerSummaryLength::short_);
    // Choosing just emits activated. The index is still -1 from the unmatched string, until the
    // caller sets a new selection.
    EXPECT_EQ(model.selectedIndex(), -1) << "the control does not write the selection itself";
}

// The options cross into QML and back as the enumeration's values: the caller's write selects the segment.
TEST(CustomSegmentedPickerTest, SummaryLengthsInQmlAreChosenByClickAndCarryTheirNames)
{
    test::QmlHarness qml;
    // Without animations, the properties read straight after a click already have their final
    // values.
    qml.theme().setAnimationsEnabled(false);
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Column {
    property var lengths: SegmentedPickerOptions.summaryLengths()
    property var length: lengths[1]
    property bool expanded: false
    CustomSegmentedPicker {
        objectName: "picker"
        accessibleName: "Length"
        variant: CustomSegmentedPicker.Secondary
        options: parent.lengths
        selection: parent.length
        onActivated: option => parent.length = option
    }
    DisclosureHeaderButton {
        objectName: "header"
        width: 300
        title: "Advanced"
        isExpanded: parent.expanded
        onToggled: parent.expanded = !parent.expanded
    }
}
)",
        500, 200);
    ASSERT_NE(root, nullptr);
    // Segment names end in the option's index. The QML starts with lengths[1], so segment 1 is the
    // selected one.
    QQuickItem* medium = pickerItem(root, "segmentedPickerSegment1");
    QQuickItem* xxl = pickerItem(root, "segmentedPickerSegment3");
    ASSERT_TRUE(medium && xxl);
    EXPECT_EQ(pickerAccessible(xxl), std::make_pair(QAccessible::PageTab, QStringLiteral("XXL")));
    EXPECT_EQ(pickerAccessible(pickerItem(root, "segmentedPickerRow")),
        std::make_pair(QAccessible::PageTabList, QStringLiteral("Length")));
    EXPECT_TRUE(medium->property("isSelected").toBool());

    clickPickerCentre(qml.window(), xxl);
    // Reading the property back as the C++ type shows that the value went through the QML handler
    // without turning into a string or a number.
    EXPECT_EQ(root->property("length").value<SummarizerSummaryLength>(), SummarizerSummaryLength::xxl);
    // The mark moves because onActivated wrote the root's length, to which the picker's selection
    // is bound. Without that handler the click would leave Medium marked.
    EXPECT_TRUE(xxl->property("isSelected").toBool());
    EXPECT_FALSE(medium->property("isSelected").toBool());

    // The disclosure header shows the caller's state and asks it to flip.
    QQuickItem* header = pickerItem(root, "header");
    QQuickItem* chevron = pickerItem(header, "disclosureChevron");
    ASSERT_TRUE(header && chevron);
    EXPECT_EQ(pickerAccessible(header), std::make_pair(QAccessible::Button, QStringLiteral("Advanced")));
    EXPECT_EQ(chevron->property("symbol"), "chevron.right");
    // The header does not keep the expanded state. It emits toggled, the root flips its property,
    // and the binding turns the chevron.
    clickPickerCentre(qml.window(), header);
    EXPECT_TRUE(root->property("expanded").toBool());
    EXPECT_EQ(chevron->property("symbol"), "chevron.down");
}

// A tap passes three gates: the caller's handler may consume it, then the item must be selectable,
// and after that activated is emitted and the list closes. A tap stopped at either of the first
// two leaves the list open.
TEST(CustomPickerModelTest, AClickOnARowIsOfferedToTheCallerFirstAndSelectsOnlyWhatMayBeSelected)
{
    // Declared before the model and so destroyed after it: the callbacks the model holds belong to
    // this engine.
    QJSEngine engine;
    CustomPickerModel model;
    // The model lives on the stack. Handing an object without a parent to newQObject would
    // otherwise give it to the engine, whose garbage collector could try to delete it.
    QQmlEngine::setObjectOwnership(&model, QQmlEngine::CppOwnership);
    engine.newQObject(&model); // the callbacks run on this engine
    model.setItems({"alpha", "beta", "gamma"});
    QSignalSpy activated(&model, &CustomPickerModel::activated);
    engine.globalObject().setProperty("handled", engine.toScriptValue(QStringList()));
    // Returning true means the caller has dealt with the click. The script records the item first,
    // so the order and number of calls can be checked at the end.
    model.setProperty("itemTapHandler",
        QVariant::fromValue(engine.evaluate("(function(item) { handled.push(item); return item === 'gamma' })")));
    model.setProperty(
        "isItemSelectable", QVariant::fromValue(engine.evaluate("(function(item) { return item !== 'beta' })")));

    // The window and screen are given in screen coordinates, the button within its window.
    const DropdownPlacement::WindowGeometry window{QRectF(100, 100, 800, 600), QRectF(0, 0, 1440, 900)};
    const DropdownPlacement::ButtonGeometry button{QRectF(20, 40, 300, 40), QSizeF(300, 40)};
    model.toggle(window, button);
    ASSERT_TRUE(model.isExpanded());
    // The window's corner plus the button's gives (120, 140); the button is 40 high, so the list
    // starts at y 180. Its height is three rows of 36 plus 16, which makes 124.
    EXPECT_EQ(model.dropdownRect(), QRectF(120, 180, 300, 124)) << "measured at the opening, below the button";
    // This point is on the screen too, inside the button's rectangle from (120, 140) to (420,
    // 180).
    EXPECT_TRUE(model.isPointInPickerButton({130, 150}));

    model.tap(2); // handled by the caller
    // The handler returns false for beta, so the click goes on to the selectability check and
    // stops there.
    model.tap(1); // not selectable
    EXPECT_TRUE(model.isExpanded()) << "stays open";
    EXPECT_EQ(activated.count(), 0);
    EXPECT_FALSE(model.isSelectable(1));
    model.tap(0);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0), "alpha");
    EXPECT_FALSE(model.isExpanded());
    EXPECT_EQ(
        engine.globalObject().property("handled").toVariant().toStringList(), QStringList({"gamma", "beta", "alpha"}))
        << "every click reaches the caller's handler first";

    // The caller writes the selection; an item not in the list marks no row.
    model.setSelectedItem("alpha");
    EXPECT_EQ(model.selectedIndex(), 0);
    model.setSelectedItem("delta");
    EXPECT_EQ(model.selectedIndex(), -1);
}

// The keyboard row is -1 until the first arrow, which lands on the selected row, or on the first
// row without a selection, whatever its direction. Later arrows move by their step and stop at
// both ends. Return acts like a click on that row.
TEST(CustomPickerModelTest, TheArrowsWalkTheOpenListFromTheSelectionAndReturnClicksTheirRow)
{
    QJSEngine engine;
    CustomPickerModel model;
    QQmlEngine::setObjectOwnership(&model, QQmlEngine::CppOwnership);
    engine.newQObject(&model);
    model.setItems({"alpha", "beta", "gamma"});
    model.setProperty(
        "isItemSelectable", QVariant::fromValue(engine.evaluate("(function(item) { return item !== 'gamma' })")));
    QSignalSpy activated(&model, &CustomPickerModel::activated);
    const DropdownPlacement::WindowGeometry window{QRectF(100, 100, 800, 600), QRectF(0, 0, 1440, 900)};
    const DropdownPlacement::ButtonGeometry button{QRectF(20, 40, 300, 40), QSizeF(300, 40)};

    model.moveKeyboardIndex(1);
    EXPECT_EQ(model.keyboardIndex(), -1) << "a closed list has no keyboard row";
    struct Case {
        QVariant selected;
        QList<int> steps;
        int expected;
    };
    // Traced for three steps up from beta: the first lands on index 1, the second moves to 0 and
    // the third stays there.
    const QList<Case> cases{
        {"beta", {1}, 1}, // the first arrow lands on the selection
        {"beta", {1, 1}, 2}, {"beta", {-1, -1, -1}, 0}, // and stops at the ends
        {"gamma", {1, 1}, 2}, {QVariant(), {-1}, 0}, // without a selection, on the first row
    };
    for (const Case& c : cases) {
        model.setSelectedItem(c.selected);
        model.toggle(window, button);
        ASSERT_TRUE(model.isExpanded());
        for (const int step : c.steps)
            model.moveKeyboardIndex(step);
        EXPECT_EQ(model.keyboardIndex(), c.expected) << c.selected.toString().toStdString();
        // Closing resets the row, so the next case starts from its own selection and not from
        // where this one stopped.
        model.collapse();
        EXPECT_EQ(model.keyboardIndex(), -1) << "closing forgets the row";
    }

    // Return on a row that cannot be chosen leaves the list open; on one that can, chooses it and closes it.
    model.setSelectedItem("beta");
    model.toggle(window, button);
    model.chooseKeyboardRow();
    EXPECT_EQ(activated.count(), 0) << "Return before an arrow chooses nothing";
    model.moveKeyboardIndex(1);
    // The first arrow landed on beta, this one moves to gamma, which the callback refuses.
    model.moveKeyboardIndex(1);
    model.chooseKeyboardRow();
    EXPECT_EQ(activated.count(), 0);
    EXPECT_TRUE(model.isExpanded());
    model.moveKeyboardIndex(-1);
    model.chooseKeyboardRow();
    ASSERT_EQ(activated.count(), 1);
    // The refused Return kept the list open and the row in place, so one step back reaches beta.
    EXPECT_EQ(activated.at(0).at(0), "beta");
    EXPECT_FALSE(model.isExpanded());

    // A list that shrinks under the keys keeps them on a row it still has.
    model.toggle(window, button);
    model.moveKeyboardIndex(1);
    model.moveKeyboardIndex(1);
    // The selection is still beta, as nobody wrote a new one, so the two arrows above ended on
    // index 2. With one item left, the row is pulled back to 0, the last valid index.
    model.setItems({"alpha"});
    EXPECT_EQ(model.keyboardIndex(), 0);
}

TEST(CustomPickerModelTest, HoverReportsTheRowsItemAndScreenRectangleAndNothingWhenItEndsOrTheListCloses)
{
    CustomPickerModel model;
    model.setItems({"alpha", "beta"});
    QSignalSpy hovered(&model, &CustomPickerModel::itemHovered);
    const DropdownPlacement::WindowGeometry window{QRectF(100, 100, 800, 600), QRectF(0, 0, 1440, 900)};
    model.toggle(window, {QRectF(20, 40, 300, 40), QSizeF(300, 40)});
    const QRectF list = model.dropdownRect();

    // The row's rectangle is relative to the list, the last argument a height on the screen: 60
    // lies within this row, which spans 41 to 77.
    model.rowEntered(1, QRectF(0, 41, 300, 36), list.top() + 60);
    ASSERT_EQ(hovered.count(), 1);
    EXPECT_EQ(hovered.at(0).at(0), "beta");
    // The model shifts the rectangle by the list's corner before reporting it, so a caller can
    // place something beside the row on the screen.
    EXPECT_EQ(hovered.at(0).at(1).toRectF(), QRectF(list.left(), list.top() + 41, 300, 36));
    EXPECT_EQ(model.hoveredIndex(), 1);

    // Leaving a row clears the hover even when the pointer has entered another meanwhile.
    model.rowEntered(0, QRectF(0, 4, 300, 36), list.top() + 20);
    // Takes no index and so clears whichever row is hovered, here row 0.
    model.rowExited();
    ASSERT_EQ(hovered.count(), 3);
    EXPECT_EQ(hovered.at(1).at(0), "alpha");
    // An invalid variant with an empty rectangle is how the end of a hover is reported; listeners
    // must check for it before using the item.
    EXPECT_FALSE(hovered.at(2).at(0).isValid());
    EXPECT_EQ(hovered.at(2).at(1).toRectF(), QRectF());
    EXPECT_EQ(model.hoveredIndex(), -1);

    // Closing with a row hovered reports nothing hovered once.
    model.rowEntered(0, QRectF(0, 4, 300, 36), list.top() + 20);
    model.toggle(window, {QRectF(20, 40, 300, 40), QSizeF(300, 40)});
    EXPECT_FALSE(model.isExpanded());
    // Three reports from before, one for entering the row and one for the close.
    ASSERT_EQ(hovered.count(), 5);
    EXPECT_FALSE(hovered.at(4).at(0).isValid());
    EXPECT_EQ(model.hoveredIndex(), -1);
    model.collapse();
    EXPECT_EQ(hovered.count(), 5) << "closing a closed list says nothing";
}

// The real control: the button opens its list in a floating panel below itself; a row's click writes the
// caller's selection and closes it; Escape closes it too.
TEST(CustomPickerQmlTest, TheListOpensInAFloatingPanelBelowTheButtonAndARowChoosesItsItem)
{
    test::QmlHarness qml;
    qml.theme().setAnimationsEnabled(false);
    // The selection is kept in the root's chosen property and written by onActivated, so a click
    // takes effect through the caller, as it would in a real view.
    QQuickItem* root = qml.show(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Item {
    property var chosen: "Medium"
    property var hovers: []
    CustomPicker {
        objectName: "picker"
        x: 20; y: 20
        customWidth: 250
        accessibleName: "Length"
        items: ["Short", "Medium", "Long"]
        selectedItem: parent.chosen
        itemTooltip: item => item === "Long" ? "Slowest" : ""
        label: Component { Label { required property var modelData; text: modelData === undefined ? "None" : modelData } }
        content: Component { Label { required property var modelData; text: modelData } }
        onActivated: item => parent.chosen = item
        onItemHovered: (item, rect) => parent.hovers = parent.hovers.concat([item === undefined ? "-" : item])
    }
}
)",
        400, 300);
    ASSERT_NE(root, nullptr);
    QQuickItem* picker = pickerItem(root, "picker");
    QQuickItem* button = pickerItem(root, "customPickerButton");
    ASSERT_TRUE(picker && button);
    EXPECT_EQ(picker->width(), 250);
    EXPECT_EQ(picker->height(), 40);
    EXPECT_EQ(pickerAccessible(button), std::make_pair(QAccessible::ComboBox, QStringLiteral("Length")));
    QQuickItem* chevron = pickerItem(button, "customPicker-chevron.up");
    ASSERT_NE(chevron, nullptr);
    // The chevron's scale tells the two states apart: 0.9 closed, 1.0 open.
    EXPECT_DOUBLE_EQ(chevron->scale(), 0.9);

    // The QML control exposes its model as an object property. Through it the test reads the open
    // state directly, without waiting for a window.
    auto* model = qobject_cast<CustomPickerModel*>(picker->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    clickPickerCentre(qml.window(), button);
    ASSERT_TRUE(model->isExpanded());
    EXPECT_DOUBLE_EQ(chevron->scale(), 1.0);
    FloatingPanel* panel = nullptr;
    // The list is a top-level window of its own and not a child of the picker, so it has to be
    // found among the application's windows. Hidden panels are skipped, since they are not the
    // open list.
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (auto* candidate = qobject_cast<FloatingPanel*>(window); candidate && candidate->isVisible())
                panel = candidate;
        }
        return panel != nullptr;
    }));
    const QPoint buttonOnScreen = button->mapToGlobal(QPointF(0, 0)).toPoint();
    // The panel starts at the button's lower edge, 40 below its top, with the same width of 250.
    // Three rows of 36 plus 16 make it 124 high.
    EXPECT_EQ(panel->geometry(), QRect(buttonOnScreen.x(), buttonOnScreen.y() + 40, 250, 3 * 36 + 16));
    EXPECT_FALSE(panel->configuration().canBecomeKey()) << "the list takes no focus";
    // A user clicks the list once it is on the screen. Until the X server has shown the window, its content has
    // no size yet (the rows are there, but as wide as nothing), and a click meant for a row lands beside it; on a
    // busy server that lasts past the test's first looks.
    ASSERT_TRUE(
        test::waitUntil([&] { return panel->isExposed() && panel->contentItem()->size() == QSizeF(panel->size()); }));

    QQuickItem* longRow = nullptr;
    // The assignment inside the condition is intended: the wait ends as soon as the lookup returns
    // a row, and the pointer stays set for the checks that follow.
    ASSERT_TRUE(test::waitUntil([&] { return (longRow = pickerItem(panel->contentItem(), "customPickerRow2")); }));
    ASSERT_EQ(longRow->width(), 250 - 2) << "the row spans the list";
    QQuickItem* mediumRow = pickerItem(panel->contentItem(), "customPickerRow1");
    ASSERT_NE(mediumRow, nullptr);
    EXPECT_EQ(pickerAccessible(longRow), std::make_pair(QAccessible::ListItem, QStringLiteral("Long")));
    EXPECT_TRUE(mediumRow->property("isSelected").toBool());
    // The checkmark exists in selected and unselected rows alike and differs in visibility, so
    // both lookups return an item.
    EXPECT_TRUE(pickerItem(mediumRow, "customPickerCheckmark")->isVisible());
    EXPECT_FALSE(pickerItem(longRow, "customPickerCheckmark")->isVisible());

    // The panel may be deleted once it closes. This guarded pointer then turns null, while the raw
    // one would dangle, and the wait below accepts a deleted panel as well as a hidden one.
    const QPointer<FloatingPanel> shown = panel;
    clickPickerCentre(panel, longRow);
    EXPECT_EQ(root->property("chosen"), "Long");
    // The model closes during the click itself; the window may follow later, hence the wait after
    // it.
    EXPECT_FALSE(model->isExpanded());
    ASSERT_TRUE(test::waitUntil([&] { return !shown || !shown->isVisible(); })) << "the list closes";

    // Opened again, Escape closes it.
    clickPickerCentre(qml.window(), button);
    ASSERT_TRUE(model->isExpanded());
    // Searched for anew, because opening again may use another window than the first time.
    FloatingPanel* again = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (auto* candidate = qobject_cast<FloatingPanel*>(window); candidate && candidate->isVisible())
                again = candidate;
        }
        return again != nullptr;
    }));
    // The key goes straight to the panel, which takes no focus of its own by its configuration.
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_FALSE(model->isExpanded());

    // A click on the button while the list is open closes it, and is not taken for a press outside that
    // closes it first and so opens it again.
    clickPickerCentre(qml.window(), button);
    ASSERT_TRUE(model->isExpanded());
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    // Press and release are sent apart, with events handled in between, because mouseClick would
    // leave no gap in which a close for an outside press could arrive.
    QTest::mousePress(qml.window(), Qt::LeftButton, {}, centre);
    test::handlePostedEvents(3); // a close for a press outside would come now
    EXPECT_TRUE(model->isExpanded()) << "a press on the button is not outside the list";
    // The release completes the click and toggles the open list closed. Had the press closed it
    // already, this same toggle would open it again.
    QTest::mouseRelease(qml.window(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(model->isExpanded());
    // Gives a late reopening time to show up before the final check.
    test::handlePostedEvents(3);
    EXPECT_FALSE(model->isExpanded()) << "it stays closed";
}
