#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The instructions the on-device language model is given for a mode's or tool's prompt. A built-in prompt written
// for large hosted models ("Format this text as a professional email with appropriate greeting, body, and
// closing") leaves a small model to fill the gaps: it wrote whole letters with "[Recipient]" and "[Your Name]",
// turned the dictated "Hi" into "Dear High" and added sentences nobody said. Such prompts get rules spelled out
// for the model that runs here; every other prompt, a user's own included, is followed as written.

namespace orvix::ondevicemode {

// The text the on-device model follows for `toolPrompt` (compared trimmed): a built-in prompt's on-device form,
// else `toolPrompt` unchanged.
QString instructions(const QString& toolPrompt);

// The most tokens an answer to `instructions` (an on-device form, as `instructions()` gives it) may take for an
// input of `inputTokens`; none when its answer's length is not tied to its input. A rewrite of the input is about
// as long as the input: past this it runs on (a letter around the dictation, a loop), and the model's own limit,
// made for the longest answers, would let it run on for half a minute.
std::optional<int> replyTokenLimit(const QString& instructions, int inputTokens);

// A small model's answer to the Email mode's instructions without what it adds by habit and the speaker never
// said: an opening line that presents the answer ("Here's the email:"), a subject line, placeholders in square
// brackets with the greeting or closing lines that only held them ("Dear [Name],", "Best regards," over "[Your
// Name]"), a closing and signature of words the speaker never said after the last line that holds what was said
// ("Best,", then the application's name), and sentences of its instructions written back. `sessionInstructions` are all
// the session was given, `input` the dictated text. A Notes mode answer gets listedEnumerations(); any other answer
// is returned unchanged.
QString cleanedAnswer(const QString& sessionInstructions, const QString& input, const QString& answer);
// A Notes mode answer's enumerations as lists: a line whose lead ends with a colon followed by a sentence of three
// or more things joined by commas and a conjunction before the last ("Groceries: apples, rye bread, and dish
// soap."), each of at most eight words, becomes the lead and one "- " item per thing, the conjunction dropped and
// every other word kept; what follows that sentence goes on the next line. A statement that lists three or more
// things after the words that lead to them, with no colon ("Pour la réunion il faut réserver la salle, imprimer le
// budget et inviter Marc."), is listed the same way where its items show where the first begins: the items after
// the first open with one kind of word (a determiner or number, a Romance infinitive), or with verbs after the
// lead's "to" or modal ("I have to call the bank, email…"). Parts that are clauses of their own ("the office was
// closed, and I waited") or events in a row ("I called, left a message, and waited") stay a sentence. A small
// model wrote such sentences where it was told to list. cleanedAnswer() gives the Notes mode's answers this.
QString listedEnumerations(const QString& answer);
// Whether cleanedAnswer() may change an answer to `sessionInstructions`: such an answer is shown once whole, since
// what the cleaning removes (a presenting line, a closing nobody said) is known only at its end.
bool cleansAnswer(const QString& sessionInstructions);

// The words a guided rewrite to `instructions` (an on-device form, as `instructions()` gives it) may write besides
// the dictation's: the Email mode's greetings and closings, and for every rewrite a few words that join sentences.
// None when the instructions ask for more than a rewrite of what was said (a translation, an improved prompt, a
// meeting's notes, a summary, an expansion), whose answers need words nobody said.
std::optional<QStringList> rewriteWords(const QString& instructions);

// A dictation without its filler sounds ("um", "uh", "er", "hmm", and the French and Spanish "euh", "eh") and the
// commas around them, which a small model rewriting it copied, or, held to the dictation's words, replaced with the
// nearest word it may write ("us").
QString withoutFillerSounds(const QString& text);

// A prompt envelope whose instructions are a built-in prompt, with its on-device form in their place; any other
// prompt unchanged.
QString withOnDeviceInstructions(const QString& prompt);

} // namespace orvix::ondevicemode
