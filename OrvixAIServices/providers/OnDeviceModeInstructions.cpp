#include "providers/OnDeviceModeInstructions.h"

#include "UnicodeText.h"
#include "languagemodels/LLMPromptEnvelope.h"
#include "providers/OnDeviceLongInput.h"
#include "tools/Prompts.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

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
    "For example, \"so for the trip we need to pack the tent, uh, two sleeping bags and the stove, and leave at "
    "seven, no wait, eight\" is written:\n"
    "For the trip we need to pack:\n"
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

// The kind of word the items of an enumeration begin with, which its items share: a determiner or a number ("the
// tent", "two sleeping bags", "la reserva", "den Raum"), or an infinitive of the Romance languages ("réserver",
// "imprimer", "llamar").
enum class ItemOpening { other, determiner, infinitive };

ItemOpening itemOpening(const QString& word)
{
    // Articles, possessives, quantities and small numbers of English, French, Spanish, Italian, Portuguese
    // and German.
    static const QStringList determiners = QStringLiteral(
        "the a an some my our your his her their one two three four five six seven eight nine ten half several both "
        "all le la les un une des du mon ma mes ton ta tes son sa ses notre nos votre vos leur leurs deux trois "
        "quatre cinq el los las unos unas mi mis tu tus su sus nuestro nuestra nuestros nuestras dos tres cuatro "
        "cinco il lo gli i uno mio mia miei mie due o os as um uma uns umas meu minha meus minhas seu sua nosso "
        "nossa dois duas três der die das den dem des ein eine einen einem einer eines mein meine meinen unser "
        "unsere zwei drei vier")
                                               .split(u' ');
    // English words of an infinitive's ending that open no item of things to do.
    static const QStringList notVerbs = QStringLiteral(
        "after never ever over under later other either neither rather whether here there where more before were "
        "sure however together further for")
                                            .split(u' ');
    static const QRegularExpression infinitive(
        QStringLiteral("^\\p{Ll}{2,}(?:er|ir|re|ar|or)$"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression number(QStringLiteral("^\\d"));
    // The English pronoun, not the Italian article.
    if (word == u"I")
        return ItemOpening::other;
    const QString lower = word.toLower();
    const QString elided = lower.section(u'\'', 0, 0);
    if (determiners.contains(lower) || number.match(lower).hasMatch()
        || (elided != lower && QStringList{"l", "un", "dell", "dall", "nell", "sull", "all"}.contains(elided)))
        return ItemOpening::determiner;
    if (infinitive.match(word).hasMatch() && !notVerbs.contains(lower))
        return ItemOpening::infinitive;
    return ItemOpening::other;
}

// A sentence's parts between commas, the last one's joining conjunction dropped ("budget et inviter Marc" split
// in two when no comma stands before it); none unless a conjunction joins the last part.
QStringList enumerationParts(const QString& sentence)
{
    // The words that join the last item, in the languages the model writes: after a comma, or inside the last
    // part ("budget et inviter Marc").
    static const QRegularExpression leading(QStringLiteral("^(?:and|or|y|e|o|u|et|ou|und|oder|ed)\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression comma(QStringLiteral("\\s*[,;]\\s+"));
    static const QRegularExpression inner(QStringLiteral("\\s+(?:and|or|y|e|o|u|et|ou|und|oder|ed)\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QStringList parts = sentence.split(comma, Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {};
    QString& last = parts.last();
    if (const QRegularExpressionMatch joined = leading.match(last); joined.hasMatch()) {
        last.remove(0, joined.capturedLength());
    } else {
        // Of the words that may join ("o" is also an article), the one whose next item opens as this part does
        // ("reservar o hotel e ligar"); else the first.
        QRegularExpressionMatch joining;
        const ItemOpening kind = itemOpening(unicode::trimmed(last).section(u' ', 0, 0));
        for (QRegularExpressionMatchIterator within = inner.globalMatch(last); within.hasNext();) {
            const QRegularExpressionMatch candidate = within.next();
            if (!joining.hasMatch())
                joining = candidate;
            if (itemOpening(last.mid(candidate.capturedEnd()).section(u' ', 0, 0)) == kind) {
                joining = candidate;
                break;
            }
        }
        if (!joining.hasMatch())
            return {};
        const QString after = last.mid(joining.capturedEnd());
        last.truncate(joining.capturedStart());
        parts.append(after);
    }
    return parts;
}

// Whether each part is an item of a few words.
bool shortItems(const QStringList& parts)
{
    return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
        const qsizetype words = emailAnswerWords(part).size();
        return words >= 1 && words <= 8;
    });
}

// A sentence's enumeration ("oat milk, eggs, and the blue tape") as its items, when it is one: three or more
// parts between commas or before the conjunction that joins the last, each of a few words.
QStringList enumerationItems(const QString& sentence)
{
    const QStringList parts = enumerationParts(sentence);
    return parts.size() >= 3 && shortItems(parts) ? parts : QStringList();
}

// Words that make a part a clause of its own rather than an item: subject pronouns and forms of "to be" or "to
// have" that stand for a verb ("the office was closed", "I waited").
bool isClause(const QString& part)
{
    static const QStringList clauseWords = QStringLiteral(
        "i we he she they is are was were am has had est sont était étaient es son está están fue era è sono "
        "é são foi ist sind war waren wurde")
                                               .split(u' ');
    const QStringList words = emailAnswerWords(part);
    return std::any_of(words.begin(), words.end(), [](const QString& word) { return clauseWords.contains(word); });
}

struct LedEnumeration {
    QString lead;
    QStringList items;
};

// A sentence that lists three or more things after words that lead to them, without a colon between ("For the
// garden we plant the tomatoes in May, the beans in June and the garlic in November", "il faut réserver la salle,
// imprimer le budget et inviter Marc"): the lead and the items. The items after the first show where the first
// begins: they open with one kind of word (a determiner, a Romance infinitive), and the first item begins at the
// last such word of its part; or, where they open with a verb, right after the lead's "to" or modal ("I have to
// call the bank, email the landlord and pick up the keys"). Parts that are clauses ("the office was closed, and I
// waited") or of more than a few words are no items.
std::optional<LedEnumeration> ledEnumeration(const QString& sentence)
{
    QStringList parts = enumerationParts(sentence);
    if (parts.size() < 3)
        return std::nullopt;
    for (QString& part : parts)
        part = part.simplified();
    const auto firstWord = [](const QString& part) { return emailAnswerWords(part).value(0); };
    const auto startsWithUppercase = [](const QString& part) {
        const QString first = part.section(u' ', 0, 0);
        return !first.isEmpty() && first.front().isUpper() && first != u"I";
    };

    static const QStringList prepositions = QStringLiteral(
        "of for in on at to with from by into about than as de du à au aux en dans pour par sur avec del al con "
        "para por sobre di a per su da tra fra do da em no na com von vom mit für zu zum zur im an am auf aus bei "
        "nach über unter")
                                                .split(u' ');
    const qsizetype last = parts.size() - 1;
    const ItemOpening kind = itemOpening(parts.value(last - 1).section(u' ', 0, 0));
    qsizetype first = -1; // The part where the lead ends and the first item begins.
    qsizetype itemStart = -1;
    if (kind != ItemOpening::other) {
        // The last item may be a name ("und Marc einladen").
        const QString lastOpening = parts[last].section(u' ', 0, 0);
        if (itemOpening(lastOpening) != kind && !(kind == ItemOpening::determiner && startsWithUppercase(parts[last])))
            return std::nullopt;
        qsizetype index = last - 1;
        while (index >= 0 && itemOpening(parts[index].section(u' ', 0, 0)) == kind)
            --index;
        // The lead is never empty: the first part holds it, when no part before the items does.
        index = std::max<qsizetype>(index, 0);
        const QStringList words = parts[index].split(u' ', Qt::SkipEmptyParts);
        for (qsizetype word = words.size() - 1; word >= 1; --word) {
            // A determiner after a preposition or another determiner opens no item ("the review of the
            // design", "half a cup").
            const QString before = words[word - 1].toLower();
            if (itemOpening(words[word]) == kind
                && (kind != ItemOpening::determiner
                    || (!prepositions.contains(before) && itemOpening(words[word - 1]) != ItemOpening::determiner))) {
                itemStart = words.mid(0, word).join(u' ').size() + 1;
                break;
            }
        }
        first = index;
        // Infinitives of things to do differ from one another; the same word opening each part is no list.
        if (kind == ItemOpening::infinitive && itemStart >= 0) {
            QStringList openings{firstWord(parts[index].mid(itemStart))};
            for (qsizetype later = index + 1; later <= last; ++later)
                openings << firstWord(parts[later]);
            openings.removeDuplicates();
            if (openings.size() != last - index + 1)
                return std::nullopt;
        }
    } else {
        // Items that open with a verb, after "need to", "have to", "must" and the like.
        static const QRegularExpression leadingVerb(
            QStringLiteral("\\b(?:(?:need|needs|have|has|want|wants|got|going|remember|forget|plan|try)\\s+to|"
                           "must|should|will|can|'ll)\\s+(?=\\S)"),
            QRegularExpression::CaseInsensitiveOption);
        for (qsizetype later = 1; later <= last; ++later) {
            const QString opening = firstWord(parts[later]);
            if (opening.isEmpty() || !parts[later].front().isLower() || itemOpening(opening) == ItemOpening::determiner)
                return std::nullopt;
        }
        for (qsizetype index = last - 1; index >= 0 && first < 0; --index) {
            QRegularExpressionMatchIterator leads = leadingVerb.globalMatch(parts[index]);
            while (leads.hasNext()) {
                first = index;
                itemStart = leads.next().capturedEnd();
            }
        }
    }
    if (first < 0 || itemStart <= 0 || itemStart >= parts[first].size())
        return std::nullopt;
    QStringList items{parts[first].mid(itemStart)};
    items += parts.mid(first + 1);
    QString lead = (parts.mid(0, first) + QStringList{parts[first].left(itemStart)}).join(QStringLiteral(", "));
    lead = unicode::trimmed(lead);
    while (!lead.isEmpty() && (lead.back() == u',' || lead.back() == u':'))
        lead.chop(1);
    if (items.size() < 3 || emailAnswerWords(lead).isEmpty() || !shortItems(items)
        || std::any_of(items.begin(), items.end(), isClause))
        return std::nullopt;
    return LedEnumeration{lead, items};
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
    if (!cleansAnswer(sessionInstructions))
        return answer;
    if (sessionInstructions.startsWith(onDeviceNotesInstructions))
        return listedEnumerations(answer);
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
    // the lead's colon.
    static const QRegularExpression led(
        QStringLiteral("^(\\s*[^:\\n]*\\p{L}):[ \\t]+(.+)$"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](?=\\s|$)"));
    static const QRegularExpression listed(QStringLiteral("^\\s*(?:[-*•]|\\d+[.)])\\s"));
    QStringList lines;
    for (const QString& line : answer.split(u'\n')) {
        const QRegularExpressionMatch listing = led.match(line);
        if (listing.hasMatch()) {
            const QString body = listing.captured(2);
            const QRegularExpressionMatch end = sentenceEnd.match(body);
            // A question or an exclamation listing things stays one.
            const QStringList items = end.hasMatch() && end.captured() != u"."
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
            continue;
        }
        if (listed.match(line).hasMatch()) {
            lines << line;
            continue;
        }
        // Each sentence that lists things after the words leading to them, its own lead and items; the sentences
        // around it on lines of their own.
        QString prose;
        bool changed = false;
        qsizetype from = 0;
        while (from < line.size()) {
            const QRegularExpressionMatch end = sentenceEnd.match(line, from);
            const qsizetype to = end.hasMatch() ? end.capturedEnd() : line.size();
            const QString sentence = line.mid(from, to - from);
            const bool statement = !end.hasMatch() || end.captured() == u".";
            const std::optional<LedEnumeration> found = statement
                ? ledEnumeration(unicode::trimmed(end.hasMatch() ? sentence.chopped(1) : sentence))
                : std::nullopt;
            if (found) {
                if (!unicode::trimmed(prose).isEmpty())
                    lines << unicode::trimmed(prose);
                prose.clear();
                lines << found->lead + u':';
                for (const QString& item : found->items)
                    lines << QStringLiteral("- ") + item;
                changed = true;
            } else {
                prose += sentence;
            }
            from = to;
        }
        if (!changed)
            lines << line;
        else if (!unicode::trimmed(prose).isEmpty())
            lines << unicode::trimmed(prose);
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
