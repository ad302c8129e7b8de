#include "shortcuts/TextCursorPositionService.h"

#include "HeldAnswer.h"
#include "ScreenProvider.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
using Kind = TextCursorPositionService::CursorError::Kind;
using RangeSpace = TextCursorPositionService::RangeSpace;
using orvix::test::waitUntil;

namespace {

// A 1920×1080 screen, a text field at (100, 200) of 300×30 in the same coordinates, and the developer log
// in a temporary folder.
struct CaretFixture {
    test::TempDir dir;
    FakeDesktopAccessibility accessibility;
    FakeScreenProvider screens;
    std::shared_ptr<FakeAccessibleElement> field = std::make_shared<FakeAccessibleElement>();
    TextCursorPositionService service{accessibility, screens, dir.filePath("orvix-dev.log")};

    CaretFixture()
    {
        const DisplayInfo display{.id = 1, .name = "screen", .frame = QRectF(0, 0, 1920, 1080)};
        screens.screens = {display};
        screens.main = display;
        field->roleValue = "AXTextField";
        field->text = "hello world";
        field->characterCount = 11;
        field->frameValue = QRectF(100, 200, 300, 30);
        field->attributes = {"AXRole", "AXFrame", "AXValue", "AXNumberOfCharacters", "AXSelectedTextRange"};
        // Each character 8 wide from x = 105, 20 high.
        for (int i = 0; i < 11; ++i)
            field->rangeBounds.insert({i, 1}, QRectF(105 + 8 * i, 205, 8, 20));
        accessibility.focusedElementHandle = field;
    }
    QString devLog() const
    {
        QFile file(dir.filePath("orvix-dev.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

std::shared_ptr<FakeAccessibleElement> caretGroup(QList<std::shared_ptr<DesktopAccessibility::Element>> children)
{
    auto group = std::make_shared<FakeAccessibleElement>();
    group->roleValue = "AXGroup";
    group->name = "group";
    group->childElements = std::move(children);
    return group;
}

} // namespace

TEST(TextCursorPositionServiceTest, TheCaretAndTheSelectionAreFoundFromTheRangeBounds)
{
    const struct {
        const char* name;
        TextRange selection;
        std::optional<QRectF> emptyRangeBounds; // what the field reports for the caret's empty range
        QRectF expected;
    } cases[] = {
        // No rectangle for the empty range at the start: the first character's left edge, 1 wide.
        {"caret at the start", {0, 0}, std::nullopt, QRectF(105, 205, 1, 20)},
        // A zero-width rectangle after the fifth character: that character's right edge.
        {"caret after the fifth character", {5, 0}, QRectF(145, 205, 0, 20), QRectF(145, 205, 1, 20)},
        // A caret the field draws itself is taken as it is.
        {"caret with a width", {5, 0}, QRectF(145, 205, 2, 20), QRectF(145, 205, 2, 20)},
        {"three characters selected", {2, 3}, std::nullopt, QRectF(121, 205, 24, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaretFixture f;
        f.field->selection = c.selection;
        if (c.emptyRangeBounds)
            f.field->rangeBounds.insert({c.selection.location, 0}, *c.emptyRangeBounds);
        f.field->rangeBounds.insert({2, 3}, QRectF(121, 205, 24, 20));
        EXPECT_EQ(test::await(f.service.caretRect()), c.expected);
    }
}

// A text editor's view filling a 1366×768 screen under its toolbar, a one-line selection on its line at y 311, and
// what its toolkit reported for it.
TEST(TextCursorPositionServiceTest, BoundsThatCannotBeWhereTheTextIsAreRefused)
{
    const QRectF view(0, 92, 1366, 640);
    const QList<QRectF> laptop{QRectF(0, 0, 1366, 768)};
    const QList<QRectF> twoScreens{QRectF(0, 0, 1366, 768), QRectF(1366, 0, 1920, 1080)};
    const struct {
        const char* name;
        QRectF bounds;
        std::optional<QRectF> frame;
        QList<QRectF> screens;
        bool plausible;
    } cases[] = {
        {"the one-line selection as reported: wider than the screen, left of it", {-266, 604, 2007, 18}, view, laptop,
            false},
        {"the same reported with no frame to hold it to", {-266, 604, 2007, 18}, std::nullopt, laptop, false},
        {"the one-line selection where it is", {412, 304, 236, 18}, view, laptop, true},
        {"three lines of it", {40, 304, 900, 54}, view, laptop, true},
        {"a caret", {647, 304, 1, 18}, view, laptop, true},
        {"on the screen but above the view, in the toolbar", {412, 40, 236, 18}, view, laptop, false},
        {"past the screen's right edge", {1300, 304, 236, 18}, view, laptop, false},
        {"a field of 300 wide reporting 900", {90, 205, 900, 20}, QRectF(100, 200, 300, 30), laptop, false},
        {"a field's selection a few pixels outside it, as a border draws it", {96, 198, 120, 22},
            QRectF(100, 200, 300, 30), laptop, true},
        {"on the second screen, in a view there", {2000, 500, 236, 18}, QRectF(1366, 80, 1920, 900), twoScreens, true},
        {"across the two screens", {1300, 304, 236, 18}, QRectF(0, 92, 3286, 640), twoScreens, false},
        {"no screens known: the frame alone decides", {412, 304, 236, 18}, view, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextCursorPositionService::isPlausibleTextBounds(c.bounds, c.frame, c.screens), c.plausible);
    }
}

TEST(TextCursorPositionServiceTest, RefusedSelectionBoundsFallBackToTheCaretThenThePointerOverTheText)
{
    CaretFixture f;
    // The field's visible range tells its coordinates; the selection's bounds come back wide and lines below.
    f.field->visibleRange = TextRange{0, 11};
    f.field->rangeBounds.insert({0, 11}, QRectF(105, 205, 88, 20));
    f.field->selection = TextRange{2, 3};
    f.field->rangeBounds.insert({2, 3}, QRectF(-266, 604, 2007, 18));
    // The caret at the selection's start: after the second character.
    EXPECT_EQ(test::await(f.service.caretRect()), QRectF(121, 205, 1, 20));
    EXPECT_TRUE(f.devLog().contains("Strategy 1 (boundsForSelectedRange) rejected: (-266.0, 604.0, 2007.0, 18.0)"))
        << f.devLog().toStdString();

    // The caret as bad: the pointer, where it is over the field.
    f.field->rangeBounds.insert({1, 1}, QRectF(3000, 205, 8, 20));
    f.screens.pointer = QPointF(250, 214);
    EXPECT_EQ(test::await(f.service.caretRect()), QRectF(250, 204, 1, 20));
    // The pointer elsewhere (the selection was made with the keys): the field's own position.
    f.screens.pointer = QPointF(900, 700);
    EXPECT_EQ(test::await(f.service.caretRect()), QRectF(100, 200, 2, 30));
}

TEST(TextCursorPositionServiceTest, WithoutRangesTheElementsPositionIsTheLastResortAndNoFocusIsAnError)
{
    CaretFixture f;
    // A field that offers no ranges at all: its position, 2 wide, at least 20 high.
    f.field->attributes = {"AXRole", "AXFrame"};
    f.field->rangeBounds.clear();
    f.field->frameValue = QRectF(100, 200, 300, 12);
    EXPECT_EQ(test::await(f.service.caretRect()), QRectF(100, 200, 2, 20));
    f.field->frameValue = QRectF(100, 200, 300, 30);
    EXPECT_EQ(test::await(f.service.caretRect()), QRectF(100, 200, 2, 30));

    f.field->frameValue.reset();
    try {
        test::await(f.service.caretRect());
        ADD_FAILURE() << "no position";
    } catch (const TextCursorPositionService::CursorError& error) {
        EXPECT_EQ(error.kind(), Kind::attributeUnavailable);
    }
    f.accessibility.focusedElementHandle = nullptr;
    try {
        test::await(f.service.caretRect());
        ADD_FAILURE() << "no focus";
    } catch (const TextCursorPositionService::CursorError& error) {
        EXPECT_EQ(error.kind(), Kind::noFocusedElement);
    }
}

TEST(TextCursorPositionServiceTest, AFocusedGroupResolvesToTheTextFieldThreeLevelsBelow)
{
    for (const bool byRange : {true, false}) {
        SCOPED_TRACE(byRange ? "the field has a selected range" : "the field has only its role");
        CaretFixture f;
        auto field = std::make_shared<FakeAccessibleElement>();
        field->name = "field";
        if (byRange) {
            field->roleValue = "AXUnknown";
            field->selection = TextRange{0, 0};
        } else {
            field->roleValue = "AXTextField";
        }
        auto label = std::make_shared<FakeAccessibleElement>();
        label->roleValue = "AXImage";
        const auto top = caretGroup({label, caretGroup({caretGroup({field})})});
        EXPECT_EQ(f.service.resolveTextElement(top)->identity(), "field");
    }
    // A group with nothing below it is its own answer.
    CaretFixture f;
    const auto lonely = caretGroup({});
    EXPECT_EQ(f.service.resolveTextElement(lonely)->identity(), "group");
}

TEST(TextCursorPositionServiceTest, TheRangeSpaceIsTheCandidateThatFitsTheFrameBest)
{
    CaretFixture f;
    const QRectF frame(100, 200, 300, 30);
    const QRectF screen(0, 0, 1920, 1080);
    // Reported inside the frame: already in the frame's coordinates.
    f.field->selection = TextRange{0, 11};
    f.field->rangeBounds.insert({0, 11}, QRectF(105, 205, 88, 20));
    EXPECT_EQ(f.service.detectRangeSpace(*f.field, frame, screen), RangeSpace::globalBottomLeft);
    EXPECT_EQ(f.service.convertRangeRect(QRectF(121, 205, 8, 20), *f.field), QRectF(121, 205, 8, 20));

    // Reported from the frame's origin, vertically centred: both local spaces fit, the bottom-left one first.
    f.field->rangeBounds.insert({0, 11}, QRectF(5, 5, 88, 20));
    EXPECT_EQ(f.service.detectRangeSpace(*f.field, frame, screen), RangeSpace::localBottomLeft);
    EXPECT_EQ(f.service.convertRangeRect(QRectF(21, 5, 8, 20), *f.field), QRectF(121, 205, 8, 20));

    // Turned over within the screen: only scored when the screen is known.
    f.field->rangeBounds.insert({0, 11}, QRectF(105, 1080 - 225, 88, 20));
    EXPECT_EQ(f.service.detectRangeSpace(*f.field, frame, screen), RangeSpace::globalTopLeft);
    EXPECT_EQ(f.service.detectRangeSpace(*f.field, frame, std::nullopt), RangeSpace::globalBottomLeft);

    // Nothing to test with (no visible or selected range, no characters): no space, and the rectangle stays.
    CaretFixture empty;
    empty.field->characterCount = 0;
    EXPECT_EQ(empty.service.detectRangeSpace(*empty.field, frame, screen), std::nullopt);
    EXPECT_EQ(empty.service.convertRangeRect(QRectF(121, 205, 8, 20), *empty.field), QRectF(121, 205, 8, 20));
    EXPECT_TRUE(empty.devLog().contains("Range space test skipped: missing testRange/rawRect"));
}

TEST(TextCursorPositionServiceTest, TheDeveloperLogAppendsLinesAndMovesAsideAtOneMebibyte)
{
    CaretFixture f;
    f.field->selection = TextRange{2, 3};
    f.field->rangeBounds.insert({2, 3}, QRectF(121, 205, 24, 20));
    test::await(f.service.caretRect());
    const QStringList lines = f.devLog().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains(QRegularExpression(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\[TextCursorPosition\\] Focused element attributes: "
        "role=AXTextField, hasSelectedRange=true, textValueLength=11, numberOfCharacters=11, "
        "position=\\(100.0, 200.0\\), size=\\(300.0, 30.0\\), attributeCount=5, selectedRange=location=2, "
        "length=3, selectedTextMarkerRangeType=nil, startTextMarkerType=nil, endTextMarkerType=nil$")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(
        "Focused element attributes list: AXRole,AXFrame,AXValue,AXNumberOfCharacters,AXSelectedTextRange"));
    EXPECT_TRUE(f.devLog().contains("Range space selected: globalBottomLeft frame=(100.0, 200.0, 300.0, 30.0) "
                                    "screen=(0.0, 0.0, 1920.0, 1080.0) converted=(121.0, 205.0, 24.0, 20.0)"));
    // The field's text never reaches the log.
    EXPECT_FALSE(f.devLog().contains("hello"));

    const QString path = f.dir.filePath("orvix-dev.log");
    QFile full(path);
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    full.write(QByteArray(TextCursorPositionService::developerLogRotationBytes, 'x'));
    full.close();
    f.service.writeDevLog("after the move");
    EXPECT_EQ(QFileInfo(path + ".1").size(), TextCursorPositionService::developerLogRotationBytes);
    EXPECT_TRUE(f.devLog().endsWith("[TextCursorPosition] after the move\n"));

    // A folder that does not exist is not made, and the lookup goes on.
    TextCursorPositionService elsewhere(f.accessibility, f.screens, f.dir.filePath("missing/orvix-dev.log"));
    EXPECT_EQ(test::await(elsewhere.caretRect()), QRectF(121, 205, 24, 20));
    EXPECT_FALSE(QFileInfo::exists(f.dir.filePath("missing")));
}

namespace {

// An application in front that never tells what has its focus, until the test lets it.
class CaretHungAccessibility final : public DesktopAccessibility {
public:
    test::HeldAnswer held;
    std::shared_ptr<Element> answer;

    bool isProcessTrusted() override { return true; }
    std::optional<qint64> frontmostApplicationPid() override { return 42; }
    std::optional<FocusedElement> focusedElement(qint64) override { return std::nullopt; }
    std::shared_ptr<Element> focusedAccessible() override
    {
        held.wait();
        return answer;
    }
};

} // namespace

TEST(TextCursorPositionServiceTest, AnApplicationThatNeverAnswersCostsOnlyTheDeadline)
{
    CaretFixture f;
    CaretHungAccessibility hung;
    hung.answer = f.field;
    auto service = std::make_unique<TextCursorPositionService>(hung, f.screens, QString());
    service->setReadDeadline(test::hangGuard);
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);

    // A lookup stuck in the application: the main thread turns on meanwhile.
    QCoro::Task<QRectF> stuck = service->caretRect();
    ASSERT_TRUE(waitUntil([&] { return hung.held.asked == 1; }));
    const int ticksWhileStuck = ticks;
    ASSERT_TRUE(waitUntil([&] { return ticks > ticksWhileStuck; }));
    EXPECT_FALSE(hung.held.askedOnMainThread);

    // One asked for behind it costs its caller only the deadline.
    service->setReadDeadline(std::chrono::milliseconds(100));
    try {
        test::await(service->caretRect());
        ADD_FAILURE() << "the application never answered";
    } catch (const TextCursorPositionService::CursorError& error) {
        EXPECT_EQ(error.kind(), Kind::noAnswer);
    }

    // Once the application answers, the first lookup ends; the one given up on is never started.
    hung.held.release(2);
    EXPECT_EQ(test::await(std::move(stuck)), QRectF(100, 200, 2, 30));
    service.reset();
    EXPECT_EQ(hung.held.asked, 1);
}
