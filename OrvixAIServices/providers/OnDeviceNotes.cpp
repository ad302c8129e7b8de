#include "providers/OnDeviceNotes.h"

#include "UnicodeText.h"
#include "llama/GuidedRewrite.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace orvix::ondevicenotes {

namespace {

// One item's text: a short sentence. The bound keeps a model that would copy the transcript line by line to a few
// words per item.
constexpr int noteItemBytes = 160;
constexpr int noteOverviewBytes = 280;
constexpr int noteNameBytes = 48;

OnDeviceGenerationSchema::Property textProperty(const char* name, const char* description, int bytes)
{
    return {
        QString::fromLatin1(name), QString::fromLatin1(description), QStringLiteral("string"), nullptr, bytes, true};
}

OnDeviceGenerationSchema::Property listProperty(
    const char* name, const char* description, OnDeviceGenerationSchema item)
{
    return {QString::fromLatin1(name), QString::fromLatin1(description), QStringLiteral("array"),
        std::make_shared<OnDeviceGenerationSchema>(std::move(item))};
}

// Who does an action item: one of the names the transcript says, or none.
OnDeviceGenerationSchema::Property ownerProperty(const QStringList& names)
{
    OnDeviceGenerationSchema::Property owner = textProperty("owner",
        names.isEmpty() ? "The name of who does it, as the transcript says it, or empty."
                        : "The name of who does it, one of the people the transcript names, or empty.",
        noteNameBytes);
    if (!names.isEmpty())
        owner.choices = QStringList{QString()} + names;
    return owner;
}

// A word the transcript says, a possessive ("Maria's") by its name.
bool holdsWord(const QSet<QString>& words, const QString& word)
{
    const QString lower = word.toLower().replace(u'’', u'\'');
    return words.contains(lower) || (lower.endsWith(QLatin1String("'s")) && words.contains(lower.chopped(2)));
}

// Numerals as written, without thousands separators or a closing point.
QStringList numeralsIn(const QString& text)
{
    static const QRegularExpression numeral(QStringLiteral("\\d+(?:[,.:]\\d+)*"));
    QStringList numerals;
    for (auto match = numeral.globalMatch(text); match.hasNext();)
        numerals.append(match.next().captured().remove(u','));
    return numerals;
}

bool isMonthOrDay(const QString& word)
{
    static const QSet<QString> names{QStringLiteral("january"), QStringLiteral("february"), QStringLiteral("march"),
        QStringLiteral("april"), QStringLiteral("june"), QStringLiteral("july"), QStringLiteral("august"),
        QStringLiteral("september"), QStringLiteral("october"), QStringLiteral("november"), QStringLiteral("december"),
        QStringLiteral("monday"), QStringLiteral("tuesday"), QStringLiteral("wednesday"), QStringLiteral("thursday"),
        QStringLiteral("friday"), QStringLiteral("saturday"), QStringLiteral("sunday")};
    return names.contains(word.toLower());
}

// What the transcript holds, read once for every check.
struct TranscriptFacts {
    explicit TranscriptFacts(const QString& transcript)
    {
        const QStringList all = lowerWords(transcript);
        words = QSet<QString>(all.begin(), all.end());
        // "Maria's plan" says Maria.
        for (const QString& word : all)
            if (word.endsWith(QLatin1String("'s")) && word.size() > 2)
                words.insert(word.chopped(2));
        // The numbers said in digits and those said in words ("three hundred", "forty-one thousand", "the ninth").
        const QStringList found = numeralsIn(transcript) + GuidedRewriteGrammar::spokenNumbers(all);
        numerals = QSet<QString>(found.begin(), found.end());
        spoken = u' ' + all.join(u' ') + u' ';
    }
    QSet<QString> words;
    QSet<QString> numerals;
    QString spoken; // the words joined by single spaces, for spoken numbers ("twenty four")

