#include "rows/SegmentedOptionField.h"
#include "rows/ToggleChangeNotifier.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

QVariantMap segmentedOption(const QString& value, const QString& title, const QVariant& help)
{
    QVariantMap option{{"value", value}, {"segmentTitle", title}};
    if (help.isValid())
        option.insert("segmentHelpText", help);
    return option;
}

} // namespace

TEST(SettingsRowsTest, TheToggleReportsEveryChangeAfterTheFirstValue)
{
    ToggleChangeNotifier notifier;
    QList<bool> changes;
    QObject::connect(&notifier, &ToggleChangeNotifier::change, [&](bool on) { changes.append(on); });

    // The value the row is created with is no change, whatever it is.
    notifier.classBegin();
    notifier.setValue(true);
    notifier.componentComplete();
    EXPECT_TRUE(changes.isEmpty());

    // From then on each real change, however it came (a click or the caller's own binding), once.
    notifier.setValue(true);
    notifier.setValue(false);
    notifier.setValue(false);
    notifier.setValue(true);
    EXPECT_EQ(changes, QList<bool>({false, true}));
}

TEST(SettingsRowsTest, TheSegmentedFieldReadsTheOptionsOwnTexts)
{
    SegmentedOptionFieldModel field;
    const QVariantMap brief = segmentedOption("brief", "Brief", "Short notes.");
    const QVariantMap full = segmentedOption("full", "Full", QVariant());
    const QVariantMap blank = segmentedOption("blank", "Blank", "");
    const QVariantMap spaces = segmentedOption("spaces", "Spaces", "   ");
    field.setOptions({brief, full, blank, spaces});
    EXPECT_EQ(field.segmentTitles(), QStringList({"Brief", "Full", "Blank", "Spaces"}));

    const struct {
        QVariant selection;
        int index;
        QString help;
    } cases[] = {
        {brief, 0, "Short notes."},
        // Absent and empty help texts show no line; one of spaces is a line.
        {full, 1, ""},
        {blank, 2, ""},
        {spaces, 3, "   "},
        // A selection outside the options still gets its own help line.
        {segmentedOption("other", "Other", "Not offered."), -1, "Not offered."},
        {QVariant(), -1, ""},
    };
    for (const auto& c : cases) {
        field.setSelection(c.selection);
        EXPECT_EQ(field.selectedIndex(), c.index) << c.help.toStdString();
        EXPECT_EQ(field.helpText(), c.help);
        EXPECT_EQ(field.showsHelpLine(), !c.help.isEmpty());
    }

    // An object conforms through its properties as a map does through its keys.
    QObject object;
    object.setProperty("segmentTitle", "Object");
    object.setProperty("segmentHelpText", "From its properties.");
    const QVariant objectOption = QVariant::fromValue(&object);
    EXPECT_EQ(SegmentedOptionFieldOption::segmentTitle(objectOption), "Object");
    EXPECT_EQ(SegmentedOptionFieldOption::segmentHelpText(objectOption), "From its properties.");
    EXPECT_EQ(SegmentedOptionFieldOption::segmentHelpText(QVariant(42)), std::nullopt);
}

TEST(SettingsRowsTest, TheSegmentedFieldUsesTheCallersFunctionsAndAsksForEveryChoice)
{
    QJSEngine engine;
    SegmentedOptionFieldModel field;
    // As QML makes it: known to the engine its functions run on, and still owned here.
    QJSEngine::setObjectOwnership(&field, QJSEngine::CppOwnership);
    engine.newQObject(&field);
    field.setOptions({"light", "dark", "auto"});
    field.setOptionTitle(engine.evaluate("(function (o) { return o.toUpperCase() })"));
    field.setOptionHelpText(engine.evaluate("(function (o) { return o === 'auto' ? 'Follows the desktop.' "
                                            ": (o === 'dark' ? null : undefined) })"));
    EXPECT_EQ(field.segmentTitles(), QStringList({"LIGHT", "DARK", "AUTO"}));
    field.setSelection("auto");
    EXPECT_EQ(field.selectedIndex(), 2);
    EXPECT_EQ(field.helpText(), "Follows the desktop.");
    field.setSelection("dark");
    EXPECT_FALSE(field.showsHelpLine()) << "null is no help text";
    field.setSelection("light");
    EXPECT_FALSE(field.showsHelpLine()) << "undefined is no help text";

    // Choosing asks the caller to write, the selected segment too; the selection itself is the caller's.
    QSignalSpy activated(&field, &SegmentedOptionFieldModel::activated);
    field.choose(0);
    field.choose(2);
    field.choose(3);
    field.choose(-1);
    ASSERT_EQ(activated.size(), 2);
    EXPECT_EQ(activated.at(0).at(0).toString(), "light");
    EXPECT_EQ(activated.at(1).at(0).toString(), "auto");
    EXPECT_EQ(field.selection().toString(), "light");

    // A function that throws leaves the segment untitled rather than failing the field.
    field.setOptionTitle(engine.evaluate("(function (o) { throw new Error('broken') })"));
    EXPECT_EQ(field.segmentTitles(), QStringList({"", "", ""}));
}
