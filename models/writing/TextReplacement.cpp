#include "writing/TextReplacement.h"

#include "UnicodeText.h"

#include <unicode/uregex.h>

#include <QtDebug>

#include <memory>

namespace orvix {

namespace {

const UChar* utf16(QStringView text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

using Regex = std::unique_ptr<URegularExpression, decltype(&uregex_close)>;

Regex compile(const QString& pattern, uint32_t flags, UErrorCode& status)
{
    return Regex(uregex_open(utf16(pattern), int32_t(pattern.size()), flags, nullptr, &status), &uregex_close);
}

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
    static const QString pattern = QStringLiteral("\\w");
    UErrorCode status = U_ZERO_ERROR;
    Regex word = compile(pattern, 0, status);
    if (U_FAILURE(status))
        return false;
    uregex_setText(word.get(), utf16(character), int32_t(character.size()), &status);
    const bool matches = uregex_matches(word.get(), 0, &status);
    return U_SUCCESS(status) && matches;
}

QStringView firstCodePoint(QStringView text)
{
    return text.left(text.size() > 1 && text.front().isHighSurrogate() ? 2 : 1);
}

QStringView lastCodePoint(QStringView text)
{
    return text.right(text.size() > 1 && text.back().isLowSurrogate() ? 2 : 1);
}

QString errorDescription(UErrorCode status)
{
    return QString::fromLatin1(u_errorName(status));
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

    UErrorCode status = U_ZERO_ERROR;
    Regex regex = compile(pattern, UREGEX_CASE_INSENSITIVE, status);
    if (U_SUCCESS(status))
        uregex_setText(regex.get(), utf16(text), int32_t(text.size()), &status);
    if (U_FAILURE(status)) {
        qCritical("Failed to apply text replacement: %s", qUtf8Printable(errorDescription(status)));
        return text;
    }

    struct Span {
        int32_t start;
        int32_t end;
    };
    QList<Span> matches;
    while (uregex_findNext(regex.get(), &status) && U_SUCCESS(status)) {
        const int32_t start = uregex_start(regex.get(), 0, &status);
        const int32_t end = uregex_end(regex.get(), 0, &status);
        if (U_FAILURE(status))
            break;
        matches.append({start, end});
    }
    if (U_FAILURE(status)) {
        qCritical("Failed to apply text replacement: %s", qUtf8Printable(errorDescription(status)));
        return text;
    }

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
