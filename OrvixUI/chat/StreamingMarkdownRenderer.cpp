/*
 * Splits a growing Markdown text into a stable front part, which ends where no tracked construct
 * is open, and a tail whose meaning may still change. Each scan starts at the beginning of the
 * text, follows the open markers and moves the boundary forward or leaves it. Boundaries count
 * whole characters, while the strings are cut in code units, so the cut converts between them. The
 * stable part persists as long as each new text begins with it.
 */
#include "chat/StreamingMarkdownRenderer.h"

#include "UnicodeText.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace orvix {

namespace {

// How many copies of `character` follow one another from `position`.
qsizetype countMarkdownRun(QStringView character, qsizetype position, const QStringList& characters)
{
    qsizetype count = 0;
    while (position + count < characters.size() && characters[position + count] == character)
        ++count;
    return count;
}

bool isLetterOrNumberCharacter(const QString& character)
{
    return unicode::isLetter(character) || unicode::isNumber(character);
}

// What is open at the scan position. For the marker counts, odd means open; the depths and flags
// cover brackets, link addresses and tags.
struct MarkdownScanState {
    int fenceCount = 0;
    std::optional<qsizetype> inlineCodeTicks;
    int boldCount = 0;
    int strikeCount = 0;
    int starCount = 0;
    int underscoreCount = 0;
    int bracketDepth = 0;
    int parenDepth = 0;
    bool awaitingLinkDestination = false;
    bool justClosedBracket = false;
    bool insideHtmlTag = false;

    // A closed bracket still waiting for its address counts as open, because the next chunk may
    // bring the parenthesis that makes it a link.
    bool isBalanced() const
    {
        return fenceCount % 2 == 0 && !inlineCodeTicks && boldCount % 2 == 0 && strikeCount % 2 == 0
            && starCount % 2 == 0 && underscoreCount % 2 == 0 && bracketDepth <= 0 && parenDepth <= 0
            && !awaitingLinkDestination && !insideHtmlTag;
    }
};

// Returns a boundary in characters, not before start. The scan begins at 0 even when start is
// larger, because no state is kept between calls and earlier markers decide what is open. For "Hi
// **a** b" and start 0 the result is 8, just after the closing stars, and " b" stays in the tail.
qsizetype stableBoundaryOf(const QStringList& characters, qsizetype start)
{
    const qsizetype count = characters.size();
    if (count == 0)
        return start;
    MarkdownScanState state;
    bool atLineStart = true;
    qsizetype offset = 0;
    qsizetype lastSafe = start;
    const auto record = [&] {
        if (state.isBalanced())
            lastSafe = std::max(lastSafe, offset);
    };
    const auto consume = [&](qsizetype n) {
        offset += n;
        atLineStart = false;
    };
    const QString backtick = QStringLiteral("`");
    const QString tilde = QStringLiteral("~");

    while (offset < count) {
        const QString& c = characters[offset];
        const QString* next = offset + 1 < count ? &characters[offset + 1] : nullptr;
        bool ordinary = false; // goes straight to the line-break step

        // A run of three or more at a line start opens or closes a fence. No boundary is recorded
        // here, so after a closing fence it can come at the line break.
        if (!state.inlineCodeTicks && atLineStart) {
            const qsizetype ticks = countMarkdownRun(backtick, offset, characters);
            const qsizetype tildes = countMarkdownRun(tilde, offset, characters);
            if (ticks >= 3 || tildes >= 3) {
                ++state.fenceCount;
                consume(std::max(ticks, tildes));
                continue;
            }
        }
        // Markers inside a fence are code, so they must not touch the other counts.
        if (state.fenceCount % 2 == 1) {
            ordinary = true;
        } else if (c == backtick) {
            const qsizetype run = countMarkdownRun(backtick, offset, characters);
            if (!state.inlineCodeTicks) {
                state.inlineCodeTicks = run;
                consume(run);
                continue;
            }
            // A span closes on a run as long as the one that opened it: after two opening
            // backticks, a lone one inside is plain text.
            if (run == *state.inlineCodeTicks) {
                state.inlineCodeTicks.reset();
                consume(run);
                record();
                continue;
            }
            ordinary = true;
        } else if (state.inlineCodeTicks) {
            ordinary = true;
        } else if (state.insideHtmlTag) {
            if (c == QLatin1String(">")) {
                state.insideHtmlTag = false;
                consume(1);
                record();
                continue;
            }
            ordinary = true;
        }

        if (!ordinary) {
            // Needs a letter, slash or exclamation mark next, so the sign in "a < b" does not hold
            // the boundary back.
            if (c == QLatin1String("<") && next
                && (unicode::isLetter(*next) || *next == QLatin1String("/") || *next == QLatin1String("!"))) {
                state.insideHtmlTag = true;
                consume(1);
                continue;
            }
            // Double marks must be tested before single ones. Read one at a time, two opening
            // stars would make the star count even and pass as closed.
            if (next
                && ((c == QLatin1String("*") && *next == QLatin1String("*"))
                    || (c == QLatin1String("_") && *next == QLatin1String("_")))) {
                ++state.boldCount;
                consume(2);
                if (state.boldCount % 2 == 0)
                    record();
                continue;
            }
            if (next && c == QLatin1String("~") && *next == QLatin1String("~")) {
                ++state.strikeCount;
                consume(2);
                if (state.strikeCount % 2 == 0)
                    record();
                continue;
            }
            if (c == QLatin1String("*") || c == QLatin1String("_")) {
                const QString* previous = offset > 0 ? &characters[offset - 1] : nullptr;
                // The underscore in "snake_case" and the star in "2*3" are not emphasis, nor is a
                // star that begins a list item. At the end of the text there is no next character,
                // so the mark counts as open; the next scan may read it differently.
                const bool intraword
                    = previous && next && isLetterOrNumberCharacter(*previous) && isLetterOrNumberCharacter(*next);
                const bool bullet = c == QLatin1String("*") && atLineStart && next && *next == QLatin1String(" ");
                if (!intraword && !bullet) {
                    ++(c == QLatin1String("*") ? state.starCount : state.underscoreCount);
                    consume(1);
                    record();
                    continue;
                }
            }
            if (c == QLatin1String("[")) {
                ++state.bracketDepth;
                state.awaitingLinkDestination = false;
                state.justClosedBracket = false;
                consume(1);
                continue;
            }
            if (c == QLatin1String("]")) {
                if (state.bracketDepth > 0) {
                    --state.bracketDepth;
                    // Just the outermost closing bracket can be followed by an address, so nested
                    // pairs leave the flags alone.
                    if (state.bracketDepth == 0) {
                        state.awaitingLinkDestination = true;
                        state.justClosedBracket = true;
                    }
                }
                consume(1);
                continue;
            }
            // The first character after the bracket that is not whitespace decides. In "[x](u)"
            // the bracket closes at offset 3, the parenthesis opens the address, and the boundary
            // 6 is recorded once the depth is back at 0.
            if (state.justClosedBracket && !unicode::isWhitespace(c)) {
                state.awaitingLinkDestination = false;
                state.justClosedBracket = false;
                if (c == QLatin1String("(")) {
                    state.parenDepth = 1;
                    consume(1);
                    continue;
                }
            }
            if (state.parenDepth > 0) {
                if (c == QLatin1String("("))
                    ++state.parenDepth;
                else if (c == QLatin1String(")"))
                    --state.parenDepth;
                consume(1);
                if (state.parenDepth == 0)
                    record();
                continue;
            }
        }

        // The line-break step.
        if (unicode::isLineBreak(c)) {
            // Two breaks in a row are taken together, so a blank line goes with the paragraph
            // before it: "a", two breaks and "b" give 3.
            offset += next && unicode::isLineBreak(*next) ? 2 : 1;
            if (state.isBalanced()) {
                lastSafe = std::max(lastSafe, offset);
                // Stops at the first balanced break beyond start, so one call does not go past
                // that line. Breaks inside the part that is already stable are passed over.
                if (offset > start)
                    return offset;
            }
            // Cleared after the balance test: a line that ends right after a closing bracket gives
            // no boundary, but it does not hold back the next line.
            state.awaitingLinkDestination = false;
            state.justClosedBracket = false;
            atLineStart = true;
            continue;
        }
        consume(1);
    }
    return lastSafe;
}

// The code units of the first `characters` characters.
qsizetype codeUnitsOf(const QStringList& characters, qsizetype count)
{
    // A letter followed by a separate combining accent is one character but two code units, so the
    // character count cannot be used to cut the string.
    qsizetype units = 0;
    for (qsizetype index = 0; index < count && index < characters.size(); ++index)
        units += characters[index].size();
    return units;
}

} // namespace

