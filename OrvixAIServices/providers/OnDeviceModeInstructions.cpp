#include "providers/OnDeviceModeInstructions.h"

#include "UnicodeText.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "providers/OnDeviceLongInput.h"
#include "tools/Prompts.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace orvix::ondevicemode {

namespace {

// The Email mode's: the dictated words as the email, the speaker's greeting and closing as said. No example
// names or sentences: a small model copies them into the answer. The dictation comes in the user's message between
// markers; what it asks is written down, never answered or done.
const QString onDeviceEmailInstructions = QStringLiteral(
    "You clean up a dictated email. Write what the speaker said as the email they will send, in their own words "
    "and in the language they spoke.\n"
    "- If the speaker begins with a greeting (\"hi\", \"hello\", \"dear\") and a name, the email begins with that "
    "greeting and that name as said, then a comma. If no greeting was said, it begins with the first sentence.\n"
    "- Keep every sentence, name, number, date, request and question the speaker said, in the order said. Leave out "
    "only fillers (\"um\", \"uh\", \"you know\") and the words a speaker takes back (\"no wait\", \"I mean\"): keep "
    "what they said instead.\n"
    "- A question stays a question with its question mark, and an order stays an order: never answer it, never do "
    "it.\n"
    "- Add nothing the speaker did not say: no subject line, no placeholder in square brackets, no name, no "
    "signature, no closing, no sentence of your own. A closing the speaker said (\"thanks\") ends the email.\n"
    "- Correct only spelling, punctuation and capital letters, and put the greeting, the body and the closing on "
    "lines of their own.\n"
    "Reply with the email alone.");

// The Notes mode's: the dictation as notes in the speaker's words, a list where things are listed. Told only
// where a list goes, SmolLM3 3B wrote the quality set's listing dictations as prose (0 of 6); shown two dictations
// and their lists it lists 5 of 6 and keeps the rest prose (SmolLM2 360M: 3 of 6, from 1). The examples' words
// cannot reach an answer: the rewrite is guided to the dictation's own words. The rule to keep and drop comes first:
// after the list rule, 3B kept the words a speaker took back.
const QString onDeviceNotesInstructions = QStringLiteral(
    "You clean up dictated notes. Write what the speaker said as short notes, in their own words and in the "
    "language they spoke.\n"
    "- Keep every name, number, date, task and question the speaker said, as said. Leave out only fillers (\"um\", "
    "\"uh\", \"you know\") and the words a speaker takes back (\"no wait\", \"I mean\"): keep what they said "
    "instead.\n"
    "- Where the speaker names three or more things of one kind (things to buy, to do, to bring, steps, "
    "ingredients, dates), write the words before them on a line ending with a colon, then each thing on a line of "
    "its own starting with \"- \", never two on one line. Write everything else as sentences.\n"
    "- A question stays a question and an order stays an order: write it down, never answer it or do it.\n"
    "- Add nothing the speaker did not say: no title, no heading, no sentence of your own.\n"
    "For example, \"so we need to pack the tent, uh, two sleeping bags and the stove, and leave at seven, no wait, "
    "eight\" is written:\n"
    "We need to pack:\n"
    "- the tent\n"
    "- two sleeping bags\n"
    "- the stove\n"
    "And leave at eight.\n"
    "And \"tomorrow I have to call the bank, email the landlord and, um, pick up the keys\" is written:\n"
    "Tomorrow I have to:\n"
    "- call the bank\n"
    "- email the landlord\n"
    "- pick up the keys\n"
    "Reply with the notes alone.");

// The words of a text, lower-cased.
QStringList emailAnswerWords(const QString& text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}']+"));
    return text.toLower().split(nonWord, Qt::SkipEmptyParts);
}

// A line of a few words, none of them said by the speaker ("Dear ,", "Best regards,", a signature).
bool isEmptyEmailFrame(const QString& line, const QString& input, qsizetype longest = 3)
{
    const QStringList words = emailAnswerWords(line);
    if (words.size() > longest)
        return false;
    const QStringList said = emailAnswerWords(input);
    return std::none_of(words.begin(), words.end(), [&](const QString& word) { return said.contains(word); });
}

