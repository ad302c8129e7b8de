#include "providers/OnDeviceNotes.h"

#include "UnicodeText.h"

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

bool holdsWord(const QSet<QString>& words, const QString& word)
{
    return words.contains(word.toLower().replace(u'’', u'\''));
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
        const QStringList found = numeralsIn(transcript);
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

// Whether every number, month, weekday and name of `text` is the transcript's. A capitalised word that opens the
// text or follows a sentence's end or a colon is only a word; "I" is no name.
bool isSupported(const QString& text, const TranscriptFacts& facts)
{
    for (const QString& numeral : numeralsIn(text))
        if (!facts.holdsNumeral(numeral))
            return false;
    static const QRegularExpression capitalised(
        QStringLiteral("(?<![\\p{L}\\p{N}'’-])\\p{Lu}[\\p{L}'’-]*"), QRegularExpression::UseUnicodePropertiesOption);
    for (auto match = capitalised.globalMatch(text); match.hasNext();) {
        const auto hit = match.next();
        const QString word = hit.captured();
        const QString before = text.left(hit.capturedStart()).trimmed();
        const bool opens = before.isEmpty() || QStringLiteral(".!?:;\"(“-•").contains(before.back());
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
        if (item.due && (item.due->trimmed().isEmpty() || !isSupported(*item.due, facts)))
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

// A text the model wrote up to its bound was cut there, often inside a word: what it says is its sentences that
// ended before the bound, none when none did.
QString uncut(const QString& text, int bytes)
{
    const QString trimmed = unicode::trimmed(text);
    if (trimmed.toUtf8().size() + 2 < bytes)
        return trimmed;
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](?=\\s|$)"));
    qsizetype end = -1;
    for (auto match = sentenceEnd.globalMatch(trimmed); match.hasNext();)
        end = match.next().capturedEnd();
    return end < 0 ? QString() : trimmed.left(end);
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

OnDeviceGenerationSchema partSchema()
{
    const OnDeviceGenerationSchema point{QStringLiteral("Point"),
        {textProperty("point",
            "One point discussed or result reported, in a few words, with its numbers and dates "
            "as said.",
            noteItemBytes)}};
    const OnDeviceGenerationSchema decision{
        QStringLiteral("Decision"), {textProperty("decision", "One decision made, in a few words.", noteItemBytes)}};
    const OnDeviceGenerationSchema action{QStringLiteral("ActionItem"),
        {textProperty("task", "What is to be done, in a few words.", noteItemBytes),
            textProperty("owner", "The name of who does it, as the transcript says it, or empty.", noteNameBytes),
            textProperty("due", "When it is due, as the transcript says it, or empty.", noteNameBytes)}};
    return {QStringLiteral("MeetingNotesPart"),
        {textProperty("overview", "What this part is about and its outcome, in one or two sentences of your own.",
             noteOverviewBytes),
            listProperty("points", "The points discussed and results reported.", point),
            listProperty("decisions", "The decisions made; empty when none was made.", decision),
            listProperty("actionItems", "The action items agreed, each with its owner and due date.", action)}};
}

QString partInstructions(const QString& instructions, NotesSource source)
{
    const bool meeting = source == NotesSource::meeting;
    QString wanted = meeting
        ? QStringLiteral(
            "You take notes of one part of a meeting's transcript. Read the transcript part in the user's message "
            "and fill in the notes in a few words of your own: what the part is about, the points discussed and "
            "results reported, the decisions made, and the action items with their owners and due dates. ")
        : QStringLiteral("You take notes of one part of a text: an article, a document, or the transcript of a "
                         "video or a recording. Read the text part in the user's message and fill in the notes in a "
                         "few words of your own: what the part is about and its key points, and the decisions and "
                         "action items it reports, if any. ");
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
