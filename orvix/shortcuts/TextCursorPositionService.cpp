/*
 * Turns the focused application's answers about its text into one caret rectangle. caretRect takes
 * a snapshot of the displays and the pointer, hands the lookup to the reading thread and turns the
 * outcome back into a rectangle or a CursorError. There readCaretRect settles on an element and
 * tries its selected range, its insertion point, the pointer and finally its frame. Bounds for the
 * first two pass through normalizedBoundsForRange, which works out their coordinate space by
 * comparison with the element's frame, and must then pass isPlausibleTextBounds. The snapshot sits
 * in m_lookupDisplays for one lookup, so it has to be set before the reading starts and cleared
 * once it ends.
 */
#include "TextCursorPositionService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvix {

namespace {

const QString selectedTextRangeAttribute = QStringLiteral("AXSelectedTextRange");
const QString numberOfCharactersAttribute = QStringLiteral("AXNumberOfCharacters");

// One positive side is enough, because a caret may be reported with a height and no width; a 0 by
// 0 rectangle counts as no answer.
bool caretRectHasExtent(const QRectF& rect)
{
    return rect.height() > 0 || rect.width() > 0;
}

// Either name marks an element as text, even when it gives no selected range at the moment.
bool offersTextRanges(const QStringList& names)
{
    return names.contains(selectedTextRangeAttribute) || names.contains(numberOfCharactersAttribute);
}

QString describeCaretNumber(double value)
{
    return QString::number(value, 'f', 1);
}

// The area two rectangles share; none when they do not meet.
double sharedArea(const QRectF& a, const QRectF& b)
{
    const double width = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
    const double height = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    // Each side is clamped before multiplying: rectangles apart both ways, say by -10 and -5,
    // would otherwise seem to share an area of 50.
    return std::max(width, 0.0) * std::max(height, 0.0);
}

} // namespace

QString TextCursorPositionService::CursorError::errorDescription() const
{
    switch (m_kind) {
    case Kind::noFocusedElement:
        return QStringLiteral("No focused element.");
    case Kind::attributeUnavailable:
        return QStringLiteral("The caret position is not available.");
    case Kind::noAnswer:
        return QStringLiteral("The focused application did not tell where its caret is in time.");
    }
    return {};
}

TextCursorPositionService::TextCursorPositionService(
    DesktopAccessibility& accessibility, ScreenProvider& screens, QString developerLogPath)
    : m_accessibility(accessibility)
    , m_screens(screens)
    , m_developerLogPath(std::move(developerLogPath))
{
}

QString TextCursorPositionService::defaultDeveloperLogPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is treated like an unset one, so the log path never depends on the
    // working directory.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/orvix/orvix-dev.log");
}

QString TextCursorPositionService::describe(const QRectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(describeCaretNumber(rect.x()), describeCaretNumber(rect.y()), describeCaretNumber(rect.width()),
            describeCaretNumber(rect.height()));
}

QString TextCursorPositionService::describe(const std::optional<QRectF>& rect)
{
    return rect ? describe(*rect) : QStringLiteral("nil");
}

std::function<TextCursorPositionService::LookupResult()> TextCursorPositionService::caretLookup(Displays displays)
{
    // The closure owns its copy of the displays, since a lookup that outlasts the deadline goes on
    // after caretRect has stopped waiting for it.
    return [this, displays = std::move(displays)] {
        m_lookupDisplays = displays;
        LookupResult result;
        // A CursorError becomes a plain value here and is thrown again by caretRect on the
        // awaiting side. Catching it at this point also lets the reset below run when no caret was
        // found, so a later direct readCaretRect asks the screens afresh instead of using old
        // displays.
        try {
            result.rect = readCaretRect();
        } catch (const CursorError& error) {
            result.error = error.kind();
        }
        m_lookupDisplays.reset();
        return result;
    };
}

