// The remaining kit components in QML: what they show and how the keyboard and pointer drive them.
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "effects/AmbientIconOverlayModel.h"
#include "rows/CompletionCommandRowModel.h"
#include "style/Theme.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Symbols come from the symbol table's provider in the application; here every symbol is a blank image.
struct BlankSymbolProvider : QQuickImageProvider {
    // The `Image` type makes the engine call `requestImage`, so that is the one method to override
    // here.
    BlankSymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }
    QImage requestImage(const QString&, QSize* size, const QSize& requested) override
    {
        // An unset `sourceSize` arrives as -1 by -1, which is not valid. A request with just one
        // side set, such as 20 by -1, is not valid either and also gives 12 by 12.
        const QSize shown = requested.isValid() ? requested : QSize(12, 12);
        if (size)
            *size = shown;
        QImage image(shown, QImage::Format_ARGB32_Premultiplied);
        // A new QImage's pixels are uninitialised, so without the fill the blank symbol would show
        // whatever was in memory.
        image.fill(Qt::transparent);
        return image;
    }
};

struct RemainingKitFixture {
    test::QmlHarness harness;
    RemainingKitFixture() { harness.engine().addImageProvider(QStringLiteral("symbol"), new BlankSymbolProvider); }

    // Also finds items of popups, which live in the window's overlay.
    QQuickItem* findAnywhere(const QString& name) const
    {
        QQuickWindow* window = const_cast<test::QmlHarness&>(harness).window();
        return window ? harness.find(name, window->contentItem()->parentItem()) : nullptr;
    }
    // Collects every match in depth-first order, the root included. Repeated delegates share one
    // object name, so a search that gives a single item would not do for them. It follows visual
    // children, and `root` must not be null.
    QList<QQuickItem*> findAll(const QString& name, QQuickItem* root) const
    {
        QList<QQuickItem*> out;
        if (root->objectName() == name)
            out << root;
        for (QQuickItem* child : root->childItems())
            out << findAll(name, child);
        return out;
    }
};

// The item's attached Accessible name and role, read through QML. (QAccessible's own interfaces cannot be asked
// here: once a test binary has made Qt Quick items in C++ with accessibility on, before any QML engine, Qt no
// longer finds the attached Accessible objects of later items.)
QString kitAccessibleName(QObject* item)
{
    // The expression runs in the context the item was created in, so the item has to come from
    // QML. If the evaluation fails, the variant is invalid and the result is an empty string,
    // which fails the comparison in the test.
    return QQmlExpression(qmlContext(item), item, QStringLiteral("Accessible.name")).evaluate().toString();
}
int kitAccessibleRole(QObject* item)
{
    // The enum comes back as a number, so callers compare it with a `QAccessible::Role` cast to
    // int. A failed evaluation gives 0, which is `NoRole`.
    return QQmlExpression(qmlContext(item), item, QStringLiteral("Accessible.role")).evaluate().toInt();
}

// The keys go to the window, which hands them to its focused item: give the field active focus
// first. Each character is a full press and release, so a handler for edits runs once per
// character and not once for the whole text.
void typeIntoKitWindow(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

} // namespace

TEST(KitRemainingQmlTest, SnippetShowsMarkupLiterallyAndHighlightsTerms)
{
    RemainingKitFixture f;
    // The source holds the characters that markup gives a meaning to, and the search term differs
    // from "Café" in both case and accent.
    QQuickItem* text = f.harness.show(R"(
import QtQuick
import OrvixUI
TranscriptPreviewSnippetText {
    sourceText: "Prices: 5 < 6 & 7 > 3 at the Café"
    searchText: "cafe"
})");
    ASSERT_TRUE(text);
    const QString shown = text->property("text").toString();
    // `text` is the markup handed to the text item, so a literal '<' has to be there as "&lt;" and
    // '&' as "&amp;".
    EXPECT_TRUE(shown.contains(QStringLiteral("5 &lt; 6 &amp; 7 &gt; 3"))) << shown.toStdString();
    // The highlight keeps the source's spelling, "Café", not the term's. Only the end of the
    // opening tag is matched, which leaves the highlight's style free to change.
    EXPECT_TRUE(shown.contains(QStringLiteral(">Café</span>"))) << shown.toStdString();
}