qsizetype StreamingMarkdownRenderer::findStableBoundary(const QString& text, qsizetype start)
{
    if (text.isEmpty())
        return start;
    return stableBoundaryOf(unicode::graphemes(text), start);
}

void StreamingMarkdownRenderer::update(const QString& text, bool isFinal)
{
    // Comes before the comparison with the last text, because the final update often brings the
    // same text and must still move the tail into the stable part. With no tail left, no spacing
    // is needed.
    if (isFinal) {
        stableMarkdown = text;
        unstableTail.clear();
        stableLength = unicode::graphemes(text).size();
        lastText = text;
        needsParagraphSpacing = false;
        return;
    }
    if (text == lastText)
        return;
    // The text was replaced rather than extended, so the old boundary means nothing and the scan
    // starts again from 0.
    if (!stableMarkdown.isEmpty() && !text.startsWith(stableMarkdown)) {
        stableMarkdown.clear();
        stableLength = 0;
        needsParagraphSpacing = false;
    }
    lastText = text;
    const QStringList characters = unicode::graphemes(text);
    const qsizetype boundary = text.isEmpty() ? stableLength : stableBoundaryOf(characters, stableLength);
    // When the boundary stays, the stable part and the spacing flag stay too, and the new text
    // just lengthens the tail.
    if (boundary > stableLength) {
        stableLength = boundary;
        stableMarkdown = text.left(codeUnitsOf(characters, boundary));
        // Spacing is wanted when the stable part ends with a line break, not when it ends within a
        // line, as after closing bold.
        needsParagraphSpacing
            = boundary > 0 && boundary <= characters.size() && unicode::isLineBreak(characters[boundary - 1]);
    }
    // The stable part is a prefix of the text in code units (checked above), so the two always make the text,
    // also where a combining mark arrives right after the boundary.
    unstableTail = text.mid(stableMarkdown.size());
}

} // namespace orvix