QCoro::Task<QRectF> TextCursorPositionService::caretRect()
{
    // The screens answer on the main thread only.
    QCoro::Task<std::optional<LookupResult>> reading = m_readThread.read<LookupResult>(
        caretLookup(Displays{m_screens.displays(), m_screens.mainDisplay(), m_screens.pointerLocation()}),
        QDeadlineTimer(m_readDeadline));
    // An empty optional means the deadline passed. A lookup that ended in time gives a result even
    // when it failed, with the reason in its error field, so that field must be looked at before
    // the rectangle is used.
    const std::optional<LookupResult> found = co_await std::move(reading);
    if (!found) {
        m_log.info(QStringLiteral("The focused application did not answer within the read deadline"));
        throw CursorError(CursorError::Kind::noAnswer);
    }
    if (found->error)
        throw CursorError(*found->error);
    co_return found->rect;
}

// Throws noFocusedElement when nothing has the focus, and attributeUnavailable when every
// strategy, down to the element's own frame, had nothing to give.
QRectF TextCursorPositionService::readCaretRect()
{
    const std::shared_ptr<Element> focused = focusedElement();
    const std::shared_ptr<Element> target = resolveTextElement(focused);
    logFocusedElementDiagnostics(*target);
    if (const std::optional<QString> role = target->role())
        m_log.debug(QStringLiteral("Targeting element with role: %1").arg(*role));

    // AT-SPI has no separate focused-element command (it would read the very range strategy 1 reads, without
    // its care for an empty caret), no text markers and no insertion-point line number.
    m_log.debug(QStringLiteral("Strategy 0 (toolkitCommand) skipped: the selected range is read below"));
    m_log.debug(QStringLiteral("Strategy 0a (textMarkerRange) skipped: no text markers"));
    m_log.debug(QStringLiteral("Strategy 0b (lineNumber) skipped: no insertion point line number"));
    // The order goes from the most exact answer to the roughest. A rectangle rejected as
    // implausible counts like a missing one, so the next strategy gets its turn. The pointer and
    // element position rectangles further down do not go through this check.
    if (const std::optional<QRectF> rect = plausibleOrNone(
            selectedRangeStrategy(*target), *target, QStringLiteral("Strategy 1 (boundsForSelectedRange)"))) {
        m_log.info(QStringLiteral("Strategy 1 (boundsForSelectedRange) succeeded: %1").arg(describe(*rect)));
        return *rect;
    }
    if (const std::optional<QRectF> rect
        = plausibleOrNone(insertionPointStrategy(*target), *target, QStringLiteral("Strategy 2 (insertionPoint)"))) {
        m_log.info(QStringLiteral("Strategy 2 (insertionPoint) succeeded: %1").arg(describe(*rect)));
        return *rect;
    }
    // The pointer, where it is over the text: the selection was most likely just made with it.
    const QPointF pointer = lookupPointer();
    if (const std::optional<QRectF> frame = target->frame(); frame && frame->contains(pointer)) {
        const QRectF rect(pointer.x(), pointer.y() - 10, 1, 20);
        m_log.info(QStringLiteral("Strategy 2a (pointer over the element) used: %1").arg(describe(rect)));
        return rect;
    }
    return elementPositionStrategy(*target);
}

bool TextCursorPositionService::isPlausibleTextBounds(
    const QRectF& rect, const std::optional<QRectF>& elementFrame, const QList<QRectF>& screens)
{
    // The rectangle must fit within a single screen, so one that spans two neighbouring screens
    // fails. With no screens known the test is skipped rather than failed.
    if (!screens.isEmpty() && std::none_of(screens.cbegin(), screens.cend(), [&](const QRectF& screen) {
            return screen.adjusted(-1, -1, 1, 1).contains(rect);
        }))
        return false;
    // A frame of 0 by 0 says nothing about where the text is, so it is treated like an unknown
    // one.
    if (elementFrame && (elementFrame->width() > 0 || elementFrame->height() > 0)) {
        constexpr double slack = 8;
        // The middle is tested rather than the whole rectangle, which lets bounds stick out a
        // little at an edge of the element.
        if (!elementFrame->adjusted(-slack, -slack, slack, slack).contains(rect.center()))
            return false;
        // The slack counts on both sides: for a frame of 200 by 30 the limit is 216 by 46.
        if (rect.width() > elementFrame->width() + 2 * slack || rect.height() > elementFrame->height() + 2 * slack)
            return false;
    }
    return true;
}

QList<DisplayInfo> TextCursorPositionService::lookupDisplays()
{
    return m_lookupDisplays ? m_lookupDisplays->all : m_screens.displays();
}