TEST(KitRemainingQmlTest, ProviderTileFollowsTheScheme)
{
    RemainingKitFixture f;
    QQuickItem* tile = f.harness.show(R"(
import QtQuick
import OrvixUI
AIProviderIconView { provider: "openai"; size: 20 }
)",
        20, 20);
    ASSERT_TRUE(tile);
    EXPECT_DOUBLE_EQ(tile->property("radius").toDouble(), 5);
    QQuickItem* background = f.harness.find(QStringLiteral("providerTileBackground"));
    ASSERT_TRUE(background);
    // Both schemes are set explicitly, so the result does not depend on the one the harness starts
    // with. The tile is already shown, so its colour has to follow the theme through a binding.
    f.harness.theme().setScheme(ColorScheme::Light);
    EXPECT_EQ(background->property("color").value<QColor>(), QColor(Qt::white));
    f.harness.theme().setScheme(ColorScheme::Dark);
    EXPECT_EQ(background->property("color").value<QColor>(), QColor(Qt::black));
    // The provider changes on the live tile, and the checks below see it after the second name:
    // the background is hidden and the logo takes the full 20 pixels.
    tile->setProperty("provider", QStringLiteral("onDeviceLanguageModel"));
    tile->setProperty("provider", QStringLiteral("apple-intelligence"));
    EXPECT_FALSE(background->isVisible());
    EXPECT_DOUBLE_EQ(f.harness.find(QStringLiteral("providerTileLogo"))->width(), 20);
    EXPECT_EQ(kitAccessibleName(tile), QStringLiteral("On This Computer logo"));
    EXPECT_EQ(kitAccessibleRole(tile), int(QAccessible::Graphic));
}

TEST(KitRemainingQmlTest, ColourPickerByKeyboard)
{
    RemainingKitFixture f;
    // The alias lets the test reach the picker, since QML ids cannot be seen from C++. `stored`
    // starts as "none", so a colour reported too early would show. The handler also writes the
    // choice back to `colorHex`.
    QQuickItem* picker = f.harness.show(R"(
import QtQuick
import OrvixUI
Item {
    property alias picker: picker
    property string stored: "none"
    ColorPickerView {
        id: picker
        colorHexes: ["#3B82F6", "#10B981", "#EF4444"]
        unavailableColorHexes: ["#10B981"]
        onColorChosen: hex => { stored = hex; colorHex = hex }
    }
})",
        320, 320);
    ASSERT_TRUE(picker);
    QQuickItem* trigger = f.harness.find(QStringLiteral("colorPickerTrigger"));
    ASSERT_TRUE(trigger);
    // Space reaches whatever item has active focus, so the trigger needs it before the key is
    // sent.
    trigger->forceActiveFocus();
    QTest::keyClick(f.harness.window(), Qt::Key_Space);
    QObject* view = picker->property("picker").value<QObject*>();
    // The Tab presses below are meant for the popup, so the test stops here if it never opens.
    ASSERT_TRUE(test::waitUntil([&] { return view->property("popupOpen").toBool(); }));
    EXPECT_EQ(picker->property("stored").toString(), QStringLiteral("none")); // nothing written on opening

    // Tab goes to the first swatch, then skips the unavailable one.
    QTest::keyClick(f.harness.window(), Qt::Key_Tab);
    // Of the three swatches, the first Tab lands on #3B82F6 and this one passes over #10B981 to
    // #EF4444.
    QTest::keyClick(f.harness.window(), Qt::Key_Tab);
    QQuickItem* focused = f.harness.window()->activeFocusItem();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->property("colorHex").toString(), QStringLiteral("#EF4444"));
    EXPECT_EQ(kitAccessibleName(focused), QStringLiteral("Color #EF4444"));
    EXPECT_EQ(kitAccessibleRole(focused), int(QAccessible::RadioButton));
    QTest::keyClick(f.harness.window(), Qt::Key_Return);
    EXPECT_EQ(picker->property("stored").toString(), QStringLiteral("#EF4444"));
    // The check moves to the chosen swatch.
    EXPECT_TRUE(focused->property("selected").toBool());
    EXPECT_TRUE(focused->property("checked").toBool());
    // Closing may take a few turns of the event loop, so it is waited for. The swatch is read
    // before that, while the popup's items are sure to be there.
    EXPECT_TRUE(test::waitUntil([&] { return !view->property("popupOpen").toBool(); }));
}

