#pragma once

#include <QString>

namespace orvix {

// What a recognised text's own words say of its language, from the short words each language uses all the time and
// the others do not (articles, pronouns, conjunctions, prepositions: "the", "and"; "los", "pero"; "les", "avec";
// "gli", "della"; "não", "você"; "und", "nicht"), for the languages a dictation is most often mistaken between:
// English, Spanish, French, Italian, Portuguese and German. A few words only, so a sentence of a handful of words
// may say nothing; a word two of them share ("la", "de", "que", "il") counts for neither.

// The language most of the text's marked words belong to, when at least three do and no other language has more
// than half as many; empty otherwise, and for a language outside the six.
QString whisperTextLanguage(const QString& text);

// Whether a sentence of the text mixes languages: two marked words of `written` (the language it was decoded
// in) beside two of another, or, decoded as English, two English words beside two with letters English does not
// write ("mañana", "reunión"). The decoder writes speech it was told to read in the wrong language so: a Spanish
// opening, then English words. A name or a borrowed word alone ("café", "Les Misérables") does not count.
bool whisperTextMixesLanguages(const QString& text, const QString& written);

} // namespace orvix
