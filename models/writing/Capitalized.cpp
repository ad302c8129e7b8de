/*
 * Copies the text code point by code point, with one flag remembering whether the next
 * non-separator begins a word.
 */
#include "writing/Capitalized.h"

namespace orvix {

QString capitalizedWords(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool atWordStart = true;
    qsizetype i = 0;
    while (i < text.size()) {
        // One code point at a time, so letters outside the basic plane change case too.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QStringView character = text.mid(i, length);
        const bool isSeparator = character.size() == 1
            && (character[0] == QLatin1Char(' ') || character[0] == QLatin1Char('\t')
                || character[0] == QLatin1Char('\n') || character[0] == QLatin1Char('\r'));
        if (isSeparator) {
            result += character;
            atWordStart = true;
        } else {
            // Any non-separator uses up the word start, so "3D" becomes "3d". The conversion works
            // on strings because upper-casing can lengthen the text: "ß" gives "SS".
            result += atWordStart ? character.toString().toUpper() : character.toString().toLower();
            atWordStart = false;
        }
        i += length;
    }
    return result;
}

} // namespace orvix
