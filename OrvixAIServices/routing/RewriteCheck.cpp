/*
 * Judges whether a language model's rewrite of a dictation may stand in for it. Both texts are
 * reduced to folded words and sentences, and `judge` puts them through its tests in a fixed order,
 * returning at the first objection with a reason, a figure and the words that gave rise to it. The
 * tests before the content words are built look at phrases, tags and repeated runs; the later ones
 * share the source's language, its content words and the digits its spoken numbers could become.
 * The word lists are turned into lookups once and are read-only from then on.
 */
#include "routing/RewriteCheck.h"

#include "routing/SpokenNumerals.h"

#include "IcuRegex.h"
#include "UnicodeText.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>

namespace orvix {

namespace {

// The values index both `rewriteStopWords` and the vocabulary's `stopWords`, so a new language
// needs its stop words at the same position and a higher `rewriteLanguageCount`. The first value
// is also the outcome when no stop word is recognised.
enum class RewriteLanguage { english, french, spanish, german, italian, portuguese };
constexpr int rewriteLanguageCount = 6;

// Words that carry no content of their own, folded (lower case, no accents) and split at apostrophes as the
// texts are. A mode's closed set is here too (greetings and closings, "please"), so that an email's frame is
// neither content the dictation lacks nor content it loses.
constexpr std::array<const char*, rewriteLanguageCount> rewriteStopWords = {
    // English
    "a an the and or but nor so yet if then than that this these those there here it its i me my mine myself we "
    "us our ours you your yours he him his she her hers they them their theirs what which who whom whose when "
    "where why how all any both each few more most other some such no not only own same too very s t can will "
    "just don should now is am are was were be been being have has had having do does did doing would could "
    "might must shall may of at by for with about against between into through during before after above below "
    "to from up down in out on off over under again further also as because until while ll re ve d m o y isn "
    "aren wasn weren hasn haven hadn doesn didn won wouldn shouldn couldn mustn let lets please thank thanks hi "
    "hello hey dear regards best kind warm cheers sincerely wishes yes yeah yep ok okay oh well really maybe "
    "actually basically literally gonna wanna going get got",
    // French
    "le la les l un une des du de d au aux ce cet cette ces c ca cela ceci je j me m moi tu te t toi il elle on "
    "nous vous ils elles lui leur leurs se s son sa ses mon ma mes ton ta tes notre nos votre vos qui que qu quoi "
    "dont ou et mais donc or ni car ne n pas plus moins tres trop si y en a ai as avons avez ont avait avoir "
    "etre suis es est sommes etes sont etait sera serait fait faire pour par avec sans sous sur dans chez entre "
    "vers comme aussi alors bien tout tous toute toutes meme quand comment pourquoi quel quelle quels quelles "
    "bonjour salut cher chere madame monsieur cordialement amicalement merci bonne salutations oui non ok bon "
    "voila",
    // Spanish
    "el la los las lo un una unos unas de del al a y e o u pero sino que quien quienes cual cuales como cuando "
    "donde porque por para con sin sobre entre hacia hasta desde en es son soy eres somos era fue ser estar "
    "esta estoy estas estamos estan este esto estos ese esa eso esos esas yo tu ella nosotros vosotros ellos "
    "ellas usted ustedes me te se nos os le les mi mis tus su sus nuestro nuestra muy mas menos ya no si "
    "tambien hay ha he has han haber tengo tiene tienen hola querido querida estimado estimada saludos "
    "atentamente gracias favor cordialmente bueno pues vale",
    // German
    "der die das den dem des ein eine einen einem einer eines und oder aber denn doch sondern dass ich du er sie "
    "es wir ihr mich mir dich dir ihn ihm uns euch ihnen sein seine seinen ihre ihren mein meine meinen dein "
    "deine unser unsere euer ist sind bin bist war waren hat habe haben hast hatte wird werden wurde kann "
    "konnen kannst konnte soll sollen muss mussen will wollen mochte nicht kein keine auch noch schon so wie "
    "was wer wo wann warum welche welcher welches in im an am auf aus bei mit nach von vor zu zum zur fur uber "
    "unter durch gegen ohne um bis als wenn ob hallo liebe lieber sehr geehrte geehrter gruss grusse viele "
    "beste danke bitte ja nein mal also halt",
    // Italian
    "il lo la i gli le un uno una l di del della dei degli delle a al alla ai agli alle da dal dalla in nel "
    "nella nei su sul sulla con per tra fra e ed o ma pero che chi cui non si mi ti ci vi ne io tu lui lei noi "
    "voi loro mio mia miei mie tuo tua suo sua nostro vostro sono sei siamo siete era essere ho hai ha abbiamo "
    "avete hanno avere questo questa questi queste quello quella come quando dove perche quale molto piu anche "
    "gia ciao caro cara gentile saluti cordiali grazie distinti favore allora insomma tipo",
    // Portuguese
    "o a os as um uma uns umas de do da dos das em no na nos nas por pelo pela para com sem sobre entre e ou "
    "mas que quem qual quais como quando onde porque eu tu ele ela vos eles elas voce voces me te se lhe lhes "
    "meu minha meus minhas teu tua seu sua nosso nossa sou es somos sao era ser estar esta estou estamos estao "
    "este isto esse essa isso aquele ter tenho tem temos tinha ha muito mais menos ja nao sim tambem ola "
    "prezado prezada querido querida atenciosamente abracos obrigado obrigada cumprimentos favor entao tipo",
};

// Sounds and words that fill a pause in any of the languages; never content.
constexpr const char* rewriteFillers
    = "um umm uh uhh uhm er erm hmm hm mm mhm mmm ah ahh eh ehm euh heu bah ben hein beh ahm oh tja na like";

// Several words that together fill a pause.
constexpr const char* rewriteFillerPhrases[]
    = {"you know", "sort of", "kind of", "tu sais", "tu vois", "ya sabes", "o sea", "weisst du", "tipo assim"};

// Words with which a speaker takes back what came just before ("Tuesday no wait Wednesday"): the content words
// just before them may be left out of a rewrite.
constexpr const char* rewriteCorrectionMarkers[]
    = {"no wait", "wait no", "wait", "i mean", "sorry", "or rather", "rather", "scratch that", "make that",
        "non attends", "attends", "enfin", "plutot", "je veux dire", "pardon", "no espera", "espera", "digo",
        "mejor dicho", "perdon", "nein warte", "warte", "ich meine", "besser gesagt", "no aspetta", "aspetta", "cioe",
        "anzi", "volevo dire", "scusa", "nao espera", "quer dizer", "ou melhor", "desculpa"};
// Counted in words of every kind, not in content words: in "meet on Tuesday no wait Wednesday" the
// reach covers "tuesday" and "on", while "meet" stays required.
constexpr int rewriteCorrectionReach = 2;

// Number words up to twelve in the six languages, so that "three" and "3" are the same word.
constexpr std::pair<const char*, const char*> rewriteNumberWords[] = {{"zero", "0"}, {"one", "1"}, {"two", "2"},
    {"three", "3"}, {"four", "4"}, {"five", "5"}, {"six", "6"}, {"seven", "7"}, {"eight", "8"}, {"nine", "9"},
    {"ten", "10"}, {"eleven", "11"}, {"twelve", "12"}, {"deux", "2"}, {"trois", "3"}, {"quatre", "4"}, {"cinq", "5"},
    {"sept", "7"}, {"huit", "8"}, {"neuf", "9"}, {"dix", "10"}, {"onze", "11"}, {"douze", "12"}, {"cero", "0"},
    {"dos", "2"}, {"tres", "3"}, {"cuatro", "4"}, {"cinco", "5"}, {"seis", "6"}, {"siete", "7"}, {"ocho", "8"},
    {"nueve", "9"}, {"diez", "10"}, {"doce", "12"}, {"null", "0"}, {"eins", "1"}, {"zwei", "2"}, {"drei", "3"},
    {"vier", "4"}, {"funf", "5"}, {"sechs", "6"}, {"sieben", "7"}, {"acht", "8"}, {"neun", "9"}, {"zehn", "10"},
    {"elf", "11"}, {"zwolf", "12"}, {"due", "2"}, {"tre", "3"}, {"quattro", "4"}, {"cinque", "5"}, {"sette", "7"},
    {"otto", "8"}, {"nove", "9"}, {"dieci", "10"}, {"undici", "11"}, {"dodici", "12"}, {"dois", "2"}, {"duas", "2"},
    {"quatro", "4"}, {"sete", "7"}, {"oito", "8"}, {"dez", "10"}, {"doze", "12"}};

// A sentence's first words that ask something: the sentence is a question even where recognition gave it no
// question mark.
constexpr const char* rewriteInterrogatives
    = "what who whom whose where when why how which is are am was were do does did can could would will shall "
      "should may might have has isn aren doesn don didn won wouldn couldn shouldn quel quelle quels quelles qui "
      "quoi quand comment pourquoi combien est que cual cuales quien quienes donde cuando como cuanto cuanta "
      "cuantos cuantas wer wen wem wo wann warum wieso weshalb welche welcher welches kannst konnen konntest ist "
      "sind gibt cosa che chi dove perche quale quali quanto quanta qual quais quem onde quantos quantas";

// A sentence's first words that give the assistant an order.
constexpr const char* rewriteOrderOpenings[] = {"write", "tell me", "give me", "explain", "translate", "summarize",
    "summarise", "list", "make me", "create", "draft", "generate", "compose", "describe", "show me", "help me",
    "answer", "calculate", "define", "suggest", "recommend", "i want you to", "i need you to", "ecris", "ecrivez",
    "dis moi", "donne moi", "donnez moi", "explique", "expliquez", "traduis", "traduisez", "resume", "resumez",
    "redige", "redigez", "genere", "aide moi", "escribe", "escriba", "dime", "dame", "explica", "explique", "traduce",
    "traduzca", "redacta", "genera", "ayudame", "schreib", "schreibe", "sag mir", "gib mir", "erklar", "erklare",
    "ubersetze", "fasse", "erstelle", "hilf mir", "scrivi", "scriva", "dimmi", "dammi", "spiega", "traduci", "riassumi",
    "aiutami", "escreva", "escreve", "diga me", "explica", "traduza", "traduz", "resuma", "crie", "ajude me"};

// Words that open a discourse rather than say something; skipped before a sentence's first word is read.
constexpr const char* rewriteDiscourseOpenings
    = "so well okay ok hey please alors bon donc pues bueno entonces vale also na allora dunque entao bem";

// How a reply that answers opens.
constexpr const char* rewriteAnswerOpenings[] = {"yes", "yeah", "no", "sure", "certainly", "absolutely", "of course",
    "the answer", "oui", "non", "bien sur", "certainement", "evidemment", "si", "claro", "por supuesto", "ja", "nein",
    "naturlich", "klar", "sicher", "gerne", "certo", "certamente", "sim", "nao", "com certeza"};

// What an assistant says to the user, never a rewrite of someone's words: anywhere in the reply, or (the second
// list) as its opening, where a dictation rarely has them.
constexpr const char* rewriteChatbotPhrases[] = {"as an ai", "as an artificial intelligence", "as a language model",
    "as an ai language model", "i m an ai", "i am an ai", "i m ready to help", "i am ready to help",
    "i d be happy to help", "i would be happy to help", "i m happy to help", "how can i help you",
    "how can i assist you", "what s the text you d like", "what is the text you would like",
    "the text you d like me to", "the text you would like me to", "please provide the text", "please share the text",
    "provide the text you", "here s the rewritten", "here is the rewritten", "here s the revised",
    "here is the revised", "here s a rewritten", "here is a rewritten", "here s the corrected", "here is the corrected",
    "here s the formatted", "here is the formatted", "here s the cleaned", "here is the cleaned", "here s a polished",
    "here is a polished", "here s your email", "here is your email", "here s the email", "here is the email",
    "here s the text", "here is the text", "i don t have the ability", "i do not have the ability",
    "i can t assist with", "i cannot assist with", "i don t have access to", "i do not have access to",
    "rewritten text", "rewritten version", "revised version", "i apologize but", "i m glad to help", "i m here to help",
    "i am here to help", "provide me with the text", "the text you want me to", "i m unable to help",
    "i am unable to help", "i m sorry to hear", "i am sorry to hear", "i hope this helps", "i made a few changes",
    "the changes i made", "let me know if you d like", "let me know if you would like",
    // French
    "en tant qu ia", "en tant qu intelligence artificielle", "en tant que modele de langage",
    "je suis un modele de langage", "je suis pret a vous aider", "je suis prete a vous aider",
    "je serais ravi de vous aider", "comment puis je vous aider", "quel est le texte", "voici le texte",
    "voici la version", "voici votre", "voici l email", "voici le courriel", "texte reecrit", "version corrigee",
    "je n ai pas la capacite", "je ne peux pas vous aider",
    // Spanish
    "como una ia", "como inteligencia artificial", "como modelo de lenguaje", "como un modelo de lenguaje",
    "soy un modelo de lenguaje", "estoy listo para ayudar", "estoy lista para ayudar", "como puedo ayudarte",
    "en que puedo ayudarte", "cual es el texto", "aqui esta el texto", "aqui tienes el texto", "aqui tienes la version",
    "aqui esta la version", "texto reescrito", "no tengo la capacidad",
    // German
    "als ki", "als eine ki", "als kunstliche intelligenz", "als sprachmodell", "ich bin ein sprachmodell",
    "ich bin bereit zu helfen", "ich bin bereit dir zu helfen", "wie kann ich helfen", "wie kann ich ihnen helfen",
    "wie kann ich dir helfen", "welchen text mochtest du", "welchen text mochten sie", "hier ist der text",
    "hier ist die uberarbeitete", "hier ist der uberarbeitete", "uberarbeiteter text", "ich habe nicht die moglichkeit",
    // Italian
    "come ia", "come un ia", "come intelligenza artificiale", "come modello linguistico", "come un modello linguistico",
    "sono un modello linguistico", "sono pronto ad aiutarti", "sono pronta ad aiutarti", "come posso aiutarti",
    "qual e il testo", "ecco il testo", "ecco la versione", "testo riscritto", "non ho la capacita",
    // Portuguese
    "como uma ia", "como modelo de linguagem", "como um modelo de linguagem", "sou um modelo de linguagem",
    "estou pronto para ajudar", "estou pronta para ajudar", "como posso ajudar", "em que posso ajudar",
    "qual e o texto", "aqui esta o texto", "aqui esta a versao", "nao tenho a capacidade"};
// Matched at the rewrite's first word, in list order, and the first match decides. The fuller
// "certainly here" stands before the bare "certainly" so that it is the one reported.
constexpr const char* rewriteChatbotOpenings[] = {"sure here", "certainly here", "of course here", "absolutely here",
    "sure thing", "i m sorry but", "i am sorry but", "i apologize but", "great question", "okay here", "ok here",
    "here is", "here s", "here are", "certainly", "absolutely", "bien sur voici", "je suis desole mais", "desole mais",
    "claro aqui", "por supuesto aqui", "lo siento pero", "gerne hier", "naturlich hier", "sicher hier",
    "es tut mir leid aber", "certo ecco", "mi dispiace ma", "com certeza aqui", "sinto muito mas", "desculpe mas"};

// The invention test's bounds: a rewrite invents when it adds at least this many content words, and more than
// the source holds.
constexpr int rewriteInventedWords = 8;
// An echo brings at least this many content words the source lacks, and they are at least half of its own.
constexpr int rewriteEchoNewWords = 2;
// A rewrite obeys an order when it adds at least this many content words, and as many as the order holds.
constexpr int rewriteObeyingWords = 4;

// Splits at spaces, and adjacent literals in the lists are joined by the language without a
// separator. A continued line therefore has to end with a space, or its last word fuses with the
// first of the next line and neither is recognised.
QStringList rewriteWordsOf(const char* list)
{
    // Read as Latin-1 and compared with folded text later on, so an entry has to be written as
    // folding leaves it, without capitals or accents: "tres" for "très".
    return QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts);
}

// The word lists as lookups. Single words go into sets, while phrases stay lists of words so that
// they are compared word by word and do not match inside a longer word.
struct RewriteVocabulary {
    std::array<QSet<QString>, rewriteLanguageCount> stopWords;
    QSet<QString> fillers;
    QList<QStringList> fillerPhrases;
    // Order matters here: the first marker that fits at a word is taken.
    QList<QStringList> correctionMarkers;
    QHash<QString, QString> numberWords;
    QSet<QString> interrogatives;
    QList<QStringList> orderOpenings;
    QSet<QString> discourseOpenings;
    QList<QStringList> answerOpenings;
    QList<QStringList> chatbotPhrases;
    QList<QStringList> chatbotOpenings;

