/*
 * Answers questions about characters and compares text through ICU, on Qt strings whose UTF-16
 * units are handed over without conversion. Segmentation yields clusters, and the property tests
 * mostly judge a cluster by its first code point, so a letter followed by combining marks still
 * counts as a letter. Case mapping and folding write into oversized buffers that are then cut to
 * the length ICU reports. Where ICU reports a failure, these functions fall back to a simpler
 * result instead of raising an error.
 */
#include "UnicodeText.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <QLocale>

#include <algorithm>
#include <memory>

namespace orvix::unicode {

namespace {

// The result need not end in a null, since a view can stop mid-string; callers pass the length
// along with it.
const UChar* utf16(QStringView text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

QString mapCase(QStringView text, CaseMapping mapping)
{
    if (text.isEmpty())
        return {};
    // Full mappings can lengthen text, up to three units for one: "ß" becomes "SS". The buffer is
    // sized for that, so one call is enough.
    QString result(text.size() * 3 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = mapping(reinterpret_cast<UChar*>(result.data()), int32_t(result.size()), utf16(text),
        int32_t(text.size()), "", &status);
    // On failure the text comes back unmapped.
    if (U_FAILURE(status))
        return text.toString();
    result.truncate(length);
    return result;
}

} // namespace

QStringList graphemes(const QString& text)
{
    QStringList result;
    if (text.isEmpty())
        return result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(UBRK_CHARACTER, "", utf16(text), int32_t(text.size()), &status), &ubrk_close);
    // Without an iterator each UTF-16 unit stands as its own character, which splits surrogate
    // pairs.
    if (U_FAILURE(status)) {
        for (QChar c : text)
            result.append(QString(c));
        return result;
    }
    int32_t start = ubrk_first(it.get());
    for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE; start = end, end = ubrk_next(it.get()))
        result.append(text.mid(start, end - start));
    return result;
}

QList<qsizetype> graphemeBoundaries(QStringView text)
{
    QList<qsizetype> result;
    if (text.isEmpty())
        return result;
    // Below U+0300 (where the combining marks begin) no code point extends, prepends or joins another: every
    // code unit is a cluster of its own but for CR LF. Most dictated text needs no break iterator.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; })) {
        // For "a\r\nb" this gives 0, 1, 3, 4: the line feed starts no cluster, and the last entry
        // is the length.
        result.reserve(text.size() + 1);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i > 0 && text[i] == u'\n' && text[i - 1] == u'\r')
                continue;
            result.append(i);
        }
        result.append(text.size());
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
        ubrk_open(UBRK_CHARACTER, "", utf16(text), int32_t(text.size()), &status), &ubrk_close);
    if (U_FAILURE(status)) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            result.append(i);
        return result;
    }
    // The iterator reports 0 first and the text's length last, so the closing entry needs no
    // separate append.
    for (int32_t at = ubrk_first(it.get()); at != UBRK_DONE; at = ubrk_next(it.get()))
        result.append(at);
    return result;
}

char32_t firstCodePoint(QStringView character)
{
    if (character.isEmpty())
        return 0;
    UChar32 c;
    int32_t i = 0;
    // Joins a surrogate pair into one code point; an unpaired surrogate is returned as it is.
    U16_NEXT(utf16(character), i, int32_t(character.size()), c);
    return char32_t(c);
}

bool isWhitespace(QStringView character)
{
    // The emptiness test comes first because firstCodePoint gives 0 for empty text, the same as
    // for a real U+0000.
    return !character.isEmpty() && u_isUWhiteSpace(UChar32(firstCodePoint(character)));
}

bool isLineBreak(QStringView character)
{
    const char32_t c = firstCodePoint(character);
    return !character.isEmpty() && ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029);
}

bool isWhitespaceOrLineBreak(QStringView character)
{
    return isWhitespace(character) || isLineBreak(character);
}

bool isLetter(QStringView character)
{
    return !character.isEmpty() && u_hasBinaryProperty(UChar32(firstCodePoint(character)), UCHAR_ALPHABETIC);
}

bool isPunctuation(QStringView character)
{
    return !character.isEmpty() && (U_GET_GC_MASK(UChar32(firstCodePoint(character))) & U_GC_P_MASK) != 0;
}

