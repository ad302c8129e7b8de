#include "writing/TextReplacement.h"

#include "IcuRegex.h"
#include "UnicodeText.h"

#include <QtDebug>

#include <memory>
#include <optional>

namespace orvix {

namespace {

// Every ASCII character that is neither a letter, a digit nor white space
// gets a backslash: in the pattern language a backslash before such a
// character always means the character itself, and letters and digits are
// left alone because a backslash would give them a meaning.
QString escapedPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 && !c.isLetterOrNumber() && !c.isSpace())
            escaped.append(u'\\');
        escaped.append(c);
    }
    return escaped;
}

// Whether the character is a word character in the sense of the pattern
// language's word boundary.
bool isWordCharacter(QStringView character)
{
    static const std::optional<IcuRegex> word = IcuRegex::compile(QStringLiteral("\\A\\w\\z"));
    return word && word->firstMatch(character.toString());
}

QStringView firstCodePoint(QStringView text)
{
    return text.left(text.size() > 1 && text.front().isHighSurrogate() ? 2 : 1);
}

QStringView lastCodePoint(QStringView text)
{
    return text.right(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
}

} // namespace

std::shared_ptr<TextReplacement> TextReplacement::make(
    const QString& sourceText, const QString& targetText, bool isEnabled, qint64 displayOrder)
{
    auto r = std::make_shared<TextReplacement>();
    r->setSourceText(unicode::trimmed(sourceText));
    r->setTargetText(unicode::trimmed(targetText));
    r->setIsEnabled(isEnabled);
    r->setDisplayOrder(displayOrder);
    r->setCreatedAt(QDateTime::currentDateTimeUtc());
    r->setModifiedAt(QDateTime::currentDateTimeUtc());
    return r;
}

QString TextReplacement::normalizedSourceText() const
{
    return unicode::trimmed(unicode::lowercased(sourceText()));
}

QString TextReplacement::displaySummary() const
{
    return sourceText() + QStringLiteral(" \u2192 ") + targetText();
}

bool TextReplacement::isValid() const
{
    const QString source = sourceText();
    const QString target = targetText();
    return !unicode::trimmed(source).isEmpty() && !unicode::trimmed(target).isEmpty() && source != target;
}

void TextReplacement::updateTexts(const QString& sourceText, const QString& targetText)
{
    setSourceText(unicode::trimmed(sourceText));
    setTargetText(unicode::trimmed(targetText));
    markAsModified();
}

void TextReplacement::toggleEnabled()
{
    setIsEnabled(!isEnabled());
    markAsModified();
}

QString TextReplacement::applyReplacement(const QString& text) const
{
    if (!isEnabled() || !isValid())
        return text;
    const QString source = sourceText();
    const QString target = targetText();

    // A word boundary is asserted only on a side where the source has a word
    // character: a boundary after a final "!" would demand a word character
    // next, so "wow!" could never match at the end of a text or before a space.
    QString pattern = escapedPattern(source);
    if (isWordCharacter(firstCodePoint(source)))
        pattern.prepend(QStringLiteral("\\b"));
    if (isWordCharacter(lastCodePoint(source)))
        pattern.append(QStringLiteral("\\b"));

    const std::optional<IcuRegex> regex = IcuRegex::compile(pattern, true);
    if (!regex) {
        qCritical("Failed to apply text replacement: its pattern does not compile");
        return text;
    }
    const QList<IcuRegex::Match> matches = regex->matches(text);

    // Last to first, so the earlier spans keep their positions.
    QString result = text;
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QString matched = text.mid(it->start, it->end - it->start);
        result.replace(it->start, it->end - it->start, preserveCase(matched, target));
    }
    return result;
}

QString TextReplacement::preserveCase(const QString& original, const QString& replacement)
{
    if (original.isEmpty() || replacement.isEmpty())
        return replacement;
    if (original == unicode::uppercased(original))
        return unicode::uppercased(replacement);
    if (original == unicode::lowercased(original))
        return unicode::lowercased(replacement);
    const QStringList characters = unicode::graphemes(original);
    bool capitalised = unicode::isUppercase(characters.first());
    for (qsizetype i = 1; capitalised && i < characters.size(); ++i)
        capitalised = unicode::isLowercase(characters[i]);
    if (capitalised) {
        const QStringList replaced = unicode::graphemes(replacement);
        return unicode::uppercased(replaced.first()) + unicode::lowercased(replacement.mid(replaced.first().size()));
    }
    return replacement;
}

bool TextReplacement::operator<(const TextReplacement& other) const
{
    if (displayOrder() != other.displayOrder())
        return displayOrder() < other.displayOrder();
    return unicode::localizedCaseInsensitiveCompare(sourceText(), other.sourceText()) < 0;
}

ORVIX_DEFINE_MODEL(TextReplacement)

} // namespace orvix