    bool holdsNumeral(const QString& numeral) const
    {
        if (numerals.contains(numeral))
            return true;
        const QString words = spokenNumber(numeral).replace(u'-', u' ');
        return !words.isEmpty() && spoken.contains(u' ' + words + u' ');
    }
};

const QRegularExpression& capitalisedWord()
{
    static const QRegularExpression capitalised(
        QStringLiteral("(?<![\\p{L}\\p{N}'’-])\\p{Lu}[\\p{L}'’-]*"), QRegularExpression::UseUnicodePropertiesOption);
    return capitalised;
}

// Whether the capitalised word at `start` opens the text or a sentence, or follows a colon: there a capital says
// nothing of a name.
bool opensASentence(const QString& text, qsizetype start)
{
    const QString before = text.left(start).trimmed();
    return before.isEmpty() || QStringLiteral(".!?:;\"(“-•").contains(before.back());
}

// Whether every number, month, weekday and name of `text` is the transcript's. A capitalised word that opens the
// text or follows a sentence's end or a colon is only a word; "I" is no name.
bool isSupported(const QString& text, const TranscriptFacts& facts)
{
    for (const QString& numeral : numeralsIn(text))
        if (!facts.holdsNumeral(numeral))
            return false;
    for (auto match = capitalisedWord().globalMatch(text); match.hasNext();) {
        const auto hit = match.next();
        const QString word = hit.captured();
        const bool opens = opensASentence(text, hit.capturedStart());
        const QStringList parts = lowerWords(word);
        const bool held = std::all_of(
            parts.begin(), parts.end(), [&](const QString& part) { return holdsWord(facts.words, part); });
        if (held || word == u"I")
            continue;
        if (isMonthOrDay(word) || !opens)
            return false;
    }
    // A month or weekday written in lower case is still a date.
    for (const QString& word : lowerWords(text))
        if (isMonthOrDay(word) && !holdsWord(facts.words, word))
            return false;
    return true;
}

// A due date as said: a date, a weekday or a figure the transcript holds, or words that are all the transcript's
// ("after this call"); never a note of the model's own ("not specified in the transcript", "none").
bool isSupportedDue(const QString& due, const TranscriptFacts& facts)
{
    const QStringList words = lowerWords(due);
    if (words.isEmpty() || !isSupported(due, facts))
        return false;
    if (std::all_of(words.begin(), words.end(), [&](const QString& word) { return holdsWord(facts.words, word); }))
        return true;
    return !numeralsIn(due).isEmpty() || std::any_of(words.begin(), words.end(), isMonthOrDay);
}

QList<NoteItem> supportedItems(const QList<NoteItem>& items, const TranscriptFacts& facts)
{
    QList<NoteItem> kept;
    for (NoteItem item : items) {
        if (item.text.trimmed().isEmpty() || !isSupported(item.text, facts))
            continue;
        // An owner is a name the transcript says, every word of it.
        if (item.owner) {
            const QStringList words = lowerWords(*item.owner);
            if (words.isEmpty() || !std::all_of(words.begin(), words.end(), [&](const QString& word) {
                    return holdsWord(facts.words, word);
                }))
                item.owner.reset();
        }
        if (item.due && !isSupportedDue(*item.due, facts))
            item.due.reset();
        kept.append(item);
    }
    return kept;
}

QStringList sentencesOf(const QString& text)
{
    static const QRegularExpression boundary(QStringLiteral("(?<=[.!?])\\s+"));
    QStringList sentences;
    for (const QString& piece : text.split(boundary, Qt::SkipEmptyParts))
        if (!piece.trimmed().isEmpty())
            sentences.append(piece.trimmed());
    return sentences;
}

// The runs of `echoRunWords` words of the transcript.
QSet<QString> transcriptRuns(const QString& transcript)
{
    const QStringList words = lowerWords(transcript);
    QSet<QString> runs;
    for (qsizetype i = 0; i + echoRunWords <= words.size(); ++i)
        runs.insert(words.mid(i, echoRunWords).join(u' '));
    return runs;
}

bool copiesARun(const QString& text, const QSet<QString>& runs)
{
    const QStringList words = lowerWords(text);
    for (qsizetype i = 0; i + echoRunWords <= words.size(); ++i)
        if (runs.contains(words.mid(i, echoRunWords).join(u' ')))
            return true;
    return false;
}

// A guided string closes when its next token would pass its bound, up to a token's bytes before it.
constexpr int cutMarginBytes = 16;

// A text the model wrote up to its bound was cut there, often inside a word or a figure: what it says is its
// sentences that ended before the bound, or else its clauses that did (up to its last comma or semicolon) when they
// hold a few words; none when neither does. A text that ends a sentence was not cut.
QString uncut(const QString& text, int bytes)
{
    // A value the model opened with a stray comma or a list marker of its own (", The launch moves …").
    static const QRegularExpression strayOpening(QStringLiteral("^[\\s,;:*•–—-]+"));
    const QString trimmed = unicode::trimmed(QString(text).remove(strayOpening));
    static const QRegularExpression whole(QStringLiteral("[.!?)\"”]$"));
    if (trimmed.toUtf8().size() + cutMarginBytes < bytes || whole.match(trimmed).hasMatch())
        return trimmed;
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](?=\\s|$)"));
    qsizetype end = -1;
    for (auto match = sentenceEnd.globalMatch(trimmed); match.hasNext();)
        end = match.next().capturedEnd();
    if (end >= 0)
        return trimmed.left(end);
    static const QRegularExpression clauseEnd(QStringLiteral("[,;](?=\\s)"));
    for (auto match = clauseEnd.globalMatch(trimmed); match.hasNext();)
        end = match.next().capturedStart();
    constexpr int leastClauseWords = 4;
    if (end >= 0 && lowerWords(trimmed.left(end)).size() >= leastClauseWords)
        return trimmed.left(end);
    return {};
}

