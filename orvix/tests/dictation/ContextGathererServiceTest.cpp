/*
 * Covers what the service gathers about the user's place on the desktop: the focused input, a
 * probe of whether it takes text, the selected text and the application in front. Its answers are
 * awaited tasks that read a fake accessibility tree, with the primary selection as a second source
 * for selected text. The application's name comes from the activations the monitor reports, or
 * from the desktop when an activation names none. The last test uses an element that blocks, to
 * show that reads end at their deadline and work again once the application answers.
 */
#include "dictation/ContextGathererService.h"
#include "ActiveApplicationMonitor.h"
#include "DesktopAccessibility.h"
#include "Pasteboard.h"
#include "TestSupport.h"

#include <QSemaphore>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
using Classification = FocusedTextTargetProbe::Classification;

namespace {

// What a caller leaves out stays absent, which is not the same as empty: a missing text means the
// element has no text value, while "" is an empty field. The element belongs to process 100 unless
// the caller changes pid afterwards.
std::shared_ptr<FakeAccessibleElement> accessible(const QString& name, std::optional<QString> role = {},
    std::optional<QString> text = {}, std::optional<TextRange> selection = {}, std::optional<bool> settable = false)
{
    auto element = std::make_shared<FakeAccessibleElement>();
    element->name = name;
    element->roleValue = std::move(role);
    element->text = std::move(text);
    element->selection = selection;
    element->settable = settable;
    element->pid = 100;
    return element;
}

// The service over a fake accessibility tree; process 100 is a text editor, process 200 a browser.
struct GathererFixture {
    FakeDesktopAccessibility accessibility;
    FakeActiveApplicationMonitor applications;
    FakePasteboard pasteboard;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // Comes after the fakes and the clock because it is built from them. The lambda reads clock at
    // each call, so the time in a gathered context can be compared with f.clock.
    ContextGathererService service{accessibility, applications, pasteboard, [this] { return clock; }};

    GathererFixture()
    {
        // The fakes answer at once; only a test of the deadline wants it short.
        service.setReadDeadline(test::hangGuard);
        applications.byPid.insert(100, {100, "org.gnome.TextEditor", "Text Editor"});
        applications.byPid.insert(200, {200, "org.mozilla.firefox", "Firefox"});
        applications.frontmost = applications.byPid.value(100);
    }
};

} // namespace

