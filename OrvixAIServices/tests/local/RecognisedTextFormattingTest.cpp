/*
 * Tables of heard and expected sentences for the rules that tidy recognised text: joining the
 * vocabulary's compounds, writing spoken keys and codes in digits, and choosing between these by
 * language. Many rows expect no change, as the rules must leave ordinary sentences alone. The
 * first two tests call one rule each, and the last goes through the function that combines them.
 */
#include "local/RecognisedTextFormatting.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Both texts are UTF-8; the heard one is converted to a QString before the call.
struct Case {
    const char* heard;
    const char* written; // what must come out; the heard text itself where nothing may change
};

// Compares as std::string so that a mismatch prints readable text, and adds the heard sentence to
// show which row failed.
void expectWritten(const Case& item, const QString& written)
{
    EXPECT_EQ(written.toStdString(), item.written) << "heard: " << item.heard;
}

} // namespace

TEST(RecognisedTextFormatting, JoinsOnlyTheCompoundsTheVocabularyNames)
{
    // Some entries test the edges: the spaces around Kubernetes are ignored, "New York" is two
    // words itself and so joins nothing, and "x" is too short to be split.
    const QStringList vocabulary{"filename", "blacklist", "JavaScript", "  Kubernetes ", "New York", "x"};
    // The joined word takes the vocabulary's capitals, as in JavaScript, but keeps a capital that
    // began the sentence, as in "Filename first". More than two pieces may join, while a longer
    // form such as "file names" doesn't match.
    const Case cases[] = {
        {"Rename the file name before you send it.", "Rename the filename before you send it."},
        {"Put them on the black list, the black-list is long.", "Put them on the blacklist, the blacklist is long."},
        {"File name first, then the date.", "Filename first, then the date."},
        {"We write Java script every day.", "We write JavaScript every day."},
        {"Kuber net es is hard.", "Kubernetes is hard."},
        // Words the vocabulary does not name, and words with more than a space or a hyphen between them.
        {"The profile name and the file, name it.", "The profile name and the file, name it."},
        {"The black cat sat on a list.", "The black cat sat on a list."},
        {"Take the file names with you.", "Take the file names with you."},
        {"Flights to New York and to new york.", "Flights to New York and to new york."},
        {"The filename stays.", "The filename stays."},
    };
    for (const Case& item : cases)
        expectWritten(item, recognisedtext::joinVocabularyCompounds(QString::fromUtf8(item.heard), vocabulary));
    EXPECT_EQ(recognisedtext::joinVocabularyCompounds("the file name", {}), "the file name");
}

TEST(RecognisedTextFormatting, WritesKeysAndCodesInDigitsAndKeepsWordsInSentences)
{
    // A word such as press, dial, option or code makes the number after it a key, and this carries
    // on through a list: "one to confirm, two to cancel". Digits in a row become one number, so
    // "two five" gives 25. "One of" and "two people" remain words even after a key. Zero also goes
    // the other way: a lone "0" before a noun is spelled out, with a capital at the start of a
    // sentence, but stays beside units, decimals, scores and prices.
    const Case cases[] = {
        {"Press one to confirm or two to cancel.", "Press 1 to confirm or 2 to cancel."},
        {"Press one to confirm, two to cancel, or three to hear them again.",
            "Press 1 to confirm, 2 to cancel, or 3 to hear them again."},
        {"Press 1 to confirm or two to cancel.", "Press 1 to confirm or 2 to cancel."},
        {"For billing, press two. For support, press three.", "For billing, press 2. For support, press 3."},
        {"Dial zero for the front desk.", "Dial 0 for the front desk."},
        {"Choose option four, then extension two five.", "Choose option 4, then extension 25."},
        {"Option one is cheaper.", "Option 1 is cheaper."},
        {"My code is four two seven nine.", "My code is 4279."},
        {"Call nine-one-one now.", "Call 911 now."},
        // A single digit inside a sentence is a word, as the recogniser writes it.
        {"One of them is late and no one knows why.", "One of them is late and no one knows why."},
        {"Press one of the buttons.", "Press one of the buttons."},
        {"That is the key one, the best option one could take.",
            "That is the key one, the best option one could take."},
        {"Two people said one thing and three said another.", "Two people said one thing and three said another."},
        {"Press one to start and two people will join.", "Press 1 to start and two people will join."},
        {"We met one by one. Then two to three.", "We met one by one. Then two to three."},
        {"It was a one-two punch.", "It was a one-two punch."},
        // "zero" follows the same rule: a word in a sentence, a digit as a key, in a code or beside a measure.
        {"There were 0 errors in the build.", "There were zero errors in the build."},
        {"0 people came.", "Zero people came."},
        {"We had zero complaints.", "We had zero complaints."},
        {"Set it to 0 degrees, 0% or 0.5 and call 0 4 1.", "Set it to 0 degrees, 0% or 0.5 and call 0 4 1."},
        {"It went from 0 to 60 and ended 3-0.", "It went from 0 to 60 and ended 3-0."},
        {"Use version 0 or $0 plans.", "Use version 0 or $0 plans."},
        {"The room was 10, the floor 20.", "The room was 10, the floor 20."},
    };
    for (const Case& item : cases)
        expectWritten(item, recognisedtext::writtenSpokenDigits(QString::fromUtf8(item.heard)));
}

TEST(RecognisedTextFormatting, DigitsAreWrittenOnlyForEnglishAndCompoundsForEveryLanguage)
{
    const QStringList vocabulary{"filename"};
    const QString heard = QStringLiteral("Press one, the file name.");
    // A regional tag such as "en-GB" counts as English too. For French, or when the language is
    // unknown, "one" stays a word because the digit rule knows English only, while the compound is
    // joined in all four calls.
    EXPECT_EQ(
        recognisedtext::formattedRecognisedText(heard, vocabulary, QStringLiteral("en")), "Press 1, the filename.");
    EXPECT_EQ(
        recognisedtext::formattedRecognisedText(heard, vocabulary, QStringLiteral("en-GB")), "Press 1, the filename.");
    EXPECT_EQ(
        recognisedtext::formattedRecognisedText(heard, vocabulary, QStringLiteral("fr")), "Press one, the filename.");
    EXPECT_EQ(recognisedtext::formattedRecognisedText(heard, vocabulary, std::nullopt), "Press one, the filename.");
}