    // Takes the array by reference, so that its length is kept and the loop can run over it.
    template <typename List>
    static QList<QStringList> phrases(const List& list)
    {
        QList<QStringList> result;
        for (const char* phrase : list)
            result.append(rewriteWordsOf(phrase));
        return result;
    }

    // Runs once, from `rewriteVocabulary`. Nothing changes these members afterwards.
    RewriteVocabulary()
    {
        for (int language = 0; language < rewriteLanguageCount; ++language) {
            const QStringList words = rewriteWordsOf(rewriteStopWords[size_t(language)]);
            stopWords[size_t(language)] = QSet<QString>(words.begin(), words.end());
        }
        const QStringList fillerWords = rewriteWordsOf(rewriteFillers);
        fillers = QSet<QString>(fillerWords.begin(), fillerWords.end());
        fillerPhrases = phrases(rewriteFillerPhrases);
        // The sort that follows is stable, so markers with the same number of words keep the order
        // of the list.
        correctionMarkers = phrases(rewriteCorrectionMarkers);
        // The longest marker first, so that "no wait" is read before "wait".
        std::stable_sort(correctionMarkers.begin(), correctionMarkers.end(),
            [](const QStringList& a, const QStringList& b) { return a.size() > b.size(); });
        // Keyed by the folded word, as the lookup happens after folding: "fünf" arrives as "funf"
        // and becomes "5".
        for (const auto& [word, digits] : rewriteNumberWords)
            numberWords.insert(QString::fromLatin1(word), QString::fromLatin1(digits));
        const QStringList interrogativeWords = rewriteWordsOf(rewriteInterrogatives);
        interrogatives = QSet<QString>(interrogativeWords.begin(), interrogativeWords.end());
        orderOpenings = phrases(rewriteOrderOpenings);
        const QStringList discourse = rewriteWordsOf(rewriteDiscourseOpenings);
        discourseOpenings = QSet<QString>(discourse.begin(), discourse.end());
        answerOpenings = phrases(rewriteAnswerOpenings);
        chatbotPhrases = phrases(rewriteChatbotPhrases);
        chatbotOpenings = phrases(rewriteChatbotOpenings);
    }
};

// Built on the first call and kept until the program ends. The language makes the initialisation
// of a local static thread-safe, and as the object is const, callers can share the reference
// without a lock.
const RewriteVocabulary& rewriteVocabulary()
{
    static const RewriteVocabulary vocabulary;
    return vocabulary;
}

// A text as folded words, each with the sentence it belongs to, and its sentences with whether each asks.
struct RewriteWords {
    QStringList words;
    // Runs parallel to `words` when filled by `of`: entry i is the index in `sentences` of the
    // sentence that holds word i.
    QList<int> sentenceOfWord;
    struct Sentence {
        // The sentence covers the words from `firstWord` up to but not including `endWord`, both
        // being indexes into `words`.
        int firstWord = 0;
        int endWord = 0;
        // Ends with a question mark or opens with an inverted one.
        bool marked = false;
        // Ends with a full stop or an exclamation mark.
        bool stated = false;
    };
    QList<Sentence> sentences;