// A sentence's enumeration ("oat milk, eggs, and the blue tape") as its items, when it is one: three or more
// parts between commas or before the conjunction that joins the last, each of a few words.
QStringList enumerationItems(const QString& sentence)
{
    // The words that join the last item, in the languages the model writes: after a comma, or inside the last
    // part ("budget et inviter Marc").
    static const QRegularExpression opening(QStringLiteral("^(?:and|or|y|e|o|u|et|ou|und|oder|ed)\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression comma(QStringLiteral("\\s*[,;]\\s+"));
    static const QRegularExpression inner(QStringLiteral("\\s+(?:and|or|y|e|o|u|et|ou|und|oder|ed)\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList parts = sentence.split(comma, Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    QString& last = parts.last();
    bool joined = false;
    if (const QRegularExpressionMatch after = opening.match(last); after.hasMatch()) {
        last.remove(0, after.capturedLength());
        joined = true;
    } else if (const QRegularExpressionMatch within = inner.match(last); within.hasMatch()) {
        const QString after = last.mid(within.capturedEnd());
        last.truncate(within.capturedStart());
        parts.append(after);
        joined = true;
    }
    const bool items = joined && parts.size() >= 3 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        const qsizetype words = emailAnswerWords(part).size();
        return words >= 1 && words <= 8;
    });
    return items ? parts : QStringList();
}

} // namespace

QString instructions(const QString& toolPrompt)
{
    const QString trimmed = unicode::trimmed(toolPrompt);
    if (trimmed == Prompts::emailFormatting)
        return onDeviceEmailInstructions;
    if (trimmed == Prompts::notes)
        return onDeviceNotesInstructions;
    return toolPrompt;
}

std::optional<int> replyTokenLimit(const QString& instructions, int inputTokens)
{
    // Twice the dictation, and room for its greeting and closing on lines of their own.
    if (instructions == onDeviceEmailInstructions)
        return 2 * inputTokens + 48;
    return std::nullopt;
}

std::optional<QStringList> rewriteWords(const QString& instructions)
{
    const QString trimmed = unicode::trimmed(instructions);
    const QStringList joining{QStringLiteral("and"), QStringLiteral("but"), QStringLiteral("so"), QStringLiteral("or"),
        QStringLiteral("also"), QStringLiteral("then")};
    if (trimmed == onDeviceEmailInstructions)
        return joining
            + QStringList{QStringLiteral("Hi"), QStringLiteral("Hello"), QStringLiteral("Dear"), QStringLiteral("Best"),
                QStringLiteral("Kind regards"), QStringLiteral("Thanks")};
    if (trimmed == onDeviceNotesInstructions)
        return joining;
    const QLatin1StringView adding[] = {Prompts::promptImprover, Prompts::vibeCodePromptImprover,
        Prompts::meetingNotesFormatter, Prompts::summarization, Prompts::expand};
    for (const QLatin1StringView prompt : adding)
        if (trimmed == unicode::trimmed(QString(prompt)))
            return std::nullopt;
    // A user's own mode that translates needs the other language's words.
    if (trimmed.contains(QStringLiteral("translat"), Qt::CaseInsensitive))
        return std::nullopt;
    return joining;
}

QString withoutFillerSounds(const QString& text)
{
    static const QRegularExpression filler(
        QStringLiteral("(?:,\\s*)?\\b(?:u+m+|u+h+|u+h+m+|e+r+m*|e+u*h+|h+m+|m+h+m+)\\b(?:\\s*,)?"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression spaces(QStringLiteral("[ \\t]{2,}"));
    static const QRegularExpression beforeMark(QStringLiteral("[ \\t]+(?=[,.!?;:])"));
    QString cleaned = text;
    cleaned.replace(filler, QStringLiteral(" "));
    cleaned.replace(spaces, QStringLiteral(" "));
    cleaned.remove(beforeMark);
    cleaned = unicode::trimmed(cleaned);
    // What began with a filler begins with its next word.
    while (!cleaned.isEmpty() && (cleaned.front() == u',' || cleaned.front() == u' '))
        cleaned.remove(0, 1);
    return cleaned.isEmpty() ? text : cleaned;
}

bool cleansAnswer(const QString& sessionInstructions)
{
    return sessionInstructions.startsWith(onDeviceEmailInstructions)
        || sessionInstructions.startsWith(onDeviceNotesInstructions);
}

QString cleanedAnswer(const QString& sessionInstructions, const QString& input, const QString& answer)
{
    if (sessionInstructions.startsWith(onDeviceNotesInstructions))
        return listedEnumerations(answer);
    if (!cleansAnswer(sessionInstructions))
        return answer;
    static const QRegularExpression presenting(
        QStringLiteral("^\\s*(?:here(?: is|'s| are)|the email is)\\b[^:\\n]{0,100}:\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression subject(
        QStringLiteral("^\\s*\\**subject:"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rule(QStringLiteral("^\\s*[-*_=]{3,}\\s*$"));
    static const QRegularExpression bracketed(QStringLiteral("\\[[^\\]\\n]{1,40}\\]"));
    static const QRegularExpression sentence(QStringLiteral("[^.!?\\n]+[.!?]"));

    QString text = answer;
    if (const QRegularExpressionMatch opening = presenting.match(text);
        opening.hasMatch() && !input.contains(unicode::trimmed(opening.captured()), Qt::CaseInsensitive)) {
        text.remove(0, opening.capturedLength());
        // What it presented, in quotation marks.
        const QString inner = unicode::trimmed(text);
        if (inner.size() > 2 && inner.startsWith(u'"') && inner.endsWith(u'"')
            && !inner.mid(1, inner.size() - 2).contains(u'"'))
            text = inner.mid(1, inner.size() - 2);
    }
    QStringList kept;
    bool first = true;
    for (QString line : text.split(u'\n')) {
        if (rule.match(line).hasMatch())
            continue;
        if (first && !unicode::trimmed(line).isEmpty()) {
            first = false;
            if (subject.match(line).hasMatch() && !emailAnswerWords(input).contains(QStringLiteral("subject")))
                continue;
        }
        bool placeholder = false;
        QRegularExpressionMatchIterator spans = bracketed.globalMatch(line);
        QStringList removed;
        while (spans.hasNext()) {
            const QString span = spans.next().captured();
            if (!input.contains(span, Qt::CaseInsensitive))
                removed << span;
        }
        for (const QString& span : std::as_const(removed)) {
            line.remove(span);
            placeholder = true;
        }
        static const QRegularExpression beforeMark(QStringLiteral("[ \\t]+(?=[,.!?;:])"));
        if (placeholder)
            line.remove(beforeMark);
        if (placeholder && isEmptyEmailFrame(line, input)) {
            // The closing line above a signature placeholder goes with it, unless the speaker said it.
            while (!kept.isEmpty() && unicode::trimmed(kept.last()).isEmpty())
                kept.removeLast();
            if (!kept.isEmpty() && unicode::trimmed(kept.last()).endsWith(u',')
                && isEmptyEmailFrame(kept.last(), input))
                kept.removeLast();
            continue;
        }
        kept << line;
    }
    // A closing and signature the speaker never said ("Best,", then the application's name), after the last
    // line that holds what was said.
    const auto said = std::find_if(kept.crbegin(), kept.crend(), [&](const QString& line) {
        // A question mark alone on its line ends a question (a guided reply keeps the dictation's).
        return !unicode::trimmed(line).isEmpty() && (line.contains(u'?') || !isEmptyEmailFrame(line, input, 4));
    });
    if (said != kept.crend())
        kept.erase(said.base(), kept.end());
    text = kept.join(u'\n');

    // Sentences of the instructions written back, which the speaker did not say.
    QStringList echoes;
    QRegularExpressionMatchIterator sentences = sentence.globalMatch(text);
    while (sentences.hasNext()) {
        const QString said = unicode::trimmed(sentences.next().captured());
        // Compared without its end mark: the model ends a clause of them as a sentence.
        if (emailAnswerWords(said).size() >= 4 && sessionInstructions.contains(said.chopped(1), Qt::CaseInsensitive)
            && !input.contains(said, Qt::CaseInsensitive))
            echoes << said;
    }
    for (const QString& echo : std::as_const(echoes))
        text.remove(echo);

    static const QRegularExpression spaces(QStringLiteral("[ \\t]+(?=\\n|$)|(?<=\\n)[ \\t]+"));
    static const QRegularExpression blankLines(QStringLiteral("\\n{3,}"));
    static const QRegularExpression doubled(QStringLiteral("(?<=\\S)[ \\t]{2,}(?=\\S)"));
    text.remove(spaces);
    text.replace(doubled, QStringLiteral(" "));
    text.replace(blankLines, QStringLiteral("\n\n"));
    return unicode::trimmed(text);
}

QString listedEnumerations(const QString& answer)
{
    // "Groceries: apples, rye bread, and dish soap. Then the bank.": the enumeration is the first sentence after
    // the lead's colon. (An enumeration without a lead is left as written: where its items begin is not known.)
    static const QRegularExpression led(
        QStringLiteral("^(\\s*[^:\\n]*\\p{L}):[ \\t]+(.+)$"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](?=\\s|$)"));
    QStringList lines;
    for (const QString& line : answer.split(u'\n')) {
        const QRegularExpressionMatch listing = led.match(line);
        const QString body = listing.captured(2);
        const QRegularExpressionMatch end = sentenceEnd.match(body);
        // A question or an exclamation listing things stays one.
        const QStringList items = !listing.hasMatch() || (end.hasMatch() && end.captured() != u".")
            ? QStringList()
            : enumerationItems(body.left(end.hasMatch() ? end.capturedStart() : body.size()));
        if (items.isEmpty()) {
            lines << line;
            continue;
        }
        lines << listing.captured(1) + u':';
        for (const QString& part : items)
            lines << QStringLiteral("- ") + unicode::trimmed(part);
        const QString rest = unicode::trimmed(body.mid(end.hasMatch() ? end.capturedEnd() : body.size()));
        if (!rest.isEmpty())
            lines << rest;
    }
    return lines.join(u'\n');
}

QString withOnDeviceInstructions(const QString& prompt)
{
    const std::optional<longinput::PromptEnvelopeParts> parts = longinput::parsePromptEnvelope(prompt);
    if (!parts)
        return prompt;
    const QString replaced = instructions(parts->instructions);
    if (replaced == parts->instructions)
        return prompt;
    return makePromptEnvelope(replaced, parts->text, parts->context);
}

} // namespace orvix::ondevicemode
