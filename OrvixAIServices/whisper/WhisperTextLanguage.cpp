#include "WhisperTextLanguage.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace orvix {

namespace {

// Each language's marked words, none of them a word of another of the six (in lower case, accents as written).
const QHash<QString, QString>& whisperMarkedWords()
{
    static const QHash<QString, QString> words = [] {
        const struct {
            const char* language;
            const char* words;
        } lists[] = {
            {"en",
                "the and of to with that this for you have are be not what from they would my your our but at which "
                "there their has been it she them these those because about can could should just very please some "
                "we're i'm it's don't then than when where who how why know think want really thank thanks"},
            {"es",
                "el los las del y muy pero hay yo sus también cuando dónde donde más tengo tiene hace eso ese esa "
                "gracias ayer hoy usted nosotros pues había qué cómo hasta estoy están mañana entonces ahora aquí "
                "bueno siempre ella ellos puede quiero tenemos necesito hacer después"},
            {"fr",
                "les des du et est une dans avec pour pas je nous vous elle ce au aux sur sont très aussi être avoir "
                "cette ces leur suis où ça c'est j'ai alors maintenant aujourd'hui beaucoup toujours rien merci oui "
                "peut faire fait comme chez encore quand donc depuis parce après avant déjà"},
            {"it",
                "gli della delle degli di è che per sono questo questa anche molto perché nel nella alla alle ho "
                "siamo io ci grazie oggi ieri domani dove allora adesso bene niente ancora fatto hanno essere più già "
                "poi qualcosa"},
            {"pt",
                "não com em dos das os na você muito isso são ao pelo pela tem têm foi hoje ontem amanhã onde então "
                "agora aqui bom obrigado obrigada fazer quero temos preciso nós ele ela eles depois"},
            {"de",
                "der das und ist nicht ich sie wir mit zu auf ein eine den dem von für auch sich wie noch bitte danke "
                "heute haben habe sind wird kann aber oder jetzt schon dann wenn weil sehr gut nur alles etwas immer "
                "wieder viel"},
        };
        QHash<QString, QString> made;
        QSet<QString> shared;
        for (const auto& list : lists) {
            for (const QString& word : QString::fromUtf8(list.words).split(u' ', Qt::SkipEmptyParts)) {
                const auto found = made.constFind(word);
                if (found != made.cend() && *found != QString::fromLatin1(list.language))
                    shared.insert(word);
                made.insert(word, QString::fromLatin1(list.language));
            }
        }
        for (const QString& word : std::as_const(shared))
            made.remove(word);
        return made;
    }();
    return words;
}

QStringList whisperSentences(const QString& text)
{
    static const QRegularExpression ends(QStringLiteral("[.!?¿¡…;:]+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(ends, Qt::SkipEmptyParts);
}

QStringList whisperWords(const QString& sentence)
{
    static const QRegularExpression separators(
        QStringLiteral("[^\\w'’]+"), QRegularExpression::UseUnicodePropertiesOption);
    QString lower = sentence.toLower();
    lower.replace(u'’', u'\'');
    return lower.split(separators, Qt::SkipEmptyParts);
}

// The marked words of each language among `words`, each counted once.
QHash<QString, int> whisperMarkedCounts(const QStringList& words)
{
    const QHash<QString, QString>& marked = whisperMarkedWords();
    QHash<QString, QSet<QString>> seen;
    for (const QString& word : words) {
        QString language = marked.value(word);
        // French elisions ("qu'elle", "d'une", "n'oublie") are French's alone among the six; "l'" is Italian's too.
        if (language.isEmpty() && word.size() > 2 && word[1] == u'\'' && QStringView(u"jdnqcsm").contains(word[0]))
            language = QStringLiteral("fr");
        if (language.isEmpty() && word.startsWith(u"qu'"))
            language = QStringLiteral("fr");
        if (!language.isEmpty())
            seen[language].insert(word);
    }
    QHash<QString, int> counts;
    for (auto language = seen.cbegin(); language != seen.cend(); ++language)
        counts.insert(language.key(), int(language.value().size()));
    return counts;
}

// A word with a letter English spelling has no use for: an accent, ñ, ç, ß.
bool whisperHasNonEnglishLetters(const QString& word)
{
    return std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetter() && c.unicode() > 0x7f; });
}

} // namespace

QStringList whisperWordedLanguages()
{
    return {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"), QStringLiteral("it"),
        QStringLiteral("pt"), QStringLiteral("de")};
}

QString whisperTextLeaning(const QString& text)
{
    const QHash<QString, int> counts = whisperMarkedCounts(whisperWords(text));
    QString best;
    int most = 0;
    bool tied = false;
    for (auto language = counts.cbegin(); language != counts.cend(); ++language) {
        if (language.value() > most) {
            most = language.value();
            best = language.key();
            tied = false;
        } else if (language.value() == most) {
            tied = true;
        }
    }
    return most >= 1 && !tied ? best : QString();
}

QString whisperTextLanguage(const QString& text)
{
    const QHash<QString, int> counts = whisperMarkedCounts(whisperWords(text));
    QString best;
    int most = 0;
    int next = 0;
    for (auto language = counts.cbegin(); language != counts.cend(); ++language) {
        if (language.value() > most) {
            next = most;
            most = language.value();
            best = language.key();
        } else {
            next = std::max(next, language.value());
        }
    }
    return most >= 3 && next * 2 <= most ? best : QString();
}

bool whisperTextMixesLanguages(const QString& text, const QString& written)
{
    for (const QString& sentence : whisperSentences(text)) {
        const QStringList words = whisperWords(sentence);
        const QHash<QString, int> counts = whisperMarkedCounts(words);
        const int own = counts.value(written);
        if (own < 2)
            continue;
        for (auto language = counts.cbegin(); language != counts.cend(); ++language) {
            if (language.key() != written && language.value() >= 2)
                return true;
        }
        if (written == u"en" && std::count_if(words.cbegin(), words.cend(), whisperHasNonEnglishLetters) >= 2)
            return true;
    }
    return false;
}

QChar::Script whisperTextScript(const QString& text)
{
    QHash<int, int> letters;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (!QChar::isLetter(code))
            continue;
        QChar::Script script = QChar::script(code);
        if (script == QChar::Script_Common || script == QChar::Script_Inherited)
            continue;
        if (script == QChar::Script_Hiragana || script == QChar::Script_Katakana || script == QChar::Script_Hangul)
            script = QChar::Script_Han;
        ++letters[int(script)];
    }
    int most = 0;
    QChar::Script best = QChar::Script_Unknown;
    for (auto script = letters.cbegin(); script != letters.cend(); ++script) {
        if (script.value() > most) {
            most = script.value();
            best = QChar::Script(script.key());
        }
    }
    return best;
}

} // namespace orvix
