// What a recognised text's own words say of its language, and whether a sentence mixes two: the check that keeps a
// reading under English of Spanish speech ("Esta mañana salí temprano and then I went…") from winning.

#include "whisper/WhisperTextLanguage.h"

#include <gtest/gtest.h>

using namespace orvix;

// Texts in each of the six languages are told apart by their short words, a word two of them share counting for
// neither; a text of too few marked words, or as many of two languages, says nothing.
TEST(WhisperTextLanguageTest, TheShortWordsOfEachLanguageNameIt)
{
    const struct {
        const char* text;
        const char* language;
    } cases[] = {
        {"The children are playing in the park with their friends.", "en"},
        {"Los niños están jugando en el parque con sus amigos.", "es"},
        {"Les enfants jouent dans le parc avec leurs amis.", "fr"},
        {"Abbiamo finito il progetto della settimana e sono molto contento.", "it"},
        {"Você não vai ao mercado hoje com os amigos?", "pt"},
        {"Ich habe heute keine Zeit, aber wir sehen uns morgen.", "de"},
        {"N'oublie pas qu'elle arrive à dix heures.", "fr"},
        // "la", "de", "que", "en" are more than one language's.
        {"La casa de la que en la.", ""},
        {"Hola.", ""},
        {"", ""},
        // Half English and half Spanish: neither.
        {"The report and the budget, los informes y el presupuesto.", ""},
        // A script the words do not cover.
        {"今日は会議があります。", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whisperTextLanguage(QString::fromUtf8(c.text)), QString::fromUtf8(c.language)) << c.text;
}

// A garbled reading of a few words leans to the language most of its marked words are, one word enough; none when
// it has none, or as many of two.
TEST(WhisperTextLanguageTest, AGarbledReadingLeansToTheLanguageOfItsFewMarkedWords)
{
    const struct {
        const char* text;
        const char* language;
    } cases[] = {
        {"Je m'aide aussi à ma vie de mes repos mes pandons de sermen.", "fr"},
        {"und auch noch ein Mini-Earthau-Candler-Junnel.", "de"},
        {"Manormento y panra menión tanto.", "es"},
        {"Rennout 4U.U.PANKAMEC.LONAMI", ""},
        {"La casa de la que en la.", ""},
        {"the cat, les amis", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whisperTextLeaning(QString::fromUtf8(c.text)), QString::fromUtf8(c.language)) << c.text;
}

// A sentence that mixes languages is one with two marked words of the language it was decoded in and two of
// another, or, decoded as English, two English words beside two spelt with letters English does not use. A name or
// a borrowed word alone does not count, nor do two languages in separate sentences.
TEST(WhisperTextLanguageTest, ASentenceMixingTwoLanguagesIsFoundAndANameOrALoanIsNot)
{
    const struct {
        const char* text;
        const char* written;
        bool mixed;
    } cases[] = {
        {"Esta mañana salí temprano and then I went to the market with my friend.", "en", true},
        {"Mañana tenemos una reunión con el equipo, but the team is not ready.", "en", true},
        {"Bueno, entonces vamos a ver el informe and then we can send it.", "en", true},
        {"Nous avons une réunion avec the sales team at ten.", "fr", true},
        {"Nous avons une réunion avec Team Alpha.", "fr", false},
        {"Nous avons une réunion avec le client pour the sales team and their boss.", "fr", true},
        {"We saw Les Misérables at the theatre with my mother.", "en", false},
        {"I would like a café au lait and a croissant, please.", "en", false},
        {"Mañana tenemos una reunión con el equipo de ventas.", "es", false},
        {"The meeting is at ten. Los niños están en el parque con sus amigos.", "en", false},
        {"Je voudrais un café au lait, s'il vous plaît.", "fr", false},
        {"", "en", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whisperTextMixesLanguages(QString::fromUtf8(c.text), QString::fromLatin1(c.written)), c.mixed)
            << c.text;
    }
}

// A text's script is its letters' most common one, a few letters of another (a name, a unit) and punctuation or
// digits aside, with Japanese kana and Han as one; a text of no letters has none.
TEST(WhisperTextLanguageTest, ATextsScriptIsMostOfItsLetters)
{
    const struct {
        const char* text;
        QChar::Script script;
    } cases[] = {
        {"Merci de m'envoyer le rapport avant vendredi.", QChar::Script_Latin},
        {"หุบลีพาเวลาแฟเมลาพรรมต่อ คิดต่อเวลาเวลาโห", QChar::Script_Thai},
        {"Das Meeting mit OK-Team beginnt um 10 Uhr, привет.", QChar::Script_Latin},
        {"Встреча начнётся в 10 часов, Zoom.", QChar::Script_Cyrillic},
        {"どんでしたら、スタッションで音を押せます。", QChar::Script_Han},
        {"1, 2, 3… 4!", QChar::Script_Unknown},
        {"", QChar::Script_Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(whisperTextScript(QString::fromUtf8(c.text)), c.script) << c.text;
}