TEST(ContextGathererServiceTest, FocusedInputSnapshotsAndProbes)
{
    // Four levels below a focused element without a text value sits a field of another process.
    auto deepField = accessible("deep", "AXTextArea", "deep text", TextRange{4, 0});
    // A different process from the elements above it, so the expected bundle identifier shows that
    // the snapshot names the owner of the field it found, not that of the focused element.
    deepField->pid = 200;
    auto nested = accessible("level 2", "AXGroup");
    nested->childElements = {accessible("level 3", "AXGroup")};
    // The children are held as pointers to the base type, so setting their own children needs the
    // cast; it is valid because accessible made the element.
    std::static_pointer_cast<FakeAccessibleElement>(nested->childElements.first())->childElements = {deepField};
    auto numberValue = accessible("slider", "AXSlider");
    numberValue->childElements = {accessible("level 1", "AXGroup")};
    // This completes the chain: slider, level 1, level 2, level 3, then the field, four steps
    // below the focused element.
    std::static_pointer_cast<FakeAccessibleElement>(numberValue->childElements.first())->childElements = {nested};
    // A field deeper than six levels is not looked for; a cycle is walked once.
    auto tooDeep = accessible("root", "AXGroup");
    auto walk = tooDeep;
    for (int depth = 1; depth <= 7; ++depth) {
        auto next = accessible(QStringLiteral("d%1").arg(depth), "AXGroup");
        // Every element also lists the root as a child, so a search that did not remember where it
        // had been would go round until its depth ran out.
        walk->childElements = {next, tooDeep};
        walk = next;
    }
    // After the loop walk is d7, seven levels below the root and one past the limit. It gets a
    // text role, text and a caret, so that depth alone keeps it from being found.
    walk->roleValue = "AXTextField";
    walk->text = "out of reach";
    walk->selection = TextRange{0, 0};

    const struct {
        const char* name;
        std::shared_ptr<FakeAccessibleElement> focused;
        // An empty field still yields a snapshot, with "" as its text. Nothing is returned only
        // when neither the focused element nor one within reach below it has text.
        std::optional<FocusedInputSnapshot> snapshot;
        // Judged from the focused element alone: the slider is no text target although its
        // snapshot comes from a field beneath it. The role does not settle it either, since a
        // group with text and a caret is a target while a bare group is unknown.
        Classification classification;
    } cases[] = {
        {"text field with a selection", accessible("f", "AXTextField", "hello world", TextRange{6, 5}, true),
            FocusedInputSnapshot{"hello world", TextRange{6, 5}, "org.gnome.TextEditor"},
            Classification::textTargetLike},
        {"empty field with a caret", accessible("f", "AXGroup", "", TextRange{0, 0}),
            FocusedInputSnapshot{"", TextRange{0, 0}, "org.gnome.TextEditor"}, Classification::textTargetLike},
        {"empty text field, nothing more", accessible("f", "AXTextField", "", std::nullopt, false),
            FocusedInputSnapshot{"", std::nullopt, "org.gnome.TextEditor"}, Classification::textTargetLike},
        {"no text value: the field four levels down", numberValue,
            FocusedInputSnapshot{"deep text", TextRange{4, 0}, "org.mozilla.firefox"},
            Classification::notTextTargetLike},
        {"readable static text", accessible("f", "AXStaticText", "label"),
            FocusedInputSnapshot{"label", std::nullopt, "org.gnome.TextEditor"}, Classification::textTargetLike},
        {"button", accessible("f", "AXButton"), std::nullopt, Classification::notTextTargetLike},
        {"group", tooDeep, std::nullopt, Classification::unknown},
        {"no role", accessible("f"), std::nullopt, Classification::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GathererFixture f;
        f.accessibility.focusedElementHandle = c.focused;
        EXPECT_EQ(test::await(f.service.captureFocusedInputSnapshot()), c.snapshot);
        const FocusedTextTargetProbe probe = test::await(f.service.captureFocusedTextTargetProbe());
        EXPECT_TRUE(probe.hasFocusedElement);
        EXPECT_EQ(probe.role, c.focused->roleValue);
        EXPECT_EQ(probe.classification, c.classification);
    }

    // No focused element is set here, so the snapshot is absent and the probe equals a default
    // one.
    GathererFixture f;
    EXPECT_FALSE(test::await(f.service.captureFocusedInputSnapshot()));
    EXPECT_EQ(test::await(f.service.captureFocusedTextTargetProbe()), FocusedTextTargetProbe{});
}

TEST(ContextGathererServiceTest, GatheringNamesTheApplicationActivatedLast)
{
    GathererFixture f;
    f.accessibility.focusedElementHandle = accessible("f", "AXTextField", "Dear team, ", TextRange{11, 0}, true);
    // The service learns of the application in front through a posted event, so
    // lastFrontmostApplication is empty until events have run.
    test::handlePostedEvents(); // the first look at the application in front
    ASSERT_TRUE(f.service.lastFrontmostApplication());
    EXPECT_EQ(f.service.lastFrontmostApplication()->bundleIdentifier, "org.gnome.TextEditor");

    // Nothing asked: the application alone, and no accessibility query.
    const int queries = f.accessibility.focusQueries;
    ApplicationContext bare = test::await(f.service.gatherContext(false, false));
    EXPECT_EQ(bare,
        (ApplicationContext{std::nullopt, std::nullopt, std::nullopt, "org.gnome.TextEditor", "Text Editor", f.clock}));
    // Knowing the application does not count as context by itself.
    EXPECT_FALSE(bare.hasContext());
    EXPECT_EQ(f.accessibility.focusQueries, queries);

    // Every activation counts; one without an application leaves the fields to the desktop's answer.
    f.applications.activate(f.applications.byPid.value(200));
    EXPECT_EQ(f.service.lastFrontmostApplication()->bundleIdentifier, "org.mozilla.firefox");
    f.applications.frontmost = f.applications.byPid.value(100);
    f.applications.activate(std::nullopt);
    // The editor was in front when the empty activation arrived and the browser is in front now.
    // Getting the browser below shows that the desktop is asked while gathering, not at the
    // activation.
    f.applications.frontmost = f.applications.byPid.value(200);
    EXPECT_EQ(f.service.lastFrontmostApplication()->processIdentifier, std::nullopt);
    const ApplicationContext context = test::await(f.service.gatherContext(true, true));
    EXPECT_EQ(context.bundleIdentifier, "org.mozilla.firefox");
    // The text keeps its trailing space. It is 11 characters long, so the caret at 11 stands at
    // its very end.
    EXPECT_EQ(context.focusedInputText, "Dear team, ");
    EXPECT_EQ(context.focusedInputSelectionRange, (TextRange{11, 0}));
    EXPECT_EQ(context.selectedText, std::nullopt) << "nothing selected anywhere";
    EXPECT_TRUE(context.hasContext());
    EXPECT_EQ(f.service.lastContext(), context);
}

TEST(ContextGathererServiceTest, PrimarySelectionCountsOnlyFromTheApplicationInFront)
{
    // With nothing selected in the focused field, the primary selection stands in only when the application
    // in front holds it; a highlight left in another application long ago is no selection of the user's.
    const struct {
        const char* name;
        std::optional<Pasteboard::PrimarySelection> primary;
        std::optional<QString> selected;
    } cases[] = {
        {"held by the application in front", Pasteboard::PrimarySelection{"selected here", true}, "selected here"},
        {"held by another application", Pasteboard::PrimarySelection{"selected elsewhere", false}, std::nullopt},
        {"empty, in front", Pasteboard::PrimarySelection{"", true}, std::nullopt},
        {"no primary selection", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GathererFixture f;
        f.pasteboard.primary = c.primary;
        // A range of length 0 is a caret and selects nothing, which is what lets the primary
        // selection be considered.
        f.accessibility.focusedElementHandle = accessible("f", "AXTextArea", "keep this part", TextRange{5, 0}, true);
        EXPECT_EQ(test::await(f.service.fetchSelectedText()), c.selected);
        // Gathering must follow the same rule as fetching the selection directly.
        EXPECT_EQ(test::await(f.service.gatherContext(true, false)).selectedText, c.selected);
        // The field's own selection comes first, whoever holds the primary one.
        f.accessibility.focusedElementHandle = accessible("f", "AXTextArea", "keep this part", TextRange{5, 4}, true);
        // Four characters from offset 5 of "keep this part" are "this". It wins in every row, even
        // where the application in front holds a primary selection.
        EXPECT_EQ(test::await(f.service.fetchSelectedText()), "this");
    }
}

namespace {

// A focused element whose application does not answer until the test lets it.
class HungAccessibleElement final : public DesktopAccessibility::Element {
public:
    QSemaphore answer;
    void waitForAnswer()
    {
        // The permit is put back as soon as it is taken, so a single release by the test opens
        // every wait, those blocked now and those that follow. Without this, each attribute read
        // would need a release of its own.
        answer.acquire();
        answer.release();
    }
    std::optional<QString> role() override
    {
        waitForAnswer();
        return QStringLiteral("AXTextField");
    }
    std::optional<QString> subrole() override
    {
        waitForAnswer();
        return std::nullopt;
    }
    std::optional<QString> stringValue() override
    {
        waitForAnswer();
        return QStringLiteral("late text");
    }
    std::optional<TextRange> selectedTextRange() override
    {
        waitForAnswer();
        return TextRange{0, 0};
    }
    std::optional<bool> isValueSettable() override
    {
        waitForAnswer();
        return true;
    }
    // From here on the calls answer at once; only the five attribute reads above block.
    QList<std::shared_ptr<Element>> children() override { return {}; }
    std::optional<qint64> processId() override { return 100; }
    QString identity() override { return QStringLiteral("hung"); }
    std::optional<QRectF> boundsForRange(const TextRange&) override { return std::nullopt; }
    std::optional<QRectF> frame() override { return std::nullopt; }
    std::optional<qint64> numberOfCharacters() override { return std::nullopt; }
    std::optional<TextRange> visibleCharacterRange() override { return std::nullopt; }
    QStringList attributeNames() override { return {}; }
};

} // namespace

TEST(ContextGathererServiceTest, AnApplicationThatNeverAnswersCostsOnlyTheDeadline)
{
    GathererFixture f;
    auto hung = std::make_shared<HungAccessibleElement>();
    f.accessibility.focusedElementHandle = hung;
    f.pasteboard.primary = Pasteboard::PrimarySelection{"selected here", true};
    // Replaces the long deadline set by the fixture, so each of the three reads below gives up
    // after 100 ms.
    f.service.setReadDeadline(std::chrono::milliseconds(100));
    // The main thread's event loop keeps turning while the reads wait.
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);

    const ApplicationContext context = test::await(f.service.gatherContext(true, true));
    // The hung field yields no selection of its own, so the primary one, held by the application
    // in front, takes its place.
    EXPECT_EQ(context.selectedText, "selected here") << "the selection from the clipboard layer still counts";
    EXPECT_EQ(context.focusedInputText, std::nullopt);
    EXPECT_EQ(test::await(f.service.captureFocusedInputSnapshot()), std::nullopt);
    // A read that runs out of time looks to the caller just like having no focused element.
    EXPECT_EQ(test::await(f.service.captureFocusedTextTargetProbe()), FocusedTextTargetProbe{});
    EXPECT_GT(ticks, 0);

    // Once the application answers again, so do the reads; those queued behind the stuck one while their
    // callers had gone were never started.
    hung->answer.release();
    // The long deadline is restored before asking again, because this read has to wait until the
    // stuck one has finished.
    f.service.setReadDeadline(test::hangGuard);
    EXPECT_EQ(test::await(f.service.captureFocusedInputSnapshot()),
        (FocusedInputSnapshot{"late text", TextRange{0, 0}, "org.gnome.TextEditor"}));
}
