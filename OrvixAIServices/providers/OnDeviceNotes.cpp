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

// A date with an ordinal the model added ("September 20th") written as the transcript says it ("September 20"), so
// that it reads, and is found, as said.
QString datesAsSaid(QString text, const QString& transcript)
{
    static const QRegularExpression ordinalDate(
        QStringLiteral("\\b(January|February|March|April|May|June|July|August|September|October|November|December) "
                       "(\\d{1,2})(?:st|nd|rd|th)\\b"));
    for (auto match = ordinalDate.globalMatch(QString(text)); match.hasNext();) {
        const QRegularExpressionMatch hit = match.next();
        const QString plain = hit.captured(1) + u' ' + hit.captured(2);
        const QRegularExpression said(QStringLiteral("\\b") + plain + QStringLiteral("(?![\\d\\p{L}])"),
            QRegularExpression::UseUnicodePropertiesOption);
        if (said.match(transcript).hasMatch())
            text.replace(hit.captured(), plain);
    }
    return text;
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

// The words in which a speaker speaks for themselves or to the others; a note tells of them in the third person.
bool isSpeakersVoice(const QString& word)
{
    static const QSet<QString> voice{QStringLiteral("i"), QStringLiteral("i'm"), QStringLiteral("i've"),
        QStringLiteral("i'll"), QStringLiteral("i'd"), QStringLiteral("me"), QStringLiteral("my"), QStringLiteral("we"),
        QStringLiteral("we're"), QStringLiteral("we've"), QStringLiteral("we'll"), QStringLiteral("we'd"),
        QStringLiteral("us"), QStringLiteral("our"), QStringLiteral("let's"), QStringLiteral("you"),
        QStringLiteral("you're"), QStringLiteral("you've"), QStringLiteral("you'll"), QStringLiteral("you'd"),
        QStringLiteral("your")};
    return voice.contains(word);
}

// How `text` copies the transcript: whether it copies a run of `echoRunWords` words or more in a speaker's own
// voice, and how many of its words are in copied runs of `copyRunWords` or more.
struct Copying {
    bool voiced = false;
    qsizetype longCopied = 0;
    qsizetype words = 0;
};
Copying copyingOf(const QString& text, const QSet<QString>& runs)
{
    const QStringList words = lowerWords(text);
    Copying copying{false, 0, words.size()};
    std::vector<bool> copied(size_t(words.size()), false);
    for (qsizetype i = 0; i + echoRunWords <= words.size(); ++i)
        if (runs.contains(words.mid(i, echoRunWords).join(u' ')))
            std::fill(copied.begin() + i, copied.begin() + i + echoRunWords, true);
    for (qsizetype start = 0; start < words.size();) {
        if (!copied[size_t(start)]) {
            ++start;
            continue;
        }
        qsizetype end = start;
        for (; end < words.size() && copied[size_t(end)]; ++end)
            copying.voiced = copying.voiced || isSpeakersVoice(words[end]);
        if (end - start >= copyRunWords)
            copying.longCopied += end - start;
        start = end;
    }
    return copying;
}

// A guided string closes when its next token would pass its bound, up to a token's bytes before it.
constexpr int cutMarginBytes = 16;

// A value the model opened with a stray comma or a list marker of its own (", The launch moves …").
QString withoutStrayOpening(const QString& text)
{
    static const QRegularExpression strayOpening(QStringLiteral("^[\\s,;:*•–—-]+"));
    QString opened = unicode::trimmed(QString(text).remove(strayOpening));
    // What the stray marks opened is a sentence ("…, the meeting discussed …").
    if (opened.size() < text.trimmed().size() && !opened.isEmpty() && opened.front().isLower())
        opened[0] = opened.front().toUpper();
    return opened;
}

// Whether `text` stops on a word that cannot close a sentence ("… onto the", "… and"): the reply's limit closed
// it, as it closes the strings left open when the notes run out of tokens.
bool endsDangling(const QString& text)
{
    static const QSet<QString> openers{QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an"),
        QStringLiteral("to"), QStringLiteral("of"), QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("but"),
        QStringLiteral("with"), QStringLiteral("for"), QStringLiteral("on"), QStringLiteral("onto"),
        QStringLiteral("in"), QStringLiteral("into"), QStringLiteral("at"), QStringLiteral("by"),
        QStringLiteral("from"), QStringLiteral("that"), QStringLiteral("which"), QStringLiteral("who"),
        QStringLiteral("as"), QStringLiteral("is"), QStringLiteral("are"), QStringLiteral("was"),
        QStringLiteral("were"), QStringLiteral("be"), QStringLiteral("will"), QStringLiteral("would"),
        QStringLiteral("should"), QStringLiteral("can"), QStringLiteral("could"), QStringLiteral("may"),
        QStringLiteral("must"), QStringLiteral("their"), QStringLiteral("its"), QStringLiteral("our"),
        QStringLiteral("his"), QStringLiteral("her"), QStringLiteral("this"), QStringLiteral("than")};
    static const QRegularExpression lastWord(
        QStringLiteral("([\\p{L}']+)$"), QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch last = lastWord.match(text);
    return last.hasMatch() && openers.contains(last.captured(1).toLower());
}

// Whether the model wrote `text` up to its bound, so that the bound cut it: it is that long and ends no sentence,
// or it stops on a word that cannot close one.
bool wasCut(const QString& text, int bytes)
{
    static const QRegularExpression whole(QStringLiteral("[.!?)\"”]$"));
    if (whole.match(text).hasMatch())
        return false;
    return text.toUtf8().size() + cutMarginBytes >= bytes || endsDangling(text);
}

// What a cut text says: its sentences that ended before the bound, then the clauses of the cut sentence that did
// (up to its last comma or semicolon) when they hold a few words ("The list has 11 names, so not everyone will be"
// says the list has 11 names); none when neither is there.
QString wholePartOf(const QString& text)
{
    static const QRegularExpression sentenceEnd(QStringLiteral("[.!?](?=\\s|$)"));
    qsizetype sentences = 0;
    for (auto match = sentenceEnd.globalMatch(text); match.hasNext();)
        sentences = match.next().capturedEnd();
    static const QRegularExpression clauseEnd(QStringLiteral("[,;](?=\\s)"));
    qsizetype clauses = -1;
    for (auto match = clauseEnd.globalMatch(text, sentences); match.hasNext();)
        clauses = match.next().capturedStart();
    constexpr int leastClauseWords = 4;
    if (clauses >= 0 && lowerWords(text.mid(sentences, clauses - sentences)).size() >= leastClauseWords)
        return unicode::trimmed(text.left(clauses));
    return unicode::trimmed(text.left(sentences));
}

// A text the model wrote up to its bound was cut there, often inside a word or a figure: what it says is its whole
// part. A text that ends a sentence was not cut.
QString uncut(const QString& text, int bytes)
{
    const QString trimmed = withoutStrayOpening(text);
    return wasCut(trimmed, bytes) ? wholePartOf(trimmed) : trimmed;
}

// Whether `next` goes on with a sentence its bound cut: it opens in lower case, where an item of its own opens
// with a capital or a figure.
bool continuesCutText(const QString& next)
{
    return !next.isEmpty() && next.front().isLower();
}

QList<NoteItem> itemsOf(const QJsonValue& list, const char* textField, bool withOwner)
{
    QList<NoteItem> items;
    // A sentence the item's bound cut that the model went on with in the next item ("… The fix is merged but may",
    // "require a week in the testers' hands."): the two are one item, and no more than two are.
    QString carried;
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject object = value.toObject();
        QString text = withoutStrayOpening(object.value(QLatin1String(textField)).toString());
        const bool cut = wasCut(text, noteItemBytes);
        if (!carried.isEmpty() && continuesCutText(text) && !items.isEmpty()) {
            const QString joined = carried + u' ' + text;
            items.last().text = cut ? wholePartOf(joined) : joined;
            // Once: a model that goes on past two bounds is saying its sentence again (the 360M wrote "… we need to
            // hire we need to get …" over five items), not finishing it.
            carried.clear();
            continue;
        }
        carried = cut ? text : QString();
        NoteItem item{cut ? wholePartOf(text) : text, std::nullopt, std::nullopt};
        if (withOwner) {
            const QString owner = uncut(object.value(QLatin1String("owner")).toString(), noteNameBytes);
            const QString due = uncut(object.value(QLatin1String("due")).toString(), noteNameBytes);
            if (!owner.isEmpty())
                item.owner = owner;
            if (!due.isEmpty())
                item.due = due;
        }
        // A cut text with no whole part still opens the sentence the next item may go on with.
        if (!item.text.isEmpty() || cut)
            items.append(item);
    }
    items.removeIf([](const NoteItem& item) { return item.text.isEmpty(); });
    return items;
}

// What an item says, as the repeat check compares it: its words, its figures and the words it writes with a
// capital (a name, unless a word that only opens a sentence), since two items that differ in a figure or a name
// ("Route 12 is extended", "Route 14 is extended"; "Marcus runs the beta", "Ines runs the beta") say two things.
struct ItemWords {
    explicit ItemWords(const QString& text)
    {
        static const QSet<QString> openers{QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an"),
            QStringLiteral("this"), QStringLiteral("that"), QStringLiteral("these"), QStringLiteral("those"),
            QStringLiteral("it"), QStringLiteral("its"), QStringLiteral("there"), QStringLiteral("they"),
            QStringLiteral("we"), QStringLiteral("he"), QStringLiteral("she"), QStringLiteral("our"),
            QStringLiteral("their"), QStringLiteral("each"), QStringLiteral("all"), QStringLiteral("if"),
            QStringLiteral("in"), QStringLiteral("on"), QStringLiteral("at"), QStringLiteral("for"),
            QStringLiteral("to"), QStringLiteral("by"), QStringLiteral("with")};
        for (auto match = capitalisedWord().globalMatch(text); match.hasNext();)
            for (const QString& word : lowerWords(match.next().captured()))
                if (!openers.contains(word))
                    named.insert(word);
        for (const QString& word : lowerWords(text))
            (word.front().isDigit() ? figures : words).insert(word);
    }
    QSet<QString> words;
    QSet<QString> figures;
    QSet<QString> named;
    bool isEmpty() const { return words.isEmpty() && figures.isEmpty(); }
};

// Whether two items say the same thing: the same figures, and nearly the same words, the few told apart (a word
// or two, or one in five) no name, as a small model writes one sentence again with a word changed.
bool saysTheSame(const ItemWords& a, const ItemWords& b)
{
    if (a.figures != b.figures)
        return false;
    const qsizetype shared = QSet<QString>(a.words).intersect(b.words).size();
    const QSet<QString> differing
        = QSet<QString>(a.words).unite(b.words).subtract(QSet<QString>(a.words).intersect(b.words));
    const qsizetype either = shared + differing.size();
    constexpr qsizetype fewDiffering = 2;
    if (differing.size() > std::max(fewDiffering, either / 5) || shared < 2 * differing.size())
        return false;
    return std::none_of(differing.begin(), differing.end(),
        [&](const QString& word) { return a.named.contains(word) || b.named.contains(word); });
}

// Appends the items that say something the ones seen (in any list) do not; an item said again in the same list
// gives the one kept what it adds (an owner, a due date).
void appendNew(QList<NoteItem>& into, const QList<NoteItem>& items, QList<ItemWords>& seen)
{
    for (const NoteItem& item : items) {
        const ItemWords words(item.text);
        if (words.isEmpty())
            continue;
        const auto same = [&](const ItemWords& kept) { return saysTheSame(kept, words); };
        if (std::none_of(seen.begin(), seen.end(), same)) {
            seen.append(words);
            into.append(item);
            continue;
        }
        const auto kept
            = std::find_if(into.begin(), into.end(), [&](const NoteItem& kept) { return same(ItemWords(kept.text)); });
        if (kept == into.end())
            continue;
        if (!kept->owner)
            kept->owner = item.owner;
        if (!kept->due)
            kept->due = item.due;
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

int notesReplyTokens(int partTokens, int contextTokens)
{
    return std::min(std::max(leastNotesReplyTokens, partTokens / 3), contextTokens / 4);
}

int notesPartTokens(int contextTokens, int fixedTokens)
{
    const int room = contextTokens - fixedTokens;
    // The longest part whose notes still fit beside it: with the least notes, unless a part that long needs more;
    // then a part of three quarters of the room, whose notes take the fourth.
    const int withLeastNotes = room - notesReplyTokens(0, contextTokens);
    if (notesReplyTokens(withLeastNotes, contextTokens) <= room - withLeastNotes)
        return withLeastNotes;
    return room * 3 / 4;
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

QString partMessage(const QString& part, PartFaults again, NotesSource source)
{
    QString message
        = (source == NotesSource::meeting ? QStringLiteral("Transcript part:\n") : QStringLiteral("Text part:\n"))
        + part;
    if (again.copies)
        message += QStringLiteral("\n\nNotes of this part copied its sentences: write each item in at most twelve "
                                  "words of your own.");
    if (again.repeats)
        message += QStringLiteral("\n\nNotes of this part said one thing in several items: give each item a "
                                  "different point, decision or task of the part, and each only once.");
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
    const QString said = withoutSegmentTimes(transcript);
    const TranscriptFacts facts(said);
    notes.overview = datesAsSaid(notes.overview, said);
    for (QList<NoteItem>* items : {&notes.points, &notes.decisions, &notes.actions})
        for (NoteItem& item : *items) {
            item.text = datesAsSaid(item.text, said);
            if (item.due)
                item.due = datesAsSaid(*item.due, said);
        }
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

PartNotes withoutEchoes(PartNotes notes, const QString& transcript)
{
    const QSet<QString> runs = transcriptRuns(withoutSegmentTimes(transcript));
    QList<std::pair<QString, Copying>> overview;
    for (const QString& sentence : sentencesOf(notes.overview))
        overview.append({sentence, copyingOf(sentence, runs)});
    QList<QList<Copying>> lists;
    qsizetype longCopied = 0, words = 0;
    for (const auto& [sentence, copying] : overview) {
        longCopied += copying.longCopied;
        words += copying.words;
    }
    for (const QList<NoteItem>* items : {&notes.points, &notes.decisions, &notes.actions}) {
        lists.append(QList<Copying>());
        for (const NoteItem& item : *items) {
            lists.last().append(copyingOf(item.text, runs));
            longCopied += lists.last().last().longCopied;
            words += lists.last().last().words;
        }
    }
    // Long copies that make up half the notes or more give the transcript back: the notes' own words are what is
    // left of them.
    const bool mostlyCopied = longCopied > 0 && longCopied * 2 >= words;
    const auto echoes
        = [&](const Copying& copying) { return copying.voiced || (mostlyCopied && copying.longCopied > 0); };
    QStringList kept;
    for (const auto& [sentence, copying] : overview)
        if (!echoes(copying))
            kept.append(sentence);
    notes.overview = kept.join(u' ');
    qsizetype list = 0;
    for (QList<NoteItem>* items : {&notes.points, &notes.decisions, &notes.actions}) {
        QList<NoteItem> own;
        for (qsizetype i = 0; i < items->size(); ++i)
            if (!echoes(lists[list][i]))
                own.append((*items)[i]);
        *items = own;
        ++list;
    }
    return notes;
}

int echoingItems(const PartNotes& notes, const QString& transcript)
{
    return itemCount(notes) - itemCount(withoutEchoes(notes, transcript));
}

PartNotes combinedNotes(const QList<PartNotes>& parts)
{
    PartNotes whole;
    QStringList overview;
    QList<ItemWords> seenSentences, seen;
    for (const PartNotes& part : parts) {
        for (const QString& sentence : sentencesOf(part.overview)) {
            const ItemWords words(sentence);
            if (!words.isEmpty()
                && std::none_of(seenSentences.begin(), seenSentences.end(),
                    [&](const ItemWords& kept) { return saysTheSame(kept, words); })) {
                seenSentences.append(words);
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

int repeatedItems(const PartNotes& notes)
{
    const PartNotes distinct = combinedNotes({notes});
    return int(notes.points.size() + notes.decisions.size() + notes.actions.size() - distinct.points.size()
        - distinct.decisions.size() - distinct.actions.size());
}

int itemCount(const PartNotes& notes)
{
    return int(
        sentencesOf(notes.overview).size() + notes.points.size() + notes.decisions.size() + notes.actions.size());
}

PartFaults partFaults(const PartNotes& notes, const QString& transcriptPart)
{
    const int items = int(notes.points.size() + notes.decisions.size() + notes.actions.size());
    const int repeats = repeatedItems(notes);
    // One repeat among a few items is a small fault the combining mends; half of them said again is an answer
    // that did not take notes.
    constexpr int leastRepeats = 2;
    return {echoingItems(notes, transcriptPart) > 0, repeats >= leastRepeats && repeats * 2 >= items};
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