QPointF TextCursorPositionService::lookupPointer()
{
    return m_lookupDisplays ? m_lookupDisplays->pointer : m_screens.pointerLocation();
}

// Hands the rectangle on unchanged or drops it, and records a rejection in both logs with the
// strategy's name. The element's frame is read again at this point, which is one more question to
// the application.
std::optional<QRectF> TextCursorPositionService::plausibleOrNone(
    const std::optional<QRectF>& rect, Element& element, const QString& strategy)
{
    if (!rect)
        return std::nullopt;
    QList<QRectF> screens;
    for (const DisplayInfo& display : lookupDisplays())
        screens.append(display.frame);
    const std::optional<QRectF> frame = element.frame();
    if (isPlausibleTextBounds(*rect, frame, screens))
        return rect;
    const QString line = QStringLiteral("%1 rejected: %2 is not where the text can be (element %3)")
                             .arg(strategy, describe(*rect), describe(frame));
    m_log.info(line);
    writeDevLog(line);
    return std::nullopt;
}

std::shared_ptr<TextCursorPositionService::Element> TextCursorPositionService::focusedElement()
{
    std::shared_ptr<Element> focused = m_accessibility.focusedAccessible();
    if (!focused) {
        m_log.debug(QStringLiteral("No focused element found"));
        throw CursorError(CursorError::Kind::noFocusedElement);
    }
    return focused;
}

// The focus may be on a container around the real text field. The element itself is kept if it
// offers text ranges; otherwise its descendants are searched, and if none fits the focused element
// is still returned, so the result is never null for a non-null argument.
std::shared_ptr<TextCursorPositionService::Element> TextCursorPositionService::resolveTextElement(
    const std::shared_ptr<Element>& element)
{
    if (element->selectedTextRange() || offersTextRanges(element->attributeNames()))
        return element;
    const QList<std::shared_ptr<Element>> children = element->children();
    if (children.isEmpty())
        return element;
    // Depths 0 to 6 are searched, which makes seven levels below the focused element.
    std::shared_ptr<Element> found = findTextDescendant(children, 0, 6);
    return found ? found : element;
}

// Tests all siblings for one kind of evidence before turning to the next, weaker kind: a selected
// range, then the text attributes, then merely a text role. Deeper levels come last, so a child
// with just a text role wins over a grandchild that has a selected range. The depth limit bounds
// the number of levels asked, not the number of siblings.
std::shared_ptr<TextCursorPositionService::Element> TextCursorPositionService::findTextDescendant(
    const QList<std::shared_ptr<Element>>& children, int depth, int maxDepth)
{
    if (depth > maxDepth || children.isEmpty())
        return nullptr;
    for (const std::shared_ptr<Element>& child : children) {
        if (child->selectedTextRange())
            return child;
    }
    for (const std::shared_ptr<Element>& child : children) {
        if (offersTextRanges(child->attributeNames()))
            return child;
    }
    static const QStringList textRoles{QStringLiteral("AXTextArea"), QStringLiteral("AXTextField"),
        QStringLiteral("AXStaticText"), QStringLiteral("AXSearchField")};
    // A missing role becomes an empty string, which matches none of the listed roles.
    for (const std::shared_ptr<Element>& child : children) {
        if (textRoles.contains(child->role().value_or(QString())))
            return child;
    }
    for (const std::shared_ptr<Element>& child : children) {
        if (std::shared_ptr<Element> found = findTextDescendant(child->children(), depth + 1, maxDepth))
            return found;
    }
    return nullptr;
}

