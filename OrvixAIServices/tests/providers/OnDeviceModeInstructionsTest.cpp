/*
 * Checks how a dictation mode's prompt is reworded for the on-device model and how that model's
 * answer is then tidied. The email and Notes prompts pass through instructions(), and
 * cleanedAnswer() takes the resulting text, the speaker's words and the model's answer, and
 * decides from the instructions which tidying applies. For email it removes what the speaker did
 * not say; for Notes it turns enumerations into lists, the work that listedEnumerations() does
 * alone. Each test runs a table of named cases, and the first two end with an unrelated prompt
 * whose answer must come back untouched.
 */
#include "providers/OnDeviceModeInstructions.h"

#include "tools/Prompts.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(OnDeviceModeInstructionsTest, AnEmailLosesWhatTheModelAddedAndKeepsWhatTheSpeakerSaid)
{
    const QString email = ondevicemode::instructions(QString(Prompts::emailFormatting));
    // Stops the test at once if the prompt came back unchanged, since the cases below rely on the
    // email prompt having on-device wording of its own.
    ASSERT_NE(email, QString(Prompts::emailFormatting));
    // Text added after the instructions must not keep them from being recognised. The model
    // repeats this same sentence in the "instructions written back" case, so the two have to
    // change together.
    const QString given = email + QStringLiteral("\n\nKeep every question it asks as a question.");
    // These words decide what stays: "hi marco" and "thanks" were said, so "Hi Marco," and
    // "Thanks," survive, while "Best," and the signature after it go.
    const QString dictation = QStringLiteral("hi marco could you send me the slides thanks");
    struct Case {
        const char* name;
        // What the speaker said. The last case brings its own, where "the subject is [draft]
        // budget" is what lets both the Subject line and the brackets stay.
        QString input;
        QString answer;
        // Compared exactly, spacing included: "slides for [Project Name]?" becomes "slides for?",
        // the space before the bracket going with it.
        QString expected;
    };
    const Case cases[] = {
        {"a letter's frame around the dictation", dictation,
            "Subject: Slides\n\nDear [Recipient],\n\nCould you send me the slides?\n\nBest regards,\n[Your Name]",
            "Could you send me the slides?"},
        {"a closing the speaker said stays", dictation,
            "Hi Marco,\n\nCould you send me the slides?\n\nThanks,\n\n[Your Name]",
            "Hi Marco,\n\nCould you send me the slides?\n\nThanks,"},
        {"a closing and signature nobody said", dictation,
            "Hi Marco,\n\nCould you send me the slides?\n\nBest,\n\nOrvix Platform Tests.",
            "Hi Marco,\n\nCould you send me the slides?"},
        {"a placeholder inside a sentence", dictation, "Could you send me the slides for [Project Name]?",
            "Could you send me the slides for?"},
        {"the answer presented on a line of its own", dictation,
            "Here's the email:\n---\nHi Marco,\n\nCould you send me the slides? Thanks.\n---",
            "Hi Marco,\n\nCould you send me the slides? Thanks."},
        {"the answer presented and quoted", dictation,
            "Here's the rewritten text as the email its speaker will send: \"Hi Marco, could you send me the slides?\"",
            "Hi Marco, could you send me the slides?"},
        {"its instructions written back", dictation,
            "Hi Marco, could you send me the slides? A question stays a question with its question mark. Thanks.\n"
            "Keep every question it asks as a question.",
            "Hi Marco, could you send me the slides? Thanks."},
        {"a subject and brackets the speaker dictated", "the subject is [draft] budget here is the plan: cut travel",
            "Subject: [draft] budget\n\nHere is the plan: cut travel.",
            "Subject: [draft] budget\n\nHere is the plan: cut travel."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ondevicemode::cleanedAnswer(given, c.input, c.answer).toStdString(), c.expected.toStdString())
            << c.name;

    // Another prompt's answer is the model's own.
    const QString limerick = "Dear [Name],\nHere's the email: there once was a man.";
    // The limerick holds a bracketed name and a "Here's the email:" like those removed above, so
    // only the instructions can be what spares it.
    EXPECT_EQ(ondevicemode::cleanedAnswer("Write it as a limerick.", dictation, limerick), limerick);
}

// A Notes answer and what listing its enumerations gives.
struct ListingCase {
    const char* name;
    QString answer;
    // Equal to the answer where no list may be made.
    QString expected;
};

TEST(OnDeviceModeInstructionsTest, ANotesAnswersEnumerationAfterAColonBecomesAList)
{
    // A comma followed by a conjunction opens the last item, so "and coffee beans and dish soap"
    // gives one item, "coffee beans and dish soap". With no such comma the conjunction itself
    // divides: "imprimer le budget et inviter Marc" gives two. The closing period is dropped, and
    // a sentence that follows moves to a line of its own. The first case is used again after the
    // loop, so it must stay one that becomes a list.
    const ListingCase cases[] = {
        {"things after a lead", "Groceries: apples, rye bread, and coffee beans and dish soap.",
            "Groceries:\n- apples\n- rye bread\n- coffee beans and dish soap"},
        {"the conjunction inside the last part, and what follows",
            "Pour la réunion de lundi il faut: réserver la salle, imprimer le budget et inviter Marc. Merci.",
            "Pour la réunion de lundi il faut:\n- réserver la salle\n- imprimer le budget\n- inviter Marc\nMerci."},
        {"Spanish, on one of several lines",
            "Viaje a Sevilla.\nNecesitamos: los billetes de tren, la reserva del hotel, y el seguro médico",
            "Viaje a Sevilla.\nNecesitamos:\n- los billetes de tren\n- la reserva del hotel\n- el seguro médico"},
        {"a list already written", "To buy:\n- eggs\n- milk\n- bread", "To buy:\n- eggs\n- milk\n- bread"},
        {"two things are no list", "Note: call Tom and email Ana.", "Note: call Tom and email Ana."},
        {"commas without a conjunction are a sentence's", "Note: so, I think, honestly, we should go.",
            "Note: so, I think, honestly, we should go."},
        {"no lead", "Buy apples, bread, and soap.", "Buy apples, bread, and soap."},
        {"a question listing things stays one", "Question: can we bring Tom, Ana, and Lee?",
            "Question: can we bring Tom, Ana, and Lee?"},
        {"a time is no lead", "Meet at 3:30, 4:30 and 5:30.", "Meet at 3:30, 4:30 and 5:30."},
        {"long parts are sentences, not items",
            "Plan: we finish the review of the design for the new login screen this week, the tests, and the release.",
            "Plan: we finish the review of the design for the new login screen this week, the tests, and the release."},
    };
    const QString notes = ondevicemode::instructions(QString(Prompts::notes));
    ASSERT_NE(notes, QString(Prompts::notes));
    EXPECT_TRUE(ondevicemode::cleansAnswer(notes));
    for (const ListingCase& c : cases) {
        EXPECT_EQ(ondevicemode::listedEnumerations(c.answer).toStdString(), c.expected.toStdString()) << c.name;
        // The whole cleaning must give the same text as the listing alone, with a paragraph after
        // the instructions and an empty input: nothing dictated backs these words, yet none are
        // lost.
        EXPECT_EQ(
            ondevicemode::cleanedAnswer(notes + QStringLiteral("\n\nKeep every question."), "", c.answer).toStdString(),
            c.expected.toStdString())
            << c.name;
    }
    // Another mode's answer keeps its enumerations as written.
    EXPECT_EQ(ondevicemode::cleanedAnswer("Write it as a limerick.", "", cases[0].answer), cases[0].answer);
}

// With no colon to mark the lead, the start of the first item has to be worked out from how the
// later items open, and the colon is added.
TEST(OnDeviceModeInstructionsTest, ANotesAnswersEnumerationAfterItsLeadWordsBecomesAList)
{
    // In the garden case the later items open with "the", so the first begins at the last "the"
    // before its comma's end, "the tomatoes in May"; the earlier "the garden" stays in the lead.
    // In the French case the first "et" divides and the second stays inside "inviter Marc et
    // Sophie".
    const ListingCase cases[] = {
        // Lists: the items after the first open alike, and the first begins at the lead's last such word.
        {"French infinitives after \"il faut\"",
            "Alors pour la réunion de lundi il faut réserver la salle, imprimer le budget et inviter Marc et Sophie.",
            "Alors pour la réunion de lundi il faut:\n- réserver la salle\n- imprimer le budget\n- inviter Marc et "
            "Sophie"},
        {"English things after a lead with a comma of its own, and a sentence after",
            "So for the garden, we plant the tomatoes in May, the beans in early June, and the garlic in November. "
            "Water them weekly.",
            "So for the garden, we plant:\n- the tomatoes in May\n- the beans in early June\n- the garlic in "
            "November\nWater them weekly."},
        {"a sentence before it stays on its line",
            "Okay. The recipe needs two cups of flour, one teaspoon of soda and half a cup of sugar.",
            "Okay.\nThe recipe needs:\n- two cups of flour\n- one teaspoon of soda\n- half a cup of sugar"},
        {"English verbs after \"have to\"",
            "Tomorrow I have to call the bank, email the landlord and pick up the keys.",
            "Tomorrow I have to:\n- call the bank\n- email the landlord\n- pick up the keys"},
        {"Spanish", "Para el viaje necesitamos los billetes de tren, la reserva del hotel y el seguro médico.",
            "Para el viaje necesitamos:\n- los billetes de tren\n- la reserva del hotel\n- el seguro médico"},
        {"German, a name last", "Für das Treffen müssen wir den Raum buchen, das Budget drucken und Marc einladen.",
            "Für das Treffen müssen wir:\n- den Raum buchen\n- das Budget drucken\n- Marc einladen"},
        {"Italian", "Per la riunione bisogna prenotare la sala, stampare il budget e invitare Marco.",
            "Per la riunione bisogna:\n- prenotare la sala\n- stampare il budget\n- invitare Marco"},
        {"Portuguese", "Para a viagem precisamos comprar os bilhetes, reservar o hotel e ligar para a Ana.",
            "Para a viagem precisamos:\n- comprar os bilhetes\n- reservar o hotel\n- ligar para a Ana"},
    };
    for (const ListingCase& c : cases)
        EXPECT_EQ(ondevicemode::listedEnumerations(c.answer).toStdString(), c.expected.toStdString()) << c.name;

    // Not lists: nothing shows where a first item would begin, or the parts are clauses.
    const char* const sentences[] = {
        "I called, left a message, and waited.",
        "We met the client, the meeting went well, and the contract is signed.",
        "I called the bank, the branch, and I waited.",
        "We talked later, after lunch, and after dinner.",
        "I went to the store, bought milk, and came home.",
        "The tent, the stove and the bags.",
        "We need the tent and the stove.",
        "Do we need the tent, the stove and the bags?",
        "We finish the review of the design for the new login screen this week, the tests, and the release.",
        "We need:\n- the tent\n- the stove",
    };
    // Each sentence is its own expected value and must come back unchanged. The last is already a
    // list, so listing leaves it as it stands.
    for (const char* sentence : sentences)
        EXPECT_EQ(ondevicemode::listedEnumerations(QString::fromUtf8(sentence)).toStdString(), sentence);
}