    static RewriteWords of(const QString& text)
    {
        QString normalised = text;
        for (const QChar apostrophe : {QChar(0x2019), QChar(0x2018), QChar(0x02BC), QChar(u'`')})
            normalised.replace(apostrophe, u'\'');
        const QString folded = unicode::folded(normalised);
        RewriteWords result;
        Sentence sentence;
        QString word;
        // Does nothing between two separators in a row, so no empty word is stored. The sentence
        // index it records is that of the sentence still being read, which is appended later.
        const auto endWord = [&] {
            if (word.isEmpty())
                return;
            result.words.append(word);
            result.sentenceOfWord.append(int(result.sentences.size()));
            word.clear();
        };
        // Closes the open word first, so that the sentence's end includes it. A sentence without
        // words is dropped together with its marks: in "What?!" the "?" closes the question, and
        // the "!" then meets an empty sentence that is thrown away.
        const auto endSentence = [&] {
            endWord();
            sentence.endWord = int(result.words.size());
            if (sentence.endWord > sentence.firstWord)
                result.sentences.append(sentence);
            // The next sentence starts with clear marks at the word where this one ended, so the
            // sentences follow each other without gaps.
            sentence = Sentence{};
            sentence.firstWord = int(result.words.size());
        };
        // Goes by UTF-16 units, so a character stored as a surrogate pair, such as an emoji,
        // separates words.
        for (const QChar c : folded) {
            if (c.isLetterOrNumber()) {
                word.append(c);
                continue;
            }
            // Commas and colons end up here as well, so "2,400" becomes "2" and "400", and "3:30"
            // becomes "3" and "30". The digit forms built in `judge` are split in the same way.
            endWord();
            if (c == u'?' || c == QChar(0xFF1F)) {
                sentence.marked = true;
                endSentence();
            } else if (c == QChar(0x00BF)) {
                // The inverted mark opens a question, so what came before is closed first. The
                // order matters, since closing resets the marks: "Hola, ¿cómo estás?" becomes
                // "hola" and a marked "como estas".
                endSentence();
                sentence.marked = true;
            } else if (c == u'.' || c == u'!' || c == QChar(0x00A1) || c == u';' || c == u'\n' || c == QChar(0x3002)) {
                // A semicolon, a line break or an inverted exclamation mark ends the sentence
                // without stating it, so its first word can still make it a question. A full stop
                // inside a number also ends a sentence: "3.5" gives "3" and "5" in two of them.
                if (c == u'.' || c == u'!' || c == QChar(0x3002))
                    sentence.stated = true;
                endSentence();
            }
        }
        // Recognised speech may end without punctuation. The last sentence is then kept with
        // neither mark, and its first word decides whether it asks.
        endSentence();
        return result;
    }