// Runs once per lookup, before the strategies, so the log tells what the element offered even when
// all of them fail.
void TextCursorPositionService::logFocusedElementDiagnostics(Element& element)
{
    // Lengths and places only: the element's text is never written down.
    const std::optional<TextRange> selected = element.selectedTextRange();
    const std::optional<QRectF> frame = element.frame();
    const QStringList names = element.attributeNames();
    const QString position = frame
        ? QStringLiteral("(%1, %2)").arg(describeCaretNumber(frame->x()), describeCaretNumber(frame->y()))
        : QStringLiteral("nil");
    const QString size = frame
        ? QStringLiteral("(%1, %2)").arg(describeCaretNumber(frame->width()), describeCaretNumber(frame->height()))
        : QStringLiteral("nil");
    const QString range = selected
        ? QStringLiteral("location=%1, length=%2").arg(selected->location).arg(selected->length)
        : QStringLiteral("nil");
    const QString line = QStringLiteral("Focused element attributes: role=%1, hasSelectedRange=%2, "
                                        "textValueLength=%3, numberOfCharacters=%4, position=%5, size=%6, "
                                        "attributeCount=%7, selectedRange=%8, selectedTextMarkerRangeType=nil, "
                                        "startTextMarkerType=nil, endTextMarkerType=nil")
                             .arg(element.role().value_or(QStringLiteral("unknown")),
                                 selected ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(element.stringValue().value_or(QString()).size())
                             .arg(element.numberOfCharacters().value_or(0))
                             .arg(position, size)
                             .arg(names.size())
                             .arg(range);
    m_log.debug(line);
    writeDevLog(line);
    writeDevLog(QStringLiteral("Focused element attributes list: ") + names.join(QLatin1Char(',')));
}

std::optional<QRectF> TextCursorPositionService::selectedRangeStrategy(Element& element)
{
    const std::optional<TextRange> range = element.selectedTextRange();
    if (!range)
        return std::nullopt;
    // For a selection this is the box of the selected text; for an empty one it is the caret
    // itself.
    const std::optional<QRectF> rect = normalizedBoundsForRange(range->location, range->length, element);
    if (rect && caretRectHasExtent(*rect)) {
        // A real selection, or a caret that has a width, is used as it is. A caret without width
        // is exchanged for one drawn beside the neighbouring character, which is 1 wide, and is
        // kept only if that character has no bounds.
        if (range->length != 0 || rect->width() != 0)
            return rect;
        if (const std::optional<QRectF> adjacent = adjacentCharacterRect(range->location, element))
            return adjacent;
        return rect;
    }
    // With nothing selected, the neighbouring character can still show where the caret is. A
    // selection without bounds gives none here and leaves the question to the insertion point
    // strategy.
    if (range->length == 0)
        return adjacentCharacterRect(range->location, element);
    return std::nullopt;
}

// Asks for a range of length 0 at the start of the selection, which helps where an application
// gives no usable box for the selected text. For an empty selection this is the same question that
// selectedRangeStrategy asked.
std::optional<QRectF> TextCursorPositionService::insertionPointStrategy(Element& element)
{
    const std::optional<TextRange> range = element.selectedTextRange();
    if (!range)
        return std::nullopt;
    const std::optional<QRectF> rect = normalizedBoundsForRange(range->location, 0, element);
    if (rect && caretRectHasExtent(*rect)) {
        if (rect->width() != 0)
            return rect;
        if (const std::optional<QRectF> adjacent = adjacentCharacterRect(range->location, element))
            return adjacent;
        return rect;
    }
    return adjacentCharacterRect(range->location, element);
}

// Places a caret 1 wide at the edge of a character. At location 5 it asks for the character at 4;
// if that is at (100, 50, 8, 16), the caret is (108, 50, 1, 16). At location 0 there is no
// character before, so the first one is asked for and the caret stands at its left edge, x = 100.
std::optional<QRectF> TextCursorPositionService::adjacentCharacterRect(qint64 location, Element& element)
{
    const std::optional<QRectF> character = normalizedBoundsForRange(std::max<qint64>(location - 1, 0), 1, element);
    if (!character || !caretRectHasExtent(*character))
        return std::nullopt;
    // A caret after a character stands at its right edge; at the very start, at the first one's left edge.
    const double x = location >= 1 ? character->right() : character->left();
    return QRectF(x, character->top(), 1, character->height());
}

// The last resort: a strip 2 wide at the frame's top left corner, as high as the element but at
// least 20, so a flat or empty frame still gives a visible height.
QRectF TextCursorPositionService::elementPositionStrategy(Element& element)
{
    const std::optional<QRectF> frame = element.frame();
    if (!frame)
        throw CursorError(CursorError::Kind::attributeUnavailable);
    const QRectF rect(frame->x(), frame->y(), 2, std::max(frame->height(), 20.0));
    m_log.info(QStringLiteral("Strategy 3 (elementPosition) used: %1").arg(describe(rect)));
    return rect;
}

void TextCursorPositionService::writeDevLog(const QString& message)
{
    // An empty path turns the developer log off.
    if (m_developerLogPath.isEmpty())
        return;
    const QByteArray line = (QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
        + QStringLiteral(" [TextCursorPosition] ") + message + QLatin1Char('\n'))
                                .toUtf8();
    // Every lookup adds lines: the log moves aside once it is large, keeping one older file.
    const QFileInfo info(m_developerLogPath);
    // The size is checked before writing, so the file may pass the limit by its last line.
    if (info.exists() && info.size() >= developerLogRotationBytes) {
        const QString older = m_developerLogPath + QStringLiteral(".1");
        // QFile::rename does not replace an existing file, so the older log has to go first.
        QFile::remove(older);
        QFile::rename(m_developerLogPath, older);
    }
    // Append creates the file, never its folder; a failure is no concern of the lookup.
    QFile file(m_developerLogPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line);
}

// Gives the rectangle in whatever space the application used. Code that needs a place on screen
// goes through normalizedBoundsForRange instead.
std::optional<QRectF> TextCursorPositionService::boundsForRange(qint64 location, qint64 length, Element& element)
{
    const std::optional<QRectF> rect = element.boundsForRange({location, length});
    if (!rect || !caretRectHasExtent(*rect))
        return std::nullopt;
    writeDevLog(QStringLiteral("Bounds for range succeeded via AXBoundsForRange rect=") + describe(*rect));
    return rect;
}

// Picks the display under the middle of the rectangle, so an element reaching across two screens
// belongs to the one holding its centre. If no display holds it the main one stands in, and
// without a main display there is none.
std::optional<QRectF> TextCursorPositionService::screenFrame(const QRectF& rect)
{
    const QPointF middle = rect.center();
    const QList<DisplayInfo> displays = lookupDisplays();
    for (const DisplayInfo& display : displays) {
        if (display.contains(middle))
            return display.frame;
    }
    if (const std::optional<DisplayInfo> main = m_lookupDisplays ? m_lookupDisplays->main : m_screens.mainDisplay())
        return main->frame;
    return std::nullopt;
}

// Finds the space by trial: one range's raw bounds are read in each possible space, and the
// reading that covers most of the element's frame wins. Gives none when there is no range to test
// with or the application has no bounds for it.
std::optional<TextCursorPositionService::RangeSpace> TextCursorPositionService::detectRangeSpace(
    Element& element, const QRectF& elementFrame, const std::optional<QRectF>& screen)
{
    std::optional<TextRange> testRange = element.visibleCharacterRange();
    if (!testRange)
        testRange = element.selectedTextRange();
    if (!testRange && element.numberOfCharacters().value_or(0) >= 1)
        testRange = TextRange{0, 1};
    const QString skipped = QStringLiteral("Range space test skipped: missing testRange/rawRect");
    if (!testRange) {
        writeDevLog(skipped);
        return std::nullopt;
    }
    // The raw bounds are needed here: normalizedBoundsForRange would call convertRangeRect, which
    // leads straight back to this method.
    const std::optional<QRectF> raw = boundsForRange(testRange->location, testRange->length, element);
    if (!raw) {
        writeDevLog(skipped);
        return std::nullopt;
    }
    writeDevLog(QStringLiteral("Range space test using range location=%1 length=%2 rawRect=%3 frame=%4 screen=%5")
                    .arg(testRange->location)
                    .arg(testRange->length)
                    .arg(describe(*raw), describe(elementFrame), describe(screen)));

    const QRectF& f = elementFrame;
    const QSizeF size = raw->size();
    // The BottomLeft readings keep y as reported, and the TopLeft ones turn it over within the
    // frame or the screen. The order matters for ties, with the unchanged rectangle first.
    QList<std::pair<RangeSpace, QRectF>> candidates{
        {RangeSpace::globalBottomLeft, QRectF(raw->topLeft(), size)},
        {RangeSpace::localBottomLeft, QRectF(QPointF(f.left() + raw->left(), f.top() + raw->top()), size)},
        {RangeSpace::localTopLeft,
            QRectF(QPointF(f.left() + raw->left(), f.top() + (f.height() - raw->bottom())), size)},
    };
    // Turning over within the screen needs the screen's bottom edge, so this reading is left out
    // when no screen is known.
    if (screen)
        candidates.append(
            {RangeSpace::globalTopLeft, QRectF(QPointF(raw->left(), screen->bottom() - raw->bottom()), size)});

    // Scores can be negative because of the size penalty, so the start value has to lie below them
    // all; zero could leave nothing chosen.
    double best = std::numeric_limits<double>::lowest();
    std::optional<RangeSpace> chosen;
    for (const auto& [space, candidate] : candidates) {
        // The candidates share one size, so the penalty is equal for all and the shared area
        // decides. With a frame of (100, 200, 400, 300) and raw bounds of (0, 0, 400, 300), the
        // unchanged reading shares 300 by 100, or 30000, while both local readings share the full
        // 120000; localBottomLeft is listed before localTopLeft and stays.
        const double score = sharedArea(f, candidate)
            - 2 * (std::abs(candidate.height() - f.height()) + std::abs(candidate.width() - f.width()));
        // Only a strictly better score replaces: on a tie the earlier space stays.
        if (score > best) {
            best = score;
            chosen = space;
        }
    }
    if (chosen)
        writeDevLog(QStringLiteral("Range space test selected=%1 score=%2").arg(chosen->rawValue()).arg(best));
    return chosen;
}

// Moves a reported rectangle into the frame's coordinates without changing its size. The space is
// worked out anew on each call, which costs further questions to the application.
QRectF TextCursorPositionService::convertRangeRect(const QRectF& rect, Element& element)
{
    const std::optional<QRectF> frame = element.frame();
    if (!frame)
        return rect;
    const std::optional<QRectF> screen = screenFrame(*frame);
    const std::optional<RangeSpace> space = detectRangeSpace(element, *frame, screen);
    // Nothing to test against: the rectangle stays as reported. The desktop reports ranges in the global
    // coordinates the frame is in (top-left origin), so turning it over within the screen would move it.
    if (!space)
        return rect;
    QRectF converted = rect;
    // Each case has to move the rectangle exactly as the matching candidate in detectRangeSpace
    // does, or the space would be chosen by one formula and applied by another.
    switch (*space) {
    case RangeSpace::globalBottomLeft:
        break;
    case RangeSpace::globalTopLeft:
        // On a screen whose bottom is at 1080, a rectangle with top 100 and height 20 ends at 120,
        // and its top moves to 960.
        if (screen)
            converted.moveTop(screen->bottom() - rect.bottom());
        break;
    case RangeSpace::localTopLeft:
        // The distance is measured up from the frame's bottom: in a frame with top 200 and height
        // 300, a rectangle from 10 to 30 gets its top at 200 + 300 - 30 = 470.
        converted.moveTopLeft(QPointF(frame->left() + rect.left(), frame->top() + frame->height() - rect.bottom()));
        break;
    case RangeSpace::localBottomLeft:
        // Here the frame's corner is simply added: with a frame top of 200, a reported top of 10
        // becomes 210.
        converted.moveTopLeft(QPointF(frame->left() + rect.left(), frame->top() + rect.top()));
        break;
    }
    writeDevLog(QStringLiteral("Range space selected: %1 frame=%2 screen=%3 converted=%4")
                    .arg(space->rawValue(), describe(*frame), describe(screen), describe(converted)));
    return converted;
}

// Reads the bounds of a range and converts them to the frame's coordinates. None means that the
// application gave no bounds or ones without extent; a conversion that finds no space to apply
// still returns the raw rectangle.
std::optional<QRectF> TextCursorPositionService::normalizedBoundsForRange(
    qint64 location, qint64 length, Element& element)
{
    const std::optional<QRectF> raw = boundsForRange(location, length, element);
    if (!raw)
        return std::nullopt;
    const QRectF converted = convertRangeRect(*raw, element);
    writeDevLog(
        QStringLiteral("Bounds for range normalized rect=%1 normalized=%2").arg(describe(*raw), describe(converted)));
    return converted;
}

} // namespace orvix