bool isSymbol(QStringView character)
{
    return !character.isEmpty() && (U_GET_GC_MASK(UChar32(firstCodePoint(character))) & U_GC_S_MASK) != 0;
}

bool isNumber(QStringView character)
{
    // Wider than the decimal digits: "½" and the Roman numeral "Ⅷ" count too.
    return !character.isEmpty()
        && u_getIntPropertyValue(UChar32(firstCodePoint(character)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace {
bool isSingleCodePoint(QStringView character)
{
    return character.size() == 1 || (character.size() == 2 && character[0].isHighSurrogate());
}
// False for characters that neither mapping changes, such as "5", which would otherwise pass as
// both lowercase and uppercase.
bool isCased(QStringView character)
{
    return uppercased(character) != character || lowercased(character) != character;
}
} // namespace

bool isLowercase(QStringView character)
{
    if (character.isEmpty())
        return false;
    // The property covers letters without a case mapping, such as "ª". Clusters of several code
    // points, such as "e" with a combining accent, are judged by the mappings below.
    if (isSingleCodePoint(character) && u_hasBinaryProperty(UChar32(firstCodePoint(character)), UCHAR_LOWERCASE))
        return true;
    return lowercased(character) == character && isCased(character);
}

bool isUppercase(QStringView character)
{
    if (character.isEmpty())
        return false;
    if (isSingleCodePoint(character) && u_hasBinaryProperty(UChar32(firstCodePoint(character)), UCHAR_UPPERCASE))
        return true;
    return uppercased(character) == character && isCased(character);
}

QString uppercased(QStringView text)
{
    return mapCase(text, &u_strToUpper);
}

QString lowercased(QStringView text)
{
    return mapCase(text, &u_strToLower);
}

QString folded(QStringView text)
{
    // Decomposing first separates accents from their letters so that the loop can drop them: "É"
    // becomes "E" plus U+0301, then "E", and finally "e".
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size();) {
        UChar32 c;
        int32_t next = int32_t(i);
        U16_NEXT(utf16(decomposed), next, int32_t(decomposed.size()), c);
        // Only non-spacing marks go; spacing marks stay in the key. Copying whole code points
        // keeps surrogate pairs together.
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(QStringView(decomposed).mid(i, next - i));
        i = next;
    }
    // Text made of nothing but such marks gives an empty key, so callers must be ready for one.
    if (stripped.isEmpty())
        return stripped;
    QString result(stripped.size() * 3 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(reinterpret_cast<UChar*>(result.data()), int32_t(result.size()),
        utf16(stripped), int32_t(stripped.size()), U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return stripped.toLower();
    result.truncate(length);
    return result;
}

QString trimmed(const QString& text)
{
    qsizetype start = 0, end = text.size();
    // Testing single UTF-16 units is enough, as no white space or line break lies outside the
    // Basic Multilingual Plane.
    auto isSpace = [](QChar c) { return isWhitespaceOrLineBreak(QStringView(&c, 1)); };
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

int localizedCaseInsensitiveCompare(QStringView a, QStringView b)
{
    // One collator per thread and locale; opening one is costly and a
    // collator may not be shared between threads.
    struct Cached {
        QString locale;
        std::unique_ptr<UCollator, decltype(&ucol_close)> collator{nullptr, &ucol_close};
    };
    thread_local Cached cached;
    const QString locale = QLocale().name();
    // A changed default locale replaces this thread's collator at the next comparison.
    if (!cached.collator || cached.locale != locale) {
        UErrorCode status = U_ZERO_ERROR;
        cached.collator.reset(ucol_open(locale.toUtf8().constData(), &status));
        if (U_FAILURE(status) || !cached.collator) {
            // Leaving the cache empty makes the next call try again. Meanwhile the lowercased
            // texts are compared by code unit, so the order may differ from the collator's.
            cached.collator.reset();
            return lowercased(a).compare(lowercased(b));
        }
        // Secondary strength: base letters and accents count, case does not.
        ucol_setStrength(cached.collator.get(), UCOL_SECONDARY);
        cached.locale = locale;
    }
    switch (ucol_strcoll(cached.collator.get(), utf16(a), int32_t(a.size()), utf16(b), int32_t(b.size()))) {
    case UCOL_LESS:
        return -1;
    case UCOL_GREATER:
        return 1;
    default:
        return 0;
    }
}

} // namespace orvix::unicode
