#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace orvix {

// What a recognised text's own words say of its language, from the short words each language uses all the time and
// the others do not (articles, pronouns, conjunctions, prepositions: "the", "and"; "los", "pero"; "les", "avec";
// "gli", "della"; "não", "você"; "und", "nicht"), for the languages a dictation is most often mistaken between:
// English, Spanish, French, Italian, Portuguese and German. A few words only, so a sentence of a handful of words
// may say nothing; a word two of them share ("la", "de", "que", "il") counts for neither.

// The language most of the text's marked words belong to, when at least three do and no other language has more
// than half as many; empty otherwise, and for a language outside the six.
QString whisperTextLanguage(const QString& text);

// The languages whose marked words the checks here know (English first).
QStringList whisperWordedLanguages();

// The language with the most of the text's marked words, when it has at least one and no other has as many; empty
// otherwise. A weaker sign than `whisperTextLanguage`, for a garbled reading of a few words: "Je m'aide aussi à ma vie
// de mes repos" leans to French, "Rennout 4U.U.PANKAMEC.LONAMI" to none.
QString whisperTextLeaning(const QString& text);

// Whether a sentence of the text mixes languages: two marked words of `written` (the language it was decoded
// in) beside two of another, or, decoded as English, two English words beside two with letters English does not
// write ("mañana", "reunión"). The decoder writes speech it was told to read in the wrong language so: a Spanish
// opening, then English words. A name or a borrowed word alone ("café", "Les Misérables") does not count.
bool whisperTextMixesLanguages(const QString& text, const QString& written);

// The writing system most of the text's letters are in (Latin, Cyrillic, Thai, …), with Han, kana and Hangul
// counted as one: how much of a text one of the decoder's tokens carries depends on it. A Latin word is a token
// or two, a Thai or Japanese one a token a character or less. QChar::Script_Unknown for a text with no letters.
QChar::Script whisperTextScript(const QString& text);

} // namespace orvix