    // Compares whole words from the index `at`, which must not be negative. A phrase reaching past
    // the last word does not match, and sentence borders are not looked at.
    bool startsWith(const QStringList& phrase, int at) const
    {
        if (at + phrase.size() > words.size())
            return false;
        for (qsizetype i = 0; i < phrase.size(); ++i)
            if (words[at + i] != phrase[i])
                return false;
        return true;
    }

    // Tries the phrase at each place where it still fits, across sentence borders too, so "Sure.
    // Thing" holds "sure thing".
    bool contains(const QStringList& phrase) const
    {
        for (int at = 0; at + int(phrase.size()) <= int(words.size()); ++at)
            if (startsWith(phrase, at))
                return true;
        return false;
    }
};

// Counts, for each language, how many of the text's words are stop words there, repeats included,
// and takes the highest count. "Merci pour la note" scores three in French ("merci", "pour", "la")
// and one in Spanish ("la"), so it is French.
RewriteLanguage rewriteLanguageOf(const RewriteWords& text)
{
    const RewriteVocabulary& vocabulary = rewriteVocabulary();
    int best = 0;
    int bestHits = 0;
    for (int language = 0; language < rewriteLanguageCount; ++language) {
        int hits = 0;
        for (const QString& word : text.words)
            hits += vocabulary.stopWords[size_t(language)].contains(word) ? 1 : 0;
        // Strictly greater, so on a tie the earlier language stays, and a text without a known
        // stop word is taken as English.
        if (hits > bestHits) {
            best = language;
            bestHits = hits;
        }
    }
    return RewriteLanguage(best);
}

// True when each character is a digit: "350" is a digit word, "3pm" is not. An empty word would
// pass as well, but `of` stores none.
bool isRewriteDigitWord(const QString& word)
{
    return std::all_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

// A text's content words: in order, each with whether a rewrite may leave it out (it was taken back).
struct RewriteContent {
    QStringList words;
    // The three lists run in parallel: entry i of each describes the same content word.
    QList<bool> optional;
    QList<qsizetype> at; // each word's place among the text's words
};

// Filters the words in two passes of marking and one of collecting. Filler phrases are removed
// altogether, whereas words that were taken back stay in the list marked as optional, so that a
// rewrite may keep them without inventing and drop them without loss.
RewriteContent rewriteContentOf(const RewriteWords& text, RewriteLanguage language)
{
    const RewriteVocabulary& vocabulary = rewriteVocabulary();
    const QSet<QString>& stopWords = vocabulary.stopWords[size_t(language)];
    // Phrases need their own marks because their words may mean something when they stand alone:
    // "know" is dropped within "you know" and kept elsewhere. The phrases of all the languages
    // apply, whatever `language` is.
    QList<bool> skipped(text.words.size(), false);
    for (const QStringList& phrase : vocabulary.fillerPhrases)
        for (int at = 0; at < int(text.words.size()); ++at)
            if (text.startsWith(phrase, at))
                for (qsizetype i = 0; i < phrase.size(); ++i)
                    skipped[at + i] = true;
    // In "meeting Tuesday no wait Wednesday" the marker "no wait" is found at index 2. It marks
    // itself (2 and 3) and the two words before it (1 and 0), so "wednesday" alone remains
    // required.
    QList<bool> takenBack(text.words.size(), false);
    for (int at = 0; at < int(text.words.size()); ++at) {
        for (const QStringList& marker : vocabulary.correctionMarkers) {
            if (!text.startsWith(marker, at))
                continue;
            // The marker's own words are optional too, or a rewrite that rightly drops "scratch
            // that" would be charged with losing "scratch".
            for (qsizetype i = 0; i < marker.size(); ++i)
                takenBack[at + i] = true;
            // The lower bound stops the reach at the start of the text, for a marker that is its
            // first or second word.
            for (int back = 1; back <= rewriteCorrectionReach && at - back >= 0; ++back)
                takenBack[at - back] = true;
            // Jumps to the marker's last word, and the loop's own step then moves past it, so the
            // "wait" in "no wait" is not read as a second marker.
            at += int(marker.size()) - 1;
            break;
        }
    }
    RewriteContent content;
    for (qsizetype i = 0; i < text.words.size(); ++i) {
        const QString& word = text.words[i];
        if (skipped[i] || vocabulary.fillers.contains(word) || stopWords.contains(word))
            continue;
        // Single letters, often left over from an apostrophe or a spelled-out abbreviation, carry
        // too little to be compared. A single digit is a value and stays.
        if (word.size() < 2 && !isRewriteDigitWord(word))
            continue;
        // Both texts pass through this, so "three" in the dictation and "3" in the rewrite meet as
        // "3". It comes after the filters, which look at the word as written.
        content.words.append(vocabulary.numberWords.value(word, word));
        content.optional.append(takenBack[i]);
        // Kept because skipped words shift the positions: spoken numbers are described by their
        // place among the text's words, not among its content words.
        content.at.append(i);
    }
    return content;
}

// The same word, allowing for a light inflection ("meeting" and "meet", "slides" and "slide").
bool isRewriteSameWord(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const qsizetype shorter = std::min(a.size(), b.size());
    const qsizetype longer = std::max(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    // Short words have too few letters for a shared beginning to mean much. One must be the start
    // of the other, at most two letters shorter, with an "s" ending one of them: "car" and "cars"
    // match, as do "bus" and "buses", while "car" and "care" do not.
    if (shorter < 4)
        return prefix == shorter && longer - shorter <= 2 && (a.endsWith(u's') || b.endsWith(u's'));
    // The shared beginning must have at least four letters and leave at most three of the longer
    // word. "meeting" and "meet" share four of seven and match; "decision" and "decide" share four
    // of eight and do not.
    return prefix >= 4 && prefix >= longer - 3;
}

// `exact` and `words` have to hold the same words: the set answers the common case at once, and
// the list is walked for inflections when that fails.
bool isRewriteWordIn(const QString& word, const QSet<QString>& exact, const QStringList& words)
{
    if (exact.contains(word))
        return true;
    // Numbers have no inflection, so they must be equal. By the prefix rule "1500" and "15000"
    // would pass as the same word.
    if (isRewriteDigitWord(word))
        return false;
    return std::any_of(words.begin(), words.end(),
        [&](const QString& other) { return !isRewriteDigitWord(other) && isRewriteSameWord(word, other); });
}

// The first word of a sentence past fillers and discourse openings ("um so what is…").
int rewriteFirstSpokenWord(const RewriteWords& text, const RewriteWords::Sentence& sentence)
{
    // Returns `endWord` when the sentence holds nothing but such words. That is past the sentence
    // and may be past the last word of the text, so check it before using it as an index.
    const RewriteVocabulary& vocabulary = rewriteVocabulary();
    int at = sentence.firstWord;
    while (at < sentence.endWord
        && (vocabulary.fillers.contains(text.words[at]) || vocabulary.discourseOpenings.contains(text.words[at])))
        ++at;
    return at;
}

// Punctuation outranks wording: a question mark settles it, then a full stop or exclamation mark,
// and the first word is asked when there is neither. "Which is fine." is no question, while "um so
// what time is it" is one through "what".
bool isRewriteQuestion(const RewriteWords& text, const RewriteWords::Sentence& sentence)
{
    if (sentence.marked)
        return true;
    if (sentence.stated)
        return false;
    const int first = rewriteFirstSpokenWord(text, sentence);
    return first < sentence.endWord && rewriteVocabulary().interrogatives.contains(text.words[first]);
}

// Compares whole words after the openers, so "okay write a note" is an order through "write",
// while "listen to this" does not match "list".
bool isRewriteOrder(const RewriteWords& text, const RewriteWords::Sentence& sentence)
{
    const int first = rewriteFirstSpokenWord(text, sentence);
    const auto& openings = rewriteVocabulary().orderOpenings;
    return std::any_of(
        openings.begin(), openings.end(), [&](const QStringList& opening) { return text.startsWith(opening, first); });
}

// Returns the first entry of `openings` that fits at word 0, not the longest, so a list that wants
// the fuller form reported must name it first.
std::optional<QStringList> rewriteOpening(const RewriteWords& text, const QList<QStringList>& openings)
{
    for (const QStringList& opening : openings)
        if (text.startsWith(opening, 0))
            return opening;
    return std::nullopt;
}

// The longest run of the rewrite's words that is also a run of `reference`, that the source does not hold (at least
// `least` words long) and that `copies` says brings what the source lacks; none when there is no such run.
QStringList rewriteEchoOf(const RewriteWords& rewrite, const RewriteWords& reference, const RewriteWords& source,
    int least, const std::function<bool(const QStringList&)>& copies)
{
    // Collects each window of `least` neighbouring words as one string. Words hold no spaces, so
    // joining with a space cannot make two different windows equal. A text shorter than `least`
    // gives an empty set; `least` must be at least 1.
    const auto grams = [least](const QStringList& words) {
        QSet<QString> result;
        for (qsizetype at = 0; at + least <= words.size(); ++at)
            result.insert(words.mid(at, least).join(u' '));
        return result;
    };
    // An empty reference, or one shorter than a window, cannot be echoed, which ends the search
    // early.
    const QSet<QString> referenceGrams = grams(reference.words);
    if (referenceGrams.isEmpty())
        return {};
    const QSet<QString> sourceGrams = grams(source.words);
    QStringList longest;
    qsizetype runStart = -1;
    const qsizetype lastStart = rewrite.words.size() - least;
    // Goes one step beyond the last window, where `echoed` stays false, so that a run reaching the
    // end of the rewrite is closed and measured too. With a rewrite shorter than `least`, no
    // window is looked up.
    for (qsizetype at = 0; at <= lastStart + 1; ++at) {
        bool echoed = false;
        if (at <= lastStart) {
            const QString gram = rewrite.words.mid(at, least).join(u' ');
            // A window the source also holds breaks the run, since the speaker said those words.
            echoed = referenceGrams.contains(gram) && !sourceGrams.contains(gram);
        }
        if (echoed && runStart < 0)
            runStart = at;
        if (!echoed && runStart >= 0) {
            // `at` is the first window that failed, so the run ends with the window before it.
            // With windows of 6 words, a run starting at 2 and failing at 5 has 5 - 1 - 2 + 6 = 8
            // words, the words 2 to 9.
            const qsizetype length = at - 1 - runStart + least;
            const QStringList run = rewrite.words.mid(runStart, length);
            // Strictly longer, so the earliest of equally long runs is kept, and `copies` is not
            // called for a run that could not win.
            if (length > longest.size() && copies(run))
                longest = run;
            runStart = -1;
        }
    }
    return longest;
}

// The names of the tags a text holds (lower case), with "```" for a code fence and the entity itself ("&lt;") for
// an escaped bracket or ampersand, which only a prompt's escaped envelope writes.
QStringList rewriteMarkupOf(const QString& text)
{
    // Compiled once and kept. A letter has to follow "<" or "</", so "<3" or "a < b" is not taken
    // for a tag.
    static const std::optional<IcuRegex> tag = IcuRegex::compile(QStringLiteral("</?([A-Za-z][A-Za-z0-9_:-]*)[^<>]*>"));
    // The whole entity is put in a group so that the loop below reads both patterns in the same
    // way.
    static const std::optional<IcuRegex> entity = IcuRegex::compile(QStringLiteral("(&(?:lt|gt|amp|quot|apos);)"));
    QStringList result;
    for (const std::optional<IcuRegex>* pattern : {&tag, &entity}) {
        // A pattern that did not compile is passed over, and the remaining kinds of markup are
        // still found.
        if (!*pattern)
            continue;
        for (const IcuRegex::Match& match : (*pattern)->matches(text))
            if (const auto& group = match.groups.value(0))
                result.append(text.mid(group->first, group->second - group->first).toLower());
    }
    // Added once however many fences there are, whereas a tag is listed at each occurrence,
    // opening and closing alike. `judge` removes the repeats.
    if (text.contains(QStringLiteral("```")))
        result.append(QStringLiteral("```"));
    return result;
}

// Turns a share between 0 and 1 into a whole percentage: 0.667 gives "67".
QString rewritePercent(double share)
{
    return QString::number(qRound(share * 100));
}

} // namespace

namespace {

// Each reason's name for the log and its sentence for the user, in the enumeration's order.
struct RewriteReasonRow {
    RewriteCheck::Reason reason;
    const char* name;
    const char* userText;
};
// Read by position, not searched: a row's place has to equal the value of its reason.
constexpr RewriteReasonRow rewriteReasonRows[] = {
    {RewriteCheck::Reason::accepted, "accepted", ""},
    {RewriteCheck::Reason::empty, "empty", "The language model returned no text."},
    {RewriteCheck::Reason::contentDropped, "contentDropped",
        "The rewrite left out words you said (it kept %1 % of them)."},
    {RewriteCheck::Reason::answersSource, "answersSource",
        "The rewrite answered what you said instead of writing it down."},
    {RewriteCheck::Reason::inventsContent, "inventsContent", "The rewrite added words you did not say."},
    {RewriteCheck::Reason::chatbotReply, "chatbotReply",
        "The language model replied to you instead of rewriting your words."},
    {RewriteCheck::Reason::echoesInstructions, "echoesInstructions",
        "The rewrite repeated the language model's instructions."},
    {RewriteCheck::Reason::echoesContext, "echoesContext", "The rewrite copied text that was already in the field."},
    {RewriteCheck::Reason::addsMarkup, "addsMarkup", "The rewrite added markup that your words did not hold."},
    {RewriteCheck::Reason::repeatsItself, "repeatsItself", "The rewrite repeated itself."},
};

// The assertion compares the number of rows with the last reason, taken to be `repeatsItself`. It
// does not notice rows in the wrong order, and a reason added at the end has to be named here.
const RewriteReasonRow& rewriteReasonRow(RewriteCheck::Reason reason)
{
    static_assert(std::size(rewriteReasonRows) == size_t(RewriteCheck::Reason::repeatsItself) + 1);
    return rewriteReasonRows[size_t(reason)];
}

} // namespace

QString description(RewriteCheck::Reason reason)
{
    return QString::fromLatin1(rewriteReasonRow(reason).name);
}

// `figure` means something different for each reason. For dropped content it is the share kept, so
// 0.5 reads "it kept 50 %"; that sentence alone has a place for a number.
QString RewriteCheck::Verdict::userText() const
{
    const QString text = QString::fromUtf8(rewriteReasonRow(reason).userText);
    return reason == Reason::contentDropped ? text.arg(rewritePercent(figure)) : text;
}

// Searches as the echo tests do, but with an empty source and a condition that accepts each run,
// so nothing is excused as having been said. `least` is raised to 1, as a window of no words has
// no meaning.
QStringList RewriteCheck::longestCopiedRun(const QString& text, const QString& reference, int least)
{
    return rewriteEchoOf(RewriteWords::of(text), RewriteWords::of(reference), RewriteWords{}, std::max(1, least),
        [](const QStringList&) { return true; });
}

// The order of the tests decides which reason is given when several apply, since the first
// objection returns. Each test but the first can be switched off through `checks`.
RewriteCheck::Verdict RewriteCheck::judge(const Input& input, Checks checks)
{
    const RewriteVocabulary& vocabulary = rewriteVocabulary();
    const RewriteWords source = RewriteWords::of(input.source);
    const RewriteWords rewrite = RewriteWords::of(input.rewrite);
    // A rewrite of punctuation alone has no words and counts as empty. Returning here means the
    // tests below have at least one word to look at.
    if (rewrite.words.isEmpty())
        return {Reason::empty, 0, {}};

    // `said` is true for a phrase the source does not hold. Someone who dictates "let me know if
    // you'd like" may find it in the rewrite without it counting as a reply.
    if (checks.chatbot) {
        const auto said = [&](const QStringList& phrase) { return !source.contains(phrase); };
        for (const QStringList& phrase : vocabulary.chatbotPhrases)
            if (said(phrase) && rewrite.contains(phrase))
                return {Reason::chatbotReply, double(phrase.size()), phrase.join(u' ')};
        if (const auto opening = rewriteOpening(rewrite, vocabulary.chatbotOpenings); opening && said(*opening))
            return {Reason::chatbotReply, double(opening->size()), opening->join(u' ')};
    }

    // Compares names, not numbers: a tag the source holds once may appear more often. For a source
    // without tags, "<p>Hello</p>" adds "p" once, with a figure of 1.
    if (checks.markup) {
        const QStringList sourceTags = rewriteMarkupOf(input.source);
        QStringList added;
        for (const QString& tag : rewriteMarkupOf(input.rewrite))
            if (!sourceTags.contains(tag) && !added.contains(tag))
                added.append(tag);
        if (!added.isEmpty())
            return {Reason::addsMarkup, double(added.size()), added.join(u' ')};
    }

    // Counts each run of `loopWords` words in both texts. A run must occur at least three times
    // and more often than in the source, so a phrase the speaker repeated three times may be
    // written three times.
    if (checks.loops) {
        const auto runs = [](const QStringList& words) {
            QHash<QString, int> counts;
            for (qsizetype i = 0; i + loopWords <= words.size(); ++i)
                ++counts[words.mid(i, loopWords).join(u' ')];
            return counts;
        };
        const QHash<QString, int> said = runs(source.words);
        const QHash<QString, int> written = runs(rewrite.words);
        // A hash has no fixed order, so when several runs repeat, which of them is reported may
        // vary.
        for (auto run = written.cbegin(); run != written.cend(); ++run)
            if (run.value() >= 3 && run.value() > said.value(run.key()))
                return {Reason::repeatsItself, double(run.value()), run.key()};
    }

    // The source's language is used for the rewrite as well. With two stop lists, the same word
    // could be content in one text and not in the other, and would look added or lost.
    const RewriteLanguage language = rewriteLanguageOf(source);
    const RewriteContent sourceContent = rewriteContentOf(source, language);
    const RewriteContent rewriteContent = rewriteContentOf(rewrite, language);
    const QSet<QString> sourceExact(sourceContent.words.begin(), sourceContent.words.end());
    const QSet<QString> rewriteExact(rewriteContent.words.begin(), rewriteContent.words.end());
    // The source's own words in any role count: a rewrite may turn "Is" into content and "meeting" into "meet".
    QSet<QString> sourceAll(source.words.begin(), source.words.end());
    // The word itself is in the set already; this adds its digits, so a source with "three"
    // accounts for both "three" and "3".
    for (const QString& word : source.words)
        sourceAll.insert(vocabulary.numberWords.value(word, word));
    // A number said in words and written in digits ("3:30" for "three thirty", "350" for "three hundred fifty")
    // adds no word, and loses none of those that said it.
    const QList<spokennumerals::SpokenNumeral> spoken = spokennumerals::spokenNumerals(source.words);
    // Holds the rewrite's words of every kind, unlike `rewriteExact`, because the pieces of a
    // number are looked up as written.
    const QSet<QString> rewriteWordSet(rewrite.words.begin(), rewrite.words.end());
    // Each number's digits as the rewrite's words split them: "3:30" as "3" and "30", "2400" whole or as "2,400".
    static const QRegularExpression notDigits(QStringLiteral("\\D+"));
    // One entry for each numeral in `spoken`, at the same index. An entry is a list of forms, and
    // a form is the list of digit groups that have to be found together.
    QList<QList<QStringList>> spokenDigits;
    for (const spokennumerals::SpokenNumeral& numeral : spoken) {
        const QStringList plain = numeral.written.split(notDigits, Qt::SkipEmptyParts);
        QList<QStringList> forms{plain};
        // Numbers of four digits or more may be written with separators, so the groups of three
        // are cut from the right: "2400" gives "400" and then "2", put in front, and "1234567"
        // gives "1", "234", "567".
        if (plain.size() == 1 && plain.front().size() > 3) {
            QStringList grouped;
            for (qsizetype end = plain.front().size(); end > 0; end -= 3)
                grouped.prepend(plain.front().mid(std::max<qsizetype>(0, end - 3), std::min<qsizetype>(3, end)));
            forms.append(grouped);
        }
        for (const QStringList& form : forms)
            for (const QString& digits : form)
                sourceAll.insert(digits);
        spokenDigits.append(forms);
    }
    // Tells whether the source word at this place belongs to a spoken number that the rewrite
    // writes in digits. `at` counts among the source's words, the way the numerals' bounds do.
    const auto writtenInDigits = [&](qsizetype at) {
        for (qsizetype n = 0; n < spoken.size(); ++n) {
            if (at < spoken.at(n).firstWord || at >= spoken.at(n).endWord)
                continue;
            // The groups are looked up separately, without regard to their order or to whether
            // they stand together. The empty form is excluded because `all_of` is true for an
            // empty list and would count a number without digits as written.
            for (const QStringList& form : spokenDigits.at(n))
                if (!form.isEmpty() && std::all_of(form.begin(), form.end(), [&](const QString& digits) {
                        return rewriteWordSet.contains(digits);
                    }))
                    return true;
        }
        return false;
    };
    // The exact look-up covers the source's words in every role and its numbers as digits, while
    // inflections are allowed against its content words. With "meeting" in the source, "meet" is
    // therefore not new.
    const auto isNew = [&](const QString& word) {
        return !sourceAll.contains(word) && !isRewriteWordIn(word, sourceExact, sourceContent.words);
    };

    if (checks.echoes) {
        // A run copied from the instructions or the field brings content words the source lacks: one that only
        // repeats what was said (the field holds an earlier dictation of the same words, heard a little
        // differently) copies nothing.
        const auto copies = [&](const QStringList& run) {
            // The sentences are left empty, as `rewriteContentOf` reads nothing but the words.
            RewriteWords words;
            words.words = run;
            const RewriteContent content = rewriteContentOf(words, language);
            const qsizetype brought = std::count_if(content.words.begin(), content.words.end(), isNew);
            // Both bounds have to hold. Of six content words in a run, two new ones are enough for
            // the first but not for the second (4 is less than 6); three satisfy both.
            return brought >= rewriteEchoNewWords && brought * 2 >= content.words.size();
        };
        // Instructions are tried before the field's text, so a run found in both is reported as an
        // echo of the instructions.
        const QStringList instructions
            = rewriteEchoOf(rewrite, RewriteWords::of(input.instructions), source, instructionsEchoWords, copies);
        if (!instructions.isEmpty())
            return {Reason::echoesInstructions, double(instructions.size()), instructions.join(u' ')};
        const QStringList context
            = rewriteEchoOf(rewrite, RewriteWords::of(input.context), source, contextEchoWords, copies);
        if (!context.isEmpty())
            return {Reason::echoesContext, double(context.size()), context.join(u' ')};
    }

    // Distinct content words of the rewrite that the source does not account for. Both the answer
    // and the invention tests measure by its size, so a repeated new word counts once.
    QStringList added;
    for (const QString& word : rewriteExact)
        if (isNew(word))
            added.append(word);
    // A set has no fixed order; sorting makes the reported words come out the same way each time.
    added.sort();

    // Compares what the dictation asks with what the rewrite still asks. "What is the capital of
    // France" rewritten as "The capital of France is Paris." has one question in the source, none
    // in the rewrite and "paris" as a new word, so it was answered.
    if (checks.answers && !source.sentences.isEmpty()) {
        int questions = 0;
        int orders = 0;
        for (const RewriteWords::Sentence& sentence : source.sentences) {
            // A sentence counts once, as a question first: "write it down?" is a question,
            // although it opens like an order.
            if (isRewriteQuestion(source, sentence))
                ++questions;
            else if (isRewriteOrder(source, sentence))
                ++orders;
        }
        int rewriteQuestions = 0;
        for (const RewriteWords::Sentence& sentence : rewrite.sentences)
            rewriteQuestions += isRewriteQuestion(rewrite, sentence) ? 1 : 0;
        const bool asksOnly = questions + orders == int(source.sentences.size());
        const std::optional<QStringList> answerOpening = rewriteOpening(rewrite, vocabulary.answerOpenings);
        const bool opensLikeAnswer = answerOpening
            && !source.startsWith(*answerOpening, rewriteFirstSpokenWord(source, source.sentences.first()));
        // A question written down stays a question; one that is gone, replaced by words nobody said, was answered.
        const bool questionDropped = questions > 0 && rewriteQuestions < questions;
        // Losing a question is not enough, since a rewrite may join sentences; new words have to
        // have come in. One is enough when the dictation did nothing but ask or order, or when the
        // rewrite opens like an answer; otherwise it takes three.
        if (questionDropped && !added.isEmpty() && (asksOnly || opensLikeAnswer || added.size() >= 3))
            return {Reason::answersSource, double(added.size()), added.join(u' ')};
        // The bar rises with the whole dictation's distinct content words. "Write an email to Anna
        // about the lease" has four (write, email, anna, lease), so four new words are too many;
        // with ten, it takes ten. After an answer's opening, one new word is enough.
        const qsizetype obeying = std::max<qsizetype>(rewriteObeyingWords, sourceExact.size());
        if (orders > 0 && (added.size() >= obeying || (opensLikeAnswer && !added.isEmpty())))
            return {Reason::answersSource, double(added.size()), added.join(u' ')};
    }

    // Both bounds are needed: eight new words against five in the source is invention, while
    // twelve against twenty is still taken as rewording.
    if (checks.invention && added.size() >= rewriteInventedWords && added.size() > sourceExact.size())
        return {Reason::inventsContent, double(added.size()), added.join(u' ')};

    // Measured last, so a rewrite that answers or invents is reported as such rather than for the
    // words it lost on the way.
    if (checks.contentKept) {
        // A word said for good once is required, however often it was also taken back; it is kept when it is in
        // the rewrite, or when a number it says is, in digits.
        QHash<QString, QList<qsizetype>> required;
        // Maps each required word to its places in the source. A word found both taken back and
        // said for good is entered with the latter places alone.
        for (qsizetype i = 0; i < sourceContent.words.size(); ++i)
            if (!sourceContent.optional[i])
                required[sourceContent.words[i]].append(sourceContent.at[i]);
        // A dictation of nothing but fillers, stop words or words taken back has nothing to lose.
        // The check also keeps the division below from dividing by zero.
        if (!required.isEmpty()) {
            QStringList lost;
            // In "three hundred fifty" written as "350", the word "hundred" is not in the rewrite,
            // but its place lies within a number whose digits are there, so it is not lost.
            for (auto word = required.cbegin(); word != required.cend(); ++word)
                if (!isRewriteWordIn(word.key(), rewriteExact, rewriteContent.words)
                    && std::none_of(word->begin(), word->end(), writtenInDigits))
                    lost.append(word.key());
            // The share is of distinct words, however often each was said: three lost of ten
            // required gives 0.7.
            const double kept = 1.0 - double(lost.size()) / double(required.size());
            // Both bounds have to be crossed. In a short dictation a single lost word weighs
            // heavily in the share, and the minimum number of lost words keeps the share from
            // deciding alone.
            if (kept < minimumKeptShare && lost.size() >= minimumLostWords) {
                lost.sort();
                return {Reason::contentDropped, kept, lost.join(u' ')};
            }
        }
    }
    // Reached when none of the tests that were switched on objected, with the verdict left at its
    // defaults.
    return {};
}

} // namespace orvix
