#pragma once

#include "routing/RewriteCheck.h"
#include "tools/ToolVocabulary.h"

#include <QString>
#include <QStringList>

#include <optional>

// A tool's run on the on-device language model, framed for a small instruct model: the tool's instruction and the
// writing assistant's rules are the system turn, the text (with what surrounds it, marked as reference) is the
// user's message. Given both in one message, wrapped in tags, the small model read neither as instructions: it
// answered as a chatbot, wrote the tags back, or returned the text unchanged.

namespace orvix::ondevicewriting {

// What the model is told to do for `toolInstruction` (compared trimmed): a built-in tool's prompt, written for
// large hosted models, has a short imperative form of its own; any other instruction, a user's own tool's, is
// followed as the user wrote it.
QString instructions(const QString& toolInstruction);

// The session's instructions: instructions() and the rules every writing tool keeps.
QString systemTurn(const QString& toolInstruction);

// The user's message: what surrounds the text, as reference that is neither rewritten nor repeated (the
// selection itself when it is the text is not given twice), then the text.
QString userMessage(const ToolRunParts& parts);

// The tests a reply to the tool passes before it is a result: a tool that keeps the text's words (mends it,
// formats it as an email, expands it) keeps its content and answers nothing it asks; one that keeps its points in
// other or fewer words (a new tone, a shortening, notes) answers nothing; one that keeps only its sense
// (summarises, translates, a user's own instruction) is held to what no such transformation does: talk to the
// user, write its instructions or the text around it back, add markup.
RewriteCheck::Checks replyChecks(const QString& toolInstruction);

// The extra words of a tool whose reply is written with the text's own words alone (a guided rewrite: formatting
// an email, which only arranges what the text says under a greeting and over a closing); none for any other tool.
// Unguided, a model wrote a subject line, "[Your Name]", or an email of its own about the text.
std::optional<QStringList> guidedWords(const QString& toolInstruction);

// An email whose greeting ("Hi Tom,") or closing ("Thanks,") shares a line with its body, each on a line of its own
// with a blank line between: a guided model wrote the whole email on one line. Otherwise as it is, trimmed.
QString laidOutEmail(const QString& email);

// The reply as the tool's result: formatting an email lays it out (laidOutEmail); any other tool's as it came.
QString finishedReply(const QString& toolInstruction, const QString& reply);

// The most tokens the answer may take for a text of `textTokens`: a rewrite is about as long as its text, an
// expansion or an email a little longer; past that a small model runs on.
int replyTokenLimit(const QString& toolInstruction, int textTokens);

} // namespace orvix::ondevicewriting
