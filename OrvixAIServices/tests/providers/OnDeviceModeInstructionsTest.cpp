#include "providers/OnDeviceModeInstructions.h"

#include "tools/Prompts.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(OnDeviceModeInstructionsTest, AnEmailLosesWhatTheModelAddedAndKeepsWhatTheSpeakerSaid)
{
    const QString email = ondevicemode::instructions(QString(Prompts::emailFormatting));
    ASSERT_NE(email, QString(Prompts::emailFormatting));
    const QString given = email + QStringLiteral("\n\nKeep every question it asks as a question.");
    const QString dictation = QStringLiteral("hi marco could you send me the slides thanks");
    struct Case {
        const char* name;
        QString input;
        QString answer;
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
    EXPECT_EQ(ondevicemode::cleanedAnswer("Write it as a limerick.", dictation, limerick), limerick);
}

TEST(OnDeviceModeInstructionsTest, ANotesAnswersEnumerationAfterAColonBecomesAList)
{
    struct Case {
        const char* name;
        QString answer;
        QString expected;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        EXPECT_EQ(ondevicemode::listedEnumerations(c.answer).toStdString(), c.expected.toStdString()) << c.name;
        EXPECT_EQ(
            ondevicemode::cleanedAnswer(notes + QStringLiteral("\n\nKeep every question."), "", c.answer).toStdString(),
            c.expected.toStdString())
            << c.name;
    }
    // Another mode's answer keeps its enumerations as written.
    EXPECT_EQ(ondevicemode::cleanedAnswer("Write it as a limerick.", "", cases[0].answer), cases[0].answer);
}