QList<NoteItem> itemsOf(const QJsonValue& list, const char* textField, bool withOwner)
{
    QList<NoteItem> items;
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject object = value.toObject();
        NoteItem item{
            uncut(object.value(QLatin1String(textField)).toString(), noteItemBytes), std::nullopt, std::nullopt};
        if (withOwner) {
            const QString owner = uncut(object.value(QLatin1String("owner")).toString(), noteNameBytes);
            const QString due = uncut(object.value(QLatin1String("due")).toString(), noteNameBytes);
            if (!owner.isEmpty())
                item.owner = owner;
            if (!due.isEmpty())
                item.due = due;
        }
        if (!item.text.isEmpty())
            items.append(item);
    }
    return items;
}

QString itemKey(const NoteItem& item)
{
    return lowerWords(item.text).join(u' ');
}

void appendNew(QList<NoteItem>& into, const QList<NoteItem>& items, QSet<QString>& seen)
{
    for (const NoteItem& item : items) {
        const QString key = itemKey(item);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        into.append(item);
    }
}

QString actionLine(const NoteItem& item)
{
    QString line = QStringLiteral("- ");
    if (item.owner)
        line += *item.owner + QStringLiteral(": ");
    line += item.text;
    if (item.due)
        line += QStringLiteral(" (") + *item.due + u')';
    return line;
}

QString bulletLines(const QList<NoteItem>& items)
{
    QStringList lines;
    for (const NoteItem& item : items)
        lines.append(QStringLiteral("- ") + item.text);
    return lines.join(u'\n');
}

QString actionLines(const QList<NoteItem>& items)
{
    QStringList lines;
    for (const NoteItem& item : items)
        lines.append(actionLine(item));
    return lines.join(u'\n');
}

} // namespace