TEST(KitRemainingQmlTest, CompletionRowReportsEditsAndTestFailures)
{
    RemainingKitFixture f;
    QQuickItem* row = f.harness.show(R"(
import QtQuick
import OrvixUI
CompletionCommandSettingsRow {
    property string saved
    shell: "/bin/bash"
    isInitiallyExpanded: true
    onCommandTemplateEdited: text => saved = text
})",
        500, 500);
    ASSERT_TRUE(row);
    auto* model = row->property("rowModel").value<CompletionCommandRowModel*>();
    ASSERT_TRUE(model);
    // Stands in for running a command, so the outcome is known and no shell is needed. The lambda
    // captures nothing, which matters for a coroutine: captures live in the lambda object and not
    // in the coroutine's frame.
    model->setTestFunction([](QString) -> QCoro::Task<CompletionCommandRowModel::TestResult> {
        co_return CompletionCommandRowModel::TestResult::failure(QStringLiteral("Exited with status 3"), QString());
    });
    QQuickItem* test = f.harness.find(QStringLiteral("completionCommandTest"));
    QQuickItem* clear = f.harness.find(QStringLiteral("completionCommandClear"));
    ASSERT_TRUE(test && clear);
    // With no command entered there is nothing to test or clear, and the action offers "Add".
    EXPECT_FALSE(test->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(
        f.harness.find(QStringLiteral("completionCommandAction"))->property("text").toString(), QStringLiteral("Add"));

    QQuickItem* editor = f.harness.find(QStringLiteral("completionCommandEditor"));
    ASSERT_TRUE(editor);
    editor->forceActiveFocus();
    typeIntoKitWindow(f.harness.window(), "exit 3");
    // The handler overwrites `saved` at each edit, so after six keys it holds the whole text. No
    // confirming step is needed for it to be reported.
    EXPECT_EQ(row->property("saved").toString(), QStringLiteral("exit 3"));
    EXPECT_TRUE(test->isEnabled());
    // Emitting the signal directly needs no pointer position, and keyboard focus stays in the
    // editor for the typing further down.
    QMetaObject::invokeMethod(test, "clicked");
    // The test function is a coroutine, so its result is waited for and not expected as soon as
    // the click returns.
    ASSERT_TRUE(test::waitUntil([&] { return model->hasFailure(); }));
    QQuickItem* failure = f.harness.find(QStringLiteral("completionCommandFailure"));
    EXPECT_TRUE(failure->isVisible());
    EXPECT_EQ(f.harness.find(QStringLiteral("completionCommandFailureMessage"))->property("text").toString(),
        QStringLiteral("Exited with status 3"));
    EXPECT_TRUE(f.harness.find(QStringLiteral("completionCommandFailureDetails"))->isVisible());
    // One more edit makes the failure out of date, so it has to go at once. The trailing space is
    // kept in what is saved: the text is not trimmed.
    typeIntoKitWindow(f.harness.window(), " ");
    EXPECT_FALSE(failure->isVisible());
    EXPECT_EQ(row->property("saved").toString(), QStringLiteral("exit 3 "));
}

TEST(KitRemainingQmlTest, CompletionEditorAsksNothingWhenTheClipboardChanges)
{
    RemainingKitFixture f;
    // The system clipboard is shared with other tests and programs, so it is emptied first to give
    // both fields the same start.
    QGuiApplication::clipboard()->clear();
    QQuickItem* root = f.harness.show(R"(
import QtQuick
import QtQuick.Controls
import OrvixUI
Column {
    CompletionCommandSettingsRow { width: 400; isInitiallyExpanded: true }
    TextArea { objectName: "plainTextArea"; width: 400 }
})",
        500, 500);
    ASSERT_TRUE(root);
    QQuickItem* editor = f.harness.find(QStringLiteral("completionCommandEditor"));
    QQuickItem* plain = f.harness.find(QStringLiteral("plainTextArea"));
    ASSERT_TRUE(editor && plain);
    // Read once with the clipboard empty; a field that still listens reads the new owner's formats again.
    EXPECT_FALSE(editor->property("canPaste").toBool());
    EXPECT_FALSE(plain->property("canPaste").toBool());
    // The spies start after the first reading of `canPaste`, so they count only what the new
    // clipboard text causes. The string form of the signal is needed because `QQuickItem` itself
    // does not declare it.
    QSignalSpy editorAsked(editor, SIGNAL(canPasteChanged()));
    QSignalSpy plainAsked(plain, SIGNAL(canPasteChanged()));
    QGuiApplication::clipboard()->setText(QStringLiteral("exit 3"));
    // The plain field is the control. Its signal proves that the clipboard change was delivered;
    // without that, a count of zero for the editor would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return plainAsked.count() > 0; })) << "the clipboard change never came";
    EXPECT_EQ(editorAsked.count(), 0) << "the editor asked the clipboard's owner for its formats";
}

