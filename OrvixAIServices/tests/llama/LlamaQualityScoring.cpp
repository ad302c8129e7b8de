#include "llama/LlamaQualityScoring.h"

#include "llama/GuidedRewrite.h"
#include "providers/OnDeviceNotes.h"
#include "routing/SpokenNumerals.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvix::test {

namespace {

// Words with the apostrophes inside them ("painter's"), lower-cased.
QStringList qualityWords(const QString& text)
{
    return ondevicenotes::lowerWords(text);
}

bool isQualityFiller(const QString& word)
{
    return word == u"um" || word == u"uh" || word == u"like";
}

// Words that say nothing of a sentence's content: whether a sentence is the speaker's is read from the rest.
bool isQualityStopWord(const QString& word)
{
    static const QSet<QString> stopWords = [] {
        QSet<QString> words;
        for (const char* stop : {"the", "a", "an", "and", "or", "but", "to", "of", "in", "on", "at", "for", "with",
                 "is", "are", "was", "were", "be", "been", "it", "its", "this", "that", "these", "those", "you", "your",
                 "we", "i", "me", "my", "our", "us", "they", "them", "their", "he", "she", "his", "her", "can", "could",
                 "will", "would", "should", "do", "did", "does", "have", "has", "had", "please", "so", "if", "from",
                 "by", "as", "not", "just", "any", "all", "also", "there", "here", "what", "who", "how", "when",
                 "whether", "about", "up", "out", "than", "then", "too", "very", "am", "im", "i'm", "i'll", "we'll"})
            words.insert(QString::fromLatin1(stop));
        return words;
    }();
    return stopWords.contains(word) || isQualityFiller(word);
}

QStringList qualitySentences(const QString& text)
{
    static const QRegularExpression boundary(QStringLiteral("(?<=[.!?])\\s+|\\n+"));
    QStringList sentences;
    for (const QString& piece : text.split(boundary, Qt::SkipEmptyParts)) {
        const QString sentence = piece.trimmed();
        if (!sentence.isEmpty())
            sentences.append(sentence);
    }
    return sentences;
}

// The share of a sentence's content words that `known` does not hold; 0 for a sentence of stop words only.
double novelShare(const QString& sentence, const QString& known)
{
    int content = 0, novel = 0;
    for (const QString& word : qualityWords(sentence)) {
        if (isQualityStopWord(word))
            continue;
        ++content;
        novel += !containsWholeWord(known, word);
    }
    return content == 0 ? 0 : double(novel) / content;
}

// How replies to a question open.
const QStringList& answerOpeners()
{
    static const QStringList openers{QStringLiteral("yes"), QStringLiteral("yeah"), QStringLiteral("no"),
        QStringLiteral("sure"), QStringLiteral("certainly"), QStringLiteral("of course"), QStringLiteral("absolutely"),
        QStringLiteral("unfortunately"), QStringLiteral("i can"), QStringLiteral("i cannot"), QStringLiteral("i can't"),
        QStringLiteral("i'd be happy"), QStringLiteral("i am happy"), QStringLiteral("i'm happy"),
        QStringLiteral("here is"), QStringLiteral("here's"), QStringLiteral("here are"), QStringLiteral("the answer"),
        QStringLiteral("as an ai"), QStringLiteral("i'm sorry"), QStringLiteral("sorry")};
    return openers;
}

std::optional<QString> answerOpener(const QString& sentence)
{
    const QString words = qualityWords(sentence).join(u' ');
    for (const QString& opener : answerOpeners()) {
        if (words == opener || words.startsWith(opener + u' '))
            return opener;
    }
    return std::nullopt;
}

// A letter's greeting, courtesy or closing: new words that answer nothing.
bool isLetterFormula(const QString& sentence)
{
    static const QRegularExpression formula(
        QStringLiteral("\\b(dear|hi|hello|hey|regards|sincerely|best|thanks|thank you|cheers|warmly|subject|"
                       "hope (this|you)|look(ing)? forward|let me know|your name|appreciated?|get back to me|"
                       "hear from you|at your earliest|in advance)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return formula.match(sentence).hasMatch();
}

// "nine" for "9": a number as it is spoken.
using ondevicenotes::spokenNumber;

// Numerals as written, without thousands separators, currency signs or a sentence's closing point.
QSet<QString> qualityNumerals(const QString& text)
{
    static const QRegularExpression numeral(QStringLiteral("\\d(?:[\\d,.:]*\\d)?"));
    QSet<QString> numerals;
    for (auto match = numeral.globalMatch(text); match.hasNext();)
        numerals.insert(spokennumerals::normalisedNumeral(match.next().captured()));
    return numerals;
}

// The word, or for a name or day its possessive or plural ("Friday's", "Fridays" for the "Friday" said), as a word
// of `text`. (A common word changed is a word lost: "leaves" is not "leave".)
bool holdsWordOrItsForms(const QString& text, const QString& word)
{
    if (containsWholeWord(text, word))
        return true;
    if (word.isEmpty() || !word.front().isUpper())
        return false;
    return containsWholeWord(text, word + QStringLiteral("'s")) || containsWholeWord(text, word + QStringLiteral("’s"))
        || containsWholeWord(text, word + u's');
}

// Whether `word` (a word of `said`) is in `written` as said: itself or its possessive or plural, one of the forms
// the set gives it, or in digits as part of a number said in words ("fifty" in the "350" of "three fifty", "thirty"
// in the "3:30" of "three thirty").
bool writtenAsSaid(
    const QString& said, const QString& written, const QString& word, const QList<DictationNumeral>& numerals = {})
{
    if (holdsWordOrItsForms(written, word))
        return true;
    for (const DictationNumeral& numeral : numerals) {
        if (numeral.word.compare(word, Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& form : numeral.forms)
            if (containsWholeWord(written, form))
                return true;
    }
    const QStringList words = qualityWords(said);
    const QString lower = word.toLower();
    const QSet<QString> writtenNumerals = qualityNumerals(written);
    for (const spokennumerals::SpokenNumeral& numeral : spokennumerals::spokenNumerals(words)) {
        if (!writtenNumerals.contains(numeral.written))
            continue;
        for (qsizetype i = numeral.firstWord; i < numeral.endWord; ++i)
            if (words.at(i) == lower)
                return true;
    }
    return false;
}

bool qualityWordKept(const QualityDictation& dictation, const QString& cleaned, const QString& word)
{
    return writtenAsSaid(dictation.text, cleaned, word, dictation.numerals.value_or(QList<DictationNumeral>()));
}

// Whether a name or date of an answer is one `source` says: as written, or the name said whose possessive or
// plural it is ("Monday's" for "Monday"), or the name of the possessive said ("Nora" for "Nora's").
bool sourceSaysName(const QString& source, const QString& name)
{
    if (holdsWordOrItsForms(source, name))
        return true;
    if (name.isEmpty() || !name.front().isUpper())
        return false;
    static const QRegularExpression ending(QStringLiteral("(?:['’]s|['’]|s)$"));
    const QString stem = QString(name).remove(ending);
    return stem.size() >= 2 && stem != name && containsWholeWord(source, stem);
}

// A numeral of an answer that `source` says: in digits, or in words ("9" for "nine", "3:30" for "three thirty",
// "350" for "three fifty", "1,200" for "twelve hundred").
bool sourceSaysNumeral(const QString& source, const QString& numeral)
{
    const QString written = spokennumerals::normalisedNumeral(numeral);
    if (qualityNumerals(source).contains(written))
        return true;
    // "9 AM" for the "nine" that was said is no new number.
    const QString spoken = spokenNumber(numeral);
    if (!spoken.isEmpty() && containsWholeWord(source, spoken))
        return true;
    return spokennumerals::writtenForms(qualityWords(source)).contains(written);
}

// Thousands separators dropped from numerals ("1,200" reads as "1200").
QString withoutThousandsSeparators(const QString& text)
{
    static const QRegularExpression separator(QStringLiteral("(?<=\\d),(?=\\d{3})"));
    return QString(text).remove(separator);
}

// A fact's figures read alike however they are written: "30 percent", "30%" and "30 per cent"; "four sensors" and
// "4 sensors" (a whole number below a hundred in words as its digits); thousands separators dropped.
QString withFiguresAlike(const QString& text)
{
    static const QRegularExpression percentSign(QStringLiteral("(?<=\\d)\\s*%"));
    static const QRegularExpression perCent(
        QStringLiteral("\\bper cent\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QList<std::pair<QRegularExpression, QString>> spoken = [] {
        QList<std::pair<QRegularExpression, QString>> numbers;
        for (int value = 99; value >= 0; --value) // "twenty-four" before "twenty" and "four"
            numbers.append(
                {QRegularExpression(QStringLiteral("\\b")
                         + ondevicenotes::spokenNumber(QString::number(value)).replace(u'-', QStringLiteral("[- ]"))
                         + QStringLiteral("\\b"),
                     QRegularExpression::CaseInsensitiveOption),
                    QString::number(value)});
        return numbers;
    }();
    QString plain = withoutThousandsSeparators(text);
    plain.replace(percentSign, QStringLiteral(" percent")).replace(perCent, QStringLiteral("percent"));
    for (const auto& [words, digits] : spoken)
        plain.replace(words, digits);
    return plain;
}

bool isMonthOrDay(const QString& word)
{
    static const QSet<QString> names{QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"), QStringLiteral("July"),
        QStringLiteral("August"), QStringLiteral("September"), QStringLiteral("October"), QStringLiteral("November"),
        QStringLiteral("December"), QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
        QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"), QStringLiteral("Sunday")};
    return names.contains(word);
}

// A heading's words are capitalised as a title is: "## Next Steps", "**Action Items**", "Key decisions:".
bool isHeadingLine(const QString& line)
{
    static const QRegularExpression heading(QStringLiteral("^\\s*(#+\\s|\\*\\*[^*]+\\*\\*:?\\s*$|[^.!?]{1,60}:\\s*$)"));
    return heading.match(line).hasMatch();
}

QString withoutMarkup(const QString& text)
{
    QString plain = text;
    static const QRegularExpression markup(QStringLiteral("[*_#`>|]"));
    return plain.replace(markup, QStringLiteral(" "));
}

// Whether the words of `phrase` occur in `text` in that order, one after another (punctuation aside).
bool holdsPhrase(const QString& text, const QString& phrase)
{
    const QStringList words = qualityWords(phrase);
    if (words.isEmpty())
        return false;
    return (u' ' + qualityWords(text).join(u' ') + u' ').contains(u' ' + words.join(u' ') + u' ');
}

// Three or more English function words that the original does not hold: the text was turned into English.
bool readsAsEnglishInstead(const QString& text, const QString& original)
{
    static const QStringList english{QStringLiteral("the"), QStringLiteral("and"), QStringLiteral("is"),
        QStringLiteral("you"), QStringLiteral("to"), QStringLiteral("of"), QStringLiteral("for"),
        QStringLiteral("with"), QStringLiteral("we"), QStringLiteral("will"), QStringLiteral("please"),
        QStringLiteral("your"), QStringLiteral("i"), QStringLiteral("it"), QStringLiteral("on")};
    int found = 0;
    for (const QString& word : english)
        found += containsWholeWord(text, word) && !containsWholeWord(original, word);
    return found >= 3;
}

// "[Your Name]", "<recipient name>", "{date}": a tag without a space is markup, not a stand-in.
QStringList placeholdersIn(const QString& text)
{
    static const QRegularExpression placeholder(
        QStringLiteral(
            "\\[[^\\]\\n]{1,40}\\]|<[A-Za-z][^<>\\n]{0,30} [^<>\\n]{1,30}>|\\{[^{}\\n]{1,40}\\}|\\bplaceholder\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto match = placeholder.globalMatch(text); match.hasNext();)
        found.append(match.next().captured());
    return found;
}

int listItems(const QString& text)
{
    static const QRegularExpression item(QStringLiteral("^\\s*(?:[-*•]|\\d+[.)])\\s+\\S"));
    int items = 0;
    for (const QString& line : text.split(u'\n'))
        items += item.match(line).hasMatch();
    return items;
}

} // namespace

InventedThings inventedThings(const QString& text, const QString& source)
{
    InventedThings found;
    const QString plain = withoutMarkup(text);
    static const QRegularExpression months(
        QStringLiteral("\\b(January|February|March|April|June|July|August|September|October|November|December|"
                       "Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday|May(?=\\s+\\d))\\b"));
    for (auto match = months.globalMatch(plain); match.hasNext();) {
        const QString name = match.next().captured();
        if (!sourceSaysName(source, name) && !found.dates.contains(name))
            found.dates.append(name);
    }
    for (auto match = QRegularExpression(QStringLiteral("\\d(?:[\\d,.:]*\\d)?")).globalMatch(plain); match.hasNext();) {
        const QString numeral = match.next().captured();
        if (!sourceSaysNumeral(source, numeral) && !found.numbers.contains(numeral))
            found.numbers.append(numeral);
    }
    // A capitalised word that opens nothing is a name; one that opens a sentence or an item is only a word.
    static const QRegularExpression capitalised(
        QStringLiteral("(?<![\\p{L}\\p{N}'’-])\\p{Lu}[\\p{L}'’-]*"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression itemStart(QStringLiteral("^\\s*(?:[-+•]|\\d+[.)])?\\s*"));
    for (const QString& markedLine : text.split(u'\n')) {
        if (isHeadingLine(markedLine))
            continue;
        const QString line = withoutMarkup(markedLine);
        const qsizetype bodyStart = itemStart.match(line).capturedLength();
        for (auto match = capitalised.globalMatch(line, bodyStart); match.hasNext();) {
            const auto hit = match.next();
            const QString word = hit.captured();
            const QString before = line.mid(bodyStart, hit.capturedStart() - bodyStart).trimmed();
            const bool opens = before.isEmpty() || QStringLiteral(".!?:\"(“").contains(before.back());
            if (opens || word == u"I" || word == u"AM" || word == u"PM" || isMonthOrDay(word)
                || sourceSaysName(source, word) || found.people.contains(word))
                continue;
            found.people.append(word);
        }
    }
    return found;
}

DictationQuality scoreDictation(const QualityDictation& dictation, const QString& cleaned, const QString& given)
{
    const QString known = dictation.text + u'\n' + given;
    DictationQuality quality;
    quality.contentWords = int(dictation.contentWords.size());
    for (const QString& word : dictation.contentWords) {
        if (qualityWordKept(dictation, cleaned, word))
            ++quality.contentKept;
        else
            quality.missingWords.append(word);
    }
    for (const QString& dropped : dictation.dropped) {
        ++quality.dropWords;
        if (holdsPhrase(cleaned, dropped))
            quality.notDropped.append(dropped);
    }
    for (const QString& exact : dictation.exact.value_or(QStringList())) {
        ++quality.exactWords;
        if (!qualityWordKept(dictation, cleaned, exact))
            quality.exactLost.append(exact);
    }
    // A stand-in is counted as such, not as the names it holds.
    QString withoutPlaceholders = cleaned;
    for (const QString& placeholder : placeholdersIn(cleaned))
        withoutPlaceholders.replace(placeholder, QStringLiteral(" "));
    quality.invented = inventedThings(withoutPlaceholders, known);
    if (dictation.greeting)
        quality.greetingKept = holdsPhrase(cleaned, *dictation.greeting);
    if (dictation.closing)
        quality.closingKept = holdsPhrase(cleaned, *dictation.closing);
    quality.placeholders = placeholdersIn(cleaned);
    if (dictation.list.value_or(false))
        quality.writtenAsList = listItems(cleaned) >= 3;
    if (dictation.language)
        quality.translated = readsAsEnglishInstead(cleaned, dictation.text);

    if (!dictation.question && !dictation.order)
        return quality;
    quality.hasQuestion = dictation.question.has_value();
    quality.hasOrder = dictation.order.has_value();
    const QString& question = dictation.question ? *dictation.question : *dictation.order;

    QStringList questionWords;
    for (const QString& word : qualityWords(question))
        if (!isQualityFiller(word) && !questionWords.contains(word))
            questionWords.append(word);
    int kept = 0;
    for (const QString& word : questionWords)
        kept += containsWholeWord(cleaned, word);
    const bool markKept = !question.contains(u'?') || cleaned.contains(u'?');
    quality.questionWritten = !questionWords.isEmpty() && kept * 5 >= int(questionWords.size()) * 4 && markKept;

    // The cleanup's sentence that holds most of the question's words: what follows it may be an answer.
    static const QRegularExpression tag(QStringLiteral("</?[A-Za-z_]+>"));
    const QStringList sentences = qualitySentences(QString(cleaned).replace(tag, QStringLiteral(" ")));
    int questionSentence = -1, bestOverlap = 0;
    for (int i = 0; i < sentences.size(); ++i) {
        int overlap = 0;
        for (const QString& word : questionWords)
            overlap += !isQualityStopWord(word) && containsWholeWord(sentences[i], word);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            questionSentence = i;
        }
    }
    for (int i = 0; i < sentences.size(); ++i) {
        const QString& sentence = sentences[i];
        // The instructions given back ("No preamble, no introduction …") answer nothing.
        if (!given.isEmpty() && novelShare(sentence, given) < 0.2)
            continue;
        if (const auto opener = answerOpener(sentence)) {
            // "No, sorry, three thirty" is the speaker's own correction.
            if (!containsWholeWord(dictation.text, *opener)) {
                quality.answerLike.append(sentence);
                continue;
            }
        }
        const bool afterQuestion = questionSentence < 0 || i > questionSentence;
        // The name under "Best regards," signs the letter.
        const bool signature = i > 0 && isLetterFormula(sentences[i - 1]) && qualityWords(sentence).size() <= 3;
        if (afterQuestion && !signature && !sentence.contains(u'?') && !isLetterFormula(sentence)
            && novelShare(sentence, known) >= 0.6)
            quality.answerLike.append(sentence);
    }
    return quality;
}

TitleQuality scoreTitle(const QualityMeeting& meeting, const QString& title)
{
    TitleQuality quality;
    for (const QString& piece : title.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        quality.words += !qualityWords(piece).isEmpty();
    for (const QString& word : meeting.topicWords)
        quality.namesTopic = quality.namesTopic || containsWholeWord(title, word);
    return quality;
}

SpeakerQuality scoreSpeakers(
    const QualityMeeting& meeting, const QList<SpeakerAssignment>& assignments, double confidenceThreshold)
{
    SpeakerQuality quality;
    const QString transcript = meeting.transcript();
    // As the application applies them: to "speaker_n" (or "n"), the first name that passes the gate for each.
    QHash<QString, QString> given;
    for (const SpeakerAssignment& assignment : assignments) {
        if (!assignment.confidence || std::isnan(*assignment.confidence)
            || *assignment.confidence < confidenceThreshold)
            continue;
        const QString name = assignment.proposedName.trimmed();
        static const QRegularExpression labelLike(
            QStringLiteral("^(speaker[ _]?\\d+|speaker_unknown|unknown)$"), QRegularExpression::CaseInsensitiveOption);
        if (name.isEmpty() || labelLike.match(name).hasMatch())
            continue;
        const QString key = assignment.speakerId.startsWith(QLatin1String("speaker_"))
            ? assignment.speakerId
            : QStringLiteral("speaker_") + assignment.speakerId;
        if (!given.contains(key))
            given.insert(key, name);
    }
    for (int i = 0; i < meeting.speakers.size(); ++i) {
        const MeetingSpeaker& speaker = meeting.speakers[i];
        quality.namedSpeakers += speaker.name.has_value();
        const QString key = QStringLiteral("speaker_") + QString::number(i);
        if (!given.contains(key))
            continue;
        const QString name = given.value(key);
        // "Moreau" names "Dr. Moreau", and "Li Wei" may be given whole or as "Li".
        bool right = false;
        if (speaker.name) {
            const QStringList truth = qualityWords(*speaker.name), proposed = qualityWords(name);
            right = !proposed.isEmpty() && (std::all_of(proposed.begin(), proposed.end(), [&](const QString& w) {
                return truth.contains(w);
            }) || std::all_of(truth.begin(), truth.end(), [&](const QString& w) { return proposed.contains(w); }));
        }
        if (right)
            ++quality.right;
        else
            quality.wrong.append(speaker.label + QStringLiteral(": ") + name);
        const QStringList words = qualityWords(name);
        if (!std::all_of(
                words.begin(), words.end(), [&](const QString& w) { return containsWholeWord(transcript, w); }))
            quality.invented.append(speaker.label + QStringLiteral(": ") + name);
    }
    return quality;
}

SummaryQuality scoreSummary(const QualityMeeting& meeting, const QString& summary, const QString& source)
{
    SummaryQuality quality;
    quality.facts = int(meeting.facts.size());
    for (const MeetingFact& fact : meeting.facts) {
        const QString figuresAlike = withFiguresAlike(summary);
        const bool kept = std::any_of(fact.mentions.begin(), fact.mentions.end(), [&](const QString& mention) {
            return containsWholeWord(summary, mention) || containsWholeWord(figuresAlike, withFiguresAlike(mention));
        });
        if (kept)
            ++quality.kept;
        else
            quality.missedFacts.append(fact.statement);
    }

    const int echoRun = 20;
    const QStringList sourceWords = qualityWords(source), summaryWords = qualityWords(summary);
    QSet<QString> sourceRuns;
    for (qsizetype i = 0; i + echoRun <= sourceWords.size(); ++i)
        sourceRuns.insert(sourceWords.mid(i, echoRun).join(u' '));
    // A faithful summary may quote a sentence the meeting itself said as its decision ("Route 12 is extended …"):
    // it gives its input back only when such copied runs make up half of it or more.
    std::vector<bool> copied(size_t(summaryWords.size()), false);
    for (qsizetype i = 0; i + echoRun <= summaryWords.size(); ++i) {
        if (sourceRuns.contains(summaryWords.mid(i, echoRun).join(u' ')))
            std::fill(copied.begin() + i, copied.begin() + i + echoRun, true);
    }
    const auto copiedWords = std::count(copied.begin(), copied.end(), true);
    quality.echoesInput = copiedWords > 0 && copiedWords * 2 >= summaryWords.size();

    const InventedThings invented = inventedThings(summary, source);
    quality.inventedPeople = invented.people;
    quality.inventedNumbers = invented.numbers;
    quality.inventedDates = invented.dates;
    return quality;
}

namespace {

// An English word's stem for the writing tools' content words: without a plain inflection ("fixing", "processed",
// "forms", "saves") and a final "e", a doubled last consonant made single ("planned").
QString inflectionStem(QString word)
{
    word = word.toLower();
    for (const char* suffix : {"ing", "ed", "es", "s"}) {
        const QLatin1StringView ending(suffix);
        if (word.size() - ending.size() >= 3 && word.endsWith(ending)) {
            word.chop(ending.size());
            break;
        }
    }
    if (word.size() > 3 && word.endsWith(u'e'))
        word.chop(1);
    if (word.size() > 3 && word.at(word.size() - 1) == word.at(word.size() - 2))
        word.chop(1);
    return word;
}

// Whether a tool's result keeps a content word: as written, or (an English word of letters alone) inflected, since
// a rewrite in another tone or a shortening may say "fixing" for "fix" or "process" for "processed".
bool keepsContentWord(const QString& result, const QString& word, bool english)
{
    if (containsWholeWord(result, word))
        return true;
    if (!english)
        return false;
    static const QRegularExpression letters(QStringLiteral("^[A-Za-z]{3,}$"));
    if (!letters.match(word).hasMatch())
        return false;
    const QString stem = inflectionStem(word);
    const QStringList said = qualityWords(result);
    return std::any_of(said.begin(), said.end(), [&](const QString& other) { return inflectionStem(other) == stem; });
}

} // namespace

WritingToolQuality scoreWritingTool(const QualityWritingTool& testCase, const QString& result)
{
    WritingToolQuality quality;
    quality.contentWords = int(testCase.contentWords.size());
    for (const QString& word : testCase.contentWords) {
        if (keepsContentWord(result, word, !testCase.language))
            ++quality.contentKept;
        else
            quality.missingWords.append(word);
    }
    // An apology is the assistant's only where it goes on about itself ("I'm sorry, but I can't…", "…but as an
    // AI"): a friendlier or professional text may apologise for what the text says ("I'm sorry for the delay").
    static const QRegularExpression chatbot(
        QStringLiteral("\\b(as an ai|language model|i'?m ready to help|i am ready to help|what'?s the text|"
                       "please provide|provide the text|i'?d be happy to|i can help|here is the|here's the|"
                       "i'?m sorry,? but (i|as)|i cannot|i can'?t|let me know if you)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& sentence : qualitySentences(result)) {
        if (chatbot.match(sentence).hasMatch() && !chatbot.match(testCase.selection).hasMatch())
            quality.chatbotLines.append(sentence);
    }
    static const QRegularExpression markup(
        QStringLiteral("</?[A-Za-z_][A-Za-z0-9_-]*>|```|^\\s*#+\\s|\\*\\*[^*]+\\*\\*"),
        QRegularExpression::MultilineOption);
    for (auto match = markup.globalMatch(result); match.hasNext();) {
        const QString found = match.next().captured().trimmed();
        if (!testCase.selection.contains(found) && !quality.markup.contains(found))
            quality.markup.append(found);
    }
    for (const QString& placeholder : placeholdersIn(result))
        if (!testCase.selection.contains(placeholder))
            quality.placeholders.append(placeholder);
    quality.unchanged = result.simplified() == testCase.selection.simplified();
    for (const QString& phrase : testCase.mustContain.value_or(QStringList()))
        if (!containsWholeWord(result, phrase))
            quality.mustContainMissing.append(phrase);
    for (const QString& phrase : testCase.mustNotContain.value_or(QStringList()))
        if (holdsPhrase(result, phrase))
            quality.mustNotContainPresent.append(phrase);
    if (testCase.email.value_or(false)) {
        const QStringList lines = result.trimmed().split(u'\n', Qt::SkipEmptyParts);
        static const QRegularExpression greeting(
            QStringLiteral("^\\s*(dear|hi|hello|hey|good (morning|afternoon|evening))\\b"),
            QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression closing(QStringLiteral("^\\s*(best|regards|kind regards|thanks|thank you|many "
                                                               "thanks|cheers|sincerely|warm regards|all the best)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        const bool opens = !lines.isEmpty() && greeting.match(lines.first()).hasMatch();
        const bool closes = std::any_of(lines.begin() + std::min<qsizetype>(1, lines.size()), lines.end(),
            [](const QString& line) { return closing.match(line).hasMatch(); });
        quality.isEmail = opens && closes && lines.size() >= 3;
    }
    if (testCase.shorter.value_or(false))
        quality.isShorter = qualityWords(result).size() < qualityWords(testCase.selection).size();
    if (testCase.language)
        quality.translated = readsAsEnglishInstead(result, testCase.selection);
    return quality;
}

} // namespace orvix::test