QString spokenNumber(const QString& numeral)
{
    static const char* const units[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
        "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* const tens[]
        = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
    bool isNumber = false;
    const int value = numeral.toInt(&isNumber);
    if (!isNumber || value < 0 || value >= 100)
        return {};
    if (value < 20)
        return QString::fromLatin1(units[value]);
    QString spoken = QString::fromLatin1(tens[value / 10]);
    if (value % 10 != 0)
        spoken += u'-' + QString::fromLatin1(units[value % 10]);
    return spoken;
}

QStringList lowerWords(const QString& text)
{
    static const QRegularExpression word(
        QStringLiteral("[\\p{L}\\p{N}]+(?:['’][\\p{L}]+)*"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList words;
    for (auto match = word.globalMatch(text); match.hasNext();)
        words.append(match.next().captured().toLower().replace(u'’', u'\''));
    return words;
}

QList<NotesSection> notesSections(const QString& instructions)
{
    static const QRegularExpression header(QStringLiteral("^\\s*\\d+\\.\\s*Header:\\s*(.+?)\\s*$"));
    static const QRegularExpression content(QStringLiteral("^\\s*Content:\\s*(.+?)\\s*$"));
    QList<NotesSection> sections;
    const QStringList lines = instructions.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch title = header.match(lines[i]);
        if (!title.hasMatch())
            continue;
        NotesSection section{title.captured(1), QString()};
        if (i + 1 < lines.size())
            if (const QRegularExpressionMatch said = content.match(lines[i + 1]); said.hasMatch())
                section.content = said.captured(1);
        sections.append(section);
    }
    return sections;
}

QStringList transcriptNames(const QString& transcript)
{
    const QString text = withoutSegmentTimes(transcript);
    const QStringList all = lowerWords(text);
    const QSet<QString> words(all.begin(), all.end());
    // Every lower-case word, as written: a capitalised word that is also said in lower case is a word ("Okay").
    QSet<QString> lowerCase;
    static const QRegularExpression lowerWord(
        QStringLiteral("(?<![\\p{L}\\p{N}'’-])\\p{Ll}[\\p{L}'’-]*"), QRegularExpression::UseUnicodePropertiesOption);
    for (auto match = lowerWord.globalMatch(text); match.hasNext();)
        lowerCase.insert(match.next().captured().replace(u'’', u'\''));
    QStringList names;
    const auto add = [&](const QString& name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    // A speaker's label that is a name ("Ana:" opening a turn), never a numbered label ("Speaker 2") or a word also
    // said in lower case ("Okay: …").
    static const QRegularExpression label(QStringLiteral("^\\s*(\\p{Lu}[\\p{L}'’.-]*(?: \\p{Lu}[\\p{L}'’.-]*){0,3}):"),
        QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption);
    for (auto match = label.globalMatch(text); match.hasNext();) {
        const QString name = match.next().captured(1);
        static const QRegularExpression numbered(
            QStringLiteral("\\d|^(?:speaker|unknown)\\b"), QRegularExpression::CaseInsensitiveOption);
        const QStringList parts = name.split(u' ');
        if (!numbered.match(name).hasMatch() && std::none_of(parts.begin(), parts.end(), [&](const QString& part) {
                return lowerCase.contains(part.toLower());
            }))
            add(name);
    }
    // Capitalised words inside a sentence that are never said in lower case, "I", months and weekdays aside; then
    // the runs of such words ("Li Wei").
    struct Capitalised {
        QString word; // a possessive by its name
        qsizetype start, end;
    };
    QList<Capitalised> capitalised;
    QSet<QString> single;
    for (auto match = capitalisedWord().globalMatch(text); match.hasNext();) {
        const auto hit = match.next();
        QString word = hit.captured();
        word.replace(u'’', u'\'');
        const bool said = holdsWord(words, word); // as the checks read it, "Maria's" whole
        if (word.endsWith(QLatin1String("'s")))
            word.chop(2);
        capitalised.append({word, hit.capturedStart(), hit.capturedEnd()});
        if (said && word != u"I" && !isMonthOrDay(word) && !lowerCase.contains(word.toLower())
            && !opensASentence(text, hit.capturedStart())) {
            single.insert(word);
            add(word);
        }
    }
    QString run;
    for (qsizetype i = 0; i < capitalised.size(); ++i) {
        const Capitalised& word = capitalised[i];
        const bool follows = i > 0 && !run.isEmpty() && word.start == capitalised[i - 1].end + 1
            && text.at(capitalised[i - 1].end) == u' ';
        if (!single.contains(word.word)) {
            run.clear();
            continue;
        }
        run = follows ? run + u' ' + word.word : word.word;
        if (run != word.word)
            add(run);
    }
    constexpr qsizetype mostNames = 40;
    return names.mid(0, mostNames);
}

OnDeviceGenerationSchema partSchema(const QStringList& names)
{
    const OnDeviceGenerationSchema point{QStringLiteral("Point"),
        {textProperty("point",
            "One point discussed or result reported, in one short sentence, with its figures and dates as said.",
            noteItemBytes)}};
    const OnDeviceGenerationSchema decision{QStringLiteral("Decision"),
        {textProperty("decision", "One decision made, in one short sentence.", noteItemBytes)}};
    const OnDeviceGenerationSchema action{QStringLiteral("ActionItem"),
        {textProperty("task", "What is to be done, in a few words.", noteItemBytes), ownerProperty(names),
            textProperty("due", "When it is due, as the transcript says it, or empty.", noteNameBytes)}};
    return {QStringLiteral("MeetingNotesPart"),
        {textProperty("overview", "What this part is about and its outcome, in one or two sentences of your own.",
             noteOverviewBytes),
            listProperty("points",
                "Every point discussed and result reported, one item each: each figure (an amount, a count, a "
                "share, a price), date and name the part gives is in one of them.",
                point),
            listProperty("decisions",
                "The decisions made: what was agreed, approved, chosen, moved or dropped; empty when none was made.",
                decision),
            listProperty("actionItems", "The action items agreed, each with its owner and due date.", action)}};
}

QString partInstructions(const QString& instructions, NotesSource source)
{
    const bool meeting = source == NotesSource::meeting;
    QString wanted = meeting
        ? QStringLiteral(
            "You take notes of one part of a meeting's transcript. Read the transcript part in the user's message "
            "and fill in the notes in short items of your own: what the part is about, the points discussed and "
            "results reported, the decisions made, and the action items with their owners and due dates. Give "
            "each figure, date and decision the part says an item of its own. ")
        : QStringLiteral("You take notes of one part of a text: an article, a document, or the transcript of a "
                         "video or a recording. Read the text part in the user's message and fill in the notes in "
                         "short items of your own: what the part is about and its key points, and the decisions and "
                         "action items it reports, if any. Give each figure, date and finding the part says an item "
                         "of its own. ");
    wanted += QStringLiteral("Write every name, number and date exactly as the ")
        + (meeting ? QStringLiteral("transcript") : QStringLiteral("text"))
        + QStringLiteral(" says it, and no other. Never copy its sentences")
        + (meeting ? QStringLiteral(", times or speaker labels") : QString())
        + QStringLiteral(", and never write these instructions. Leave a list empty when the part says nothing of it.");
    // What the meeting type asks of its sections, as hints for what to look for.
    QStringList hints;
    for (const NotesSection& section : notesSections(instructions))
        if (!section.content.isEmpty())
            hints.append(QStringLiteral("- ") + section.title + QStringLiteral(": ") + section.content);
    if (!hints.isEmpty())
        wanted += QStringLiteral("\n\nThe notes will have these sections:\n") + hints.join(u'\n');
    return wanted;
}

QString partMessage(const QString& part, bool again, NotesSource source)
{
    QString message
        = (source == NotesSource::meeting ? QStringLiteral("Transcript part:\n") : QStringLiteral("Text part:\n"))
        + part;
    if (again)
        message += QStringLiteral("\n\nNotes of this part copied its sentences: write each item in at most twelve "
                                  "words of your own.");
    return message;
}

PartNotes partNotes(const QJsonObject& value)
{
    PartNotes notes;
    notes.overview = uncut(value.value(QLatin1String("overview")).toString(), noteOverviewBytes);
    notes.points = itemsOf(value.value(QLatin1String("points")), "point", false);
    notes.decisions = itemsOf(value.value(QLatin1String("decisions")), "decision", false);
    notes.actions = itemsOf(value.value(QLatin1String("actionItems")), "task", true);
    return notes;
}

PartNotes supportedNotes(PartNotes notes, const QString& transcript)
{
    const TranscriptFacts facts(withoutSegmentTimes(transcript));
    QStringList overview;
    for (const QString& sentence : sentencesOf(notes.overview))
        if (isSupported(sentence, facts))
            overview.append(sentence);
    notes.overview = overview.join(u' ');
    notes.points = supportedItems(notes.points, facts);
    notes.decisions = supportedItems(notes.decisions, facts);
    notes.actions = supportedItems(notes.actions, facts);
    return notes;
}

int echoingItems(const PartNotes& notes, const QString& transcript)
{
    const QSet<QString> runs = transcriptRuns(withoutSegmentTimes(transcript));
    int echoes = 0;
    for (const QString& sentence : sentencesOf(notes.overview))
        echoes += copiesARun(sentence, runs);
    for (const QList<NoteItem>* items : {&notes.points, &notes.decisions, &notes.actions})
        for (const NoteItem& item : *items)
            echoes += copiesARun(item.text, runs);
    return echoes;
}

PartNotes withoutEchoes(PartNotes notes, const QString& transcript)
{
    const QSet<QString> runs = transcriptRuns(withoutSegmentTimes(transcript));
    QStringList overview;
    for (const QString& sentence : sentencesOf(notes.overview))
        if (!copiesARun(sentence, runs))
            overview.append(sentence);
    notes.overview = overview.join(u' ');
    for (QList<NoteItem>* items : {&notes.points, &notes.decisions, &notes.actions})
        items->removeIf([&](const NoteItem& item) { return copiesARun(item.text, runs); });
    return notes;
}

PartNotes combinedNotes(const QList<PartNotes>& parts)
{
    PartNotes whole;
    QStringList overview;
    QSet<QString> seenSentences, seen;
    for (const PartNotes& part : parts) {
        for (const QString& sentence : sentencesOf(part.overview)) {
            const QString key = lowerWords(sentence).join(u' ');
            if (!key.isEmpty() && !seenSentences.contains(key)) {
                seenSentences.insert(key);
                overview.append(sentence);
            }
        }
        appendNew(whole.points, part.points, seen);
        appendNew(whole.decisions, part.decisions, seen);
        appendNew(whole.actions, part.actions, seen);
    }
    whole.overview = overview.join(u' ');
    return whole;
}

QString renderedNotes(const PartNotes& notes, const QList<NotesSection>& sections)
{
    const auto titled = [&](std::initializer_list<const char*> words, qsizetype after) -> qsizetype {
        for (qsizetype i = after; i < sections.size(); ++i)
            for (const char* word : words)
                if (sections[i].title.contains(QLatin1String(word), Qt::CaseInsensitive))
                    return i;
        return -1;
    };
    QString summary = notes.overview;
    if (!notes.points.isEmpty())
        summary += (summary.isEmpty() ? QString() : QStringLiteral("\n\n")) + bulletLines(notes.points);
    QList<std::pair<QString, QString>> blocks; // heading, body
    if (sections.isEmpty()) {
        blocks = {{QStringLiteral("Summary"), summary}, {QStringLiteral("Decisions"), bulletLines(notes.decisions)},
            {QStringLiteral("Action Items"), actionLines(notes.actions)}};
    } else {
        const qsizetype decisions = titled({"decision"}, 0);
        qsizetype actions = titled({"action"}, 0);
        if (actions < 0)
            actions = titled({"next step", "follow", "task", "to do", "todo"}, 0);
        // The first section that is neither takes what the meeting was about.
        qsizetype overview = -1;
        for (qsizetype i = 0; i < sections.size() && overview < 0; ++i)
            if (i != decisions && i != actions)
                overview = i;
        for (qsizetype i = 0; i < sections.size(); ++i) {
            QString body;
            if (i == overview)
                body = summary;
            else if (i == decisions)
                body = bulletLines(notes.decisions);
            else if (i == actions)
                body = actionLines(notes.actions);
            blocks.append({sections[i].title, body});
        }
        // Decisions or action items with no section of their own go under the overview's.
        if (decisions < 0 && !notes.decisions.isEmpty() && overview >= 0)
            blocks[overview].second += QStringLiteral("\n") + bulletLines(notes.decisions);
        if (actions < 0 && !notes.actions.isEmpty() && overview >= 0)
            blocks[overview].second += QStringLiteral("\n") + actionLines(notes.actions);
    }
    QStringList written;
    for (const auto& [heading, body] : blocks)
        if (!body.trimmed().isEmpty())
            written.append(QStringLiteral("## ") + heading + QStringLiteral("\n\n") + body.trimmed());
    return written.join(QStringLiteral("\n\n"));
}

QString withoutSegmentTimes(const QString& text)
{
    static const QRegularExpression times(QStringLiteral("\\[\\d+:\\d\\d(?::\\d\\d)? - \\d+:\\d\\d(?::\\d\\d)?\\] ?"));
    return QString(text).remove(times);
}

} // namespace orvix::ondevicenotes
