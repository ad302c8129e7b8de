#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How a dictation's recognised text is written beyond what the recogniser gives: the compounds the user's
// Vocabulary names in one word, and English digits as the recogniser writes them elsewhere.
namespace orvix::recognisedtext {

// Words said apart that make one of the Vocabulary's one-word entries ("file name" or "file-name" for
// "filename"), in any language, written as the entry is, its first letter in capitals where the words' was.
// Two or three words at most, and only where nothing but a space or a hyphen is between them. Entries of
// several words, and words the Vocabulary does not name, are left as they are.
QString joinVocabularyCompounds(const QString& text, const QStringList& vocabulary);

// English digits said one by one, written as the recogniser writes most of them: as digits where they name a key
// or a code ("Press one to confirm or two to cancel" as "Press 1 … or 2 …", "dial zero", "four two seven" as
// "427"), in words where a single one is part of a sentence ("one of them", "no one", "two people"). "zero" follows
// the same rule as the others: the recogniser's lone "0" in a sentence ("there were 0 errors") is written "zero",
// as "one" and "two" are there; beside a unit, a sign or other digits ("0 degrees", "0%", "0.5") it stays.
QString writtenSpokenDigits(const QString& text);

// Both, for a recognition's text: the compounds in any language, the digits only where the text is English
// (`language` "en", "en-GB"…); a text of no known language keeps its digits as they were.
QString formattedRecognisedText(
    const QString& text, const QStringList& vocabulary, const std::optional<QString>& language);

} // namespace orvix::recognisedtext