TEST(KitRemainingQmlTest, OverlayEmptiesWhenDisabledOrAnimationsAreOff)
{
    RemainingKitFixture f;
    QQuickItem* host = f.harness.show(R"(
import QtQuick
import OrvixUI
Item {
    property alias overlay: overlay
    AmbientIconOverlay { id: overlay; symbol: "sparkles"; maxVisibleIcons: 8 }
})",
        200, 150);
    ASSERT_TRUE(host);
    auto* overlay = host->property("overlay").value<QQuickItem*>();
    auto* model = overlay->property("emitter").value<AmbientIconOverlayModel*>();
    ASSERT_TRUE(model);
    // The overlay already has particles when first shown, 2 of the 8 allowed. The counts of 0
    // below therefore come from the switches and not from an overlay that never started.
    EXPECT_EQ(model->particleCount(), 2);
    EXPECT_EQ(overlay->property("shownTint").value<QColor>(), model->defaultTint());
    // The count is read straight after each switch with no wait between, so the model has to empty
    // and refill at once, not let its particles run out.
    f.harness.theme().setAnimationsEnabled(false);
    EXPECT_EQ(model->particleCount(), 0);
    f.harness.theme().setAnimationsEnabled(true);
    EXPECT_EQ(model->particleCount(), 2);
    overlay->setProperty("isEnabled", false);
    EXPECT_EQ(model->particleCount(), 0);
    EXPECT_TRUE(QQmlExpression(qmlContext(overlay), overlay, QStringLiteral("Accessible.ignored")).evaluate().toBool());
}

TEST(KitRemainingQmlTest, TenThousandRowsScrollAndFilter)
{
    RemainingKitFixture f;
    // Text varies with the index, so each row has its own snippet: row 9999 gets minute 39 (9999 %
    // 60) and 2400 (9999 % 5 * 600) for its date line.
    QQuickItem* list = f.harness.show(R"(
import QtQuick
import OrvixUI
ListView {
    id: rows
    property string query
    model: 10000
    clip: true
    delegate: Column {
        required property int index
        width: rows.width
        Text { objectName: "rowDate"; text: MeetingListDates.text(new Date(2025, 2, 4, 9, index % 60), index % 5 * 600) }
        TranscriptPreviewSnippetText {
            objectName: "rowSnippet"
            width: parent.width
            lineLimit: 2
            sourceText: "Row " + index + ": the budget meeting at the café, with notes about the roadmap."
            searchText: rows.query
        }
    }
})",
        480, 400);
    ASSERT_TRUE(list);
    // A ListView creates delegates only around its visible part, so row 9999 has no item until the
    // view is moved to the end.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    test::handlePostedEvents();
    // Looks the row up afresh at each call, because the view may destroy or recreate delegates and
    // a kept pointer could dangle. The highlight falls later in the text, so the "Row 9999:" start
    // still matches once a query is set.
    const auto lastRow = [&]() -> QQuickItem* {
        for (QQuickItem* snippet : f.findAll(QStringLiteral("rowSnippet"), list))
            if (snippet->property("text").toString().startsWith(QStringLiteral("Row 9999:")))
                return snippet;
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return lastRow() != nullptr; }));
    list->setProperty("query", QStringLiteral("cafe"));
    EXPECT_TRUE(lastRow()->property("text").toString().contains(QStringLiteral(">café</span>")));
    // Each delegate holds a date beside its snippet, and a snippet was just found, so the list is
    // not empty when `first()` is called.
    EXPECT_FALSE(f.findAll(QStringLiteral("rowDate"), list).first()->property("text").toString().isEmpty());
}
