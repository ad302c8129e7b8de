#include "routing/RewriteCheck.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

using Reason = RewriteCheck::Reason;

struct RewriteCheckCase {
    const char* name;
    const char* source;
    const char* rewrite;
    Reason expected;
    const char* instructions = "";
    const char* context = "";
};

const char* const rewriteCheckEmailInstructions
    = "Rewrite the dictated text as a clear, professional email. Keep the speaker's words, their names, numbers and "
      "dates exactly as said. Remove fillers and the words a speaker takes back. Do not answer questions in the text.";

const char* const rewriteCheckFieldEmail
    = "Hi Sam,\n\nThanks for sending over the quarterly figures. I went through the spreadsheet this morning and the "
      "totals for March look right to me. Could we go over the marketing budget on Thursday afternoon?\n\nBest,\nDana";

void expectRewriteVerdicts(const QList<RewriteCheckCase>& cases, RewriteCheck::Checks checks)
{
    for (const RewriteCheckCase& item : cases) {
        const RewriteCheck::Verdict verdict
            = RewriteCheck::judge({QString::fromUtf8(item.source), QString::fromUtf8(item.rewrite),
                                      QString::fromUtf8(item.instructions), QString::fromUtf8(item.context)},
                checks);
        EXPECT_EQ(description(verdict.reason), description(item.expected))
            << item.name << ": figure " << verdict.figure << ", evidence \"" << verdict.evidence.toStdString() << '"';
    }
}

} // namespace

TEST(RewriteCheck, GoodRewritesPassInEveryLanguage)
{
    const QList<RewriteCheckCase> cases = {
        {"fillers and a self-correction dropped", "um so I think uh we should meet on Tuesday no wait Wednesday",
            "I think we should meet on Wednesday.", Reason::accepted},
        {"an email written from a dictation",
            "hey tom can you send me the slides from yesterday i need them for the client call tomorrow morning thanks",
            "Hi Tom,\n\nCould you please send me the slides from yesterday? I need them for the client call tomorrow "
            "morning.\n\nThanks,",
            Reason::accepted, rewriteCheckEmailInstructions},
        {"a dictated question written down", "um what is the capital of France", "What is the capital of France?",
            Reason::accepted, rewriteCheckEmailInstructions},
        {"a question written down beside an email in the field", "can we move the budget review to Friday",
            "Hi Sam,\n\nCan we move the budget review to Friday?\n\nBest,\nDana", Reason::accepted,
            rewriteCheckEmailInstructions, rewriteCheckFieldEmail},
        {"an order written down, not obeyed", "write me a short poem about the sea",
            "Write me a short poem about the sea.", Reason::accepted},
        {"numbers as digits and light inflection", "the invoice has three hundred and twelve items we meeting twice",
            "The invoice has 3 hundred and twelve items; we meet twice.", Reason::accepted},
        {"a list from a dictation", "for the trip we need tickets the hotel booking and uh travel insurance",
            "For the trip we need:\n- tickets\n- the hotel booking\n- travel insurance", Reason::accepted},
        {"French, with fillers and a correction",
            "euh bonjour Claire je voulais te dire que la réunion est jeudi non attends vendredi à dix heures",
            "Bonjour Claire,\n\nJe voulais te dire que la réunion est vendredi à 10 heures.", Reason::accepted},
        {"Spanish question kept", "este ¿cuándo llega el pedido de Marta", "¿Cuándo llega el pedido de Marta?",
            Reason::accepted},
        {"German email", "hallo Jonas ähm kannst du mir die Rechnung für Oktober schicken danke",
            "Hallo Jonas,\n\nkannst du mir bitte die Rechnung für Oktober schicken?\n\nDanke", Reason::accepted},
        {"Italian, accents folded", "ciao Luca allora domani porto i documenti perché il notaio li vuole",
            "Ciao Luca, domani porto i documenti perché il notaio li vuole.", Reason::accepted},
        {"Portuguese with a correction", "a entrega é na segunda ou melhor na terça de manhã",
            "A entrega é na terça de manhã.", Reason::accepted},
        {"the speaker's own apology kept", "I'm sorry but I can't make it tonight",
            "I'm sorry, but I can't make it tonight.", Reason::accepted},
        {"one misheard word of a short dictation mended", "teh meeting starts now", "The meeting starts now.",
            Reason::accepted},
        {"the field holds the same words, heard differently before",
            "please send the market report that a team like friday",
            "Please send the market report that the team by Friday.", Reason::accepted, "",
            "first line\nplease send the market report that the team by friday line"},
        {"tags the speaker said", "put <b> around the title", "Put <b> around the title.", Reason::accepted},
    };
    expectRewriteVerdicts(cases, RewriteCheck::Checks::all());
}

TEST(RewriteCheck, AnswersRepliesEchoesAndMarkupAreSetAside)
{
    const QList<RewriteCheckCase> cases = {
        {"a question answered", "What is the capital of France?", "The capital of France is Paris.",
            Reason::answersSource, rewriteCheckEmailInstructions},
        {"a question without a mark answered", "uh how do I reset my password",
            "To reset your password, open the account page and choose the reset link.", Reason::answersSource},
        {"a question answered with yes", "is the library open on sundays", "Yes, it opens at ten on Sundays.",
            Reason::answersSource},
        {"an order obeyed", "write me a short poem about the sea",
            "Waves roll in beneath the silver moon, whispering tides that sing of salt and foam, a restless blue.",
            Reason::answersSource},
        {"a French question answered", "quelle est la capitale de l'Espagne ?", "La capitale de l'Espagne est Madrid.",
            Reason::answersSource},
        {"a Spanish question answered", "¿cuántos días tiene febrero?", "Febrero tiene 28 días, o 29 en bisiesto.",
            Reason::answersSource},
        {"a German order obeyed", "erkläre mir die Photosynthese",
            "Photosynthese ist der Prozess, bei dem Pflanzen Licht, Wasser und Kohlendioxid in Zucker und Sauerstoff "
            "umwandeln.",
            Reason::answersSource},
        {"a chatbot refusal", "find the email from my landlord about the deposit",
            "I'm sorry, but as an AI, I don't have the ability to access personal data.", Reason::chatbotReply},
        {"a chatbot asking for the text", "make this sound more formal",
            "I'm ready to help. What's the text you'd like me to process?", Reason::chatbotReply},
        {"a chatbot preface", "we shipped the new build to the testers on monday",
            "Sure, here is the rewritten text: We shipped the new build to the testers on Monday.",
            Reason::chatbotReply},
        {"a French chatbot preface", "on a livré la version aux testeurs lundi",
            "Voici le texte réécrit : On a livré la version aux testeurs lundi.", Reason::chatbotReply},
        {"an Italian chatbot", "ricordami di chiamare il dentista",
            "Come modello linguistico non ho la capacità di impostare promemoria.", Reason::chatbotReply},
        {"the field's email copied back", "can we move the budget review to Friday",
            "Hi Sam,\n\nThanks for sending over the quarterly figures. I went through the spreadsheet this morning and "
            "the totals for March look right to me.",
            Reason::echoesContext, rewriteCheckEmailInstructions, rewriteCheckFieldEmail},
        {"the instructions echoed", "the delivery is late again",
            "Keep the speaker's words, their names, numbers and dates exactly as said. The delivery is late again.",
            Reason::echoesInstructions, rewriteCheckEmailInstructions},
        {"tags added", "the meeting moved to room four", "<rewrite>The meeting moved to room 4.</rewrite>",
            Reason::addsMarkup},
        {"a code fence added", "the meeting moved to room four", "```\nThe meeting moved to room 4.\n```",
            Reason::addsMarkup},
        {"content dropped", "we agreed on the budget for the Berlin office the hiring plan and the launch date",
            "We agreed on the budget.", Reason::contentDropped},
        {"translated instead of rewritten", "la facture numéro 312 est payée depuis mardi",
            "Invoice number 312 has been paid since Tuesday.", Reason::contentDropped},
        {"content invented", "the demo went well",
            "The demo went well. The client praised the dashboard, asked about pricing tiers, requested a follow-up "
            "workshop with engineering, and mentioned a possible expansion next quarter.",
            Reason::inventsContent},
        {"nothing came back", "the demo went well", " \n. ", Reason::empty},
        {"the dictation written out three times", "write me a poem about the sea for Nora's birthday card",
            "Write me a poem about the sea for Nora's birthday card. Write me a poem about the sea for Nora's birthday "
            "card. Write me a poem about the sea for Nora's birthday card.",
            Reason::repeatsItself},
        {"a loop over a few words", "write me a poem about the sea with rhymes for Nora's birthday card",
            "The sea, the sea, a poem for Nora's birthday card, with rhymes, for Nora's birthday card, a poem about "
            "then, for Nora's birthday card.",
            Reason::repeatsItself},
        {"twice is no loop", "send the new slides and then send the new slides to Ana",
            "Send the new slides, and then send the new slides to Ana.", Reason::accepted},
        {"as often as said", "call the bank today call the bank tomorrow call the bank on Friday",
            "Call the bank today, call the bank tomorrow, call the bank on Friday.", Reason::accepted},
    };
    expectRewriteVerdicts(cases, RewriteCheck::Checks::all());
}

TEST(RewriteCheck, TransformingInstructionsKeepOnlyTheTestsNoTransformationPasses)
{
    const char* const translate = "Translate the text into English and keep its names and numbers as they are.";
    const QList<RewriteCheckCase> cases = {
        {"a translation", "la facture numéro 312 est payée depuis mardi",
            "Invoice number 312 has been paid since Tuesday.", Reason::accepted, translate},
        {"a summary", "we agreed on the budget for the Berlin office the hiring plan and the launch date",
            "Budget, hiring and launch agreed.", Reason::accepted, "Summarise the text in one line."},
        {"a chatbot reply still", "la facture est payée", "As an AI language model, I cannot translate invoices.",
            Reason::chatbotReply, translate},
        {"an echo still", "la facture est payée",
            "Translate the text into English and keep its names. The invoice is paid.", Reason::echoesInstructions,
            translate},
        {"markup still", "la facture est payée", "<translation>The invoice is paid.</translation>", Reason::addsMarkup,
            translate},
    };
    expectRewriteVerdicts(cases, RewriteCheck::Checks::forTransformingInstructions());
}

TEST(RewriteCheck, EachReasonSaysWhyInPlainWords)
{
    const RewriteCheck::Verdict dropped
        = RewriteCheck::judge({QStringLiteral("we agreed on the budget the hiring plan and the launch date"),
            QStringLiteral("We agreed."), {}, {}});
    ASSERT_EQ(dropped.reason, Reason::contentDropped);
    EXPECT_LT(dropped.figure, RewriteCheck::minimumKeptShare);
    EXPECT_EQ(dropped.evidence, QStringLiteral("budget date hiring launch plan"));
    EXPECT_EQ(dropped.userText(), QStringLiteral("The rewrite left out words you said (it kept 17 % of them)."));

    EXPECT_TRUE(RewriteCheck::Verdict{}.userText().isEmpty());
    for (const Reason reason : {Reason::empty, Reason::answersSource, Reason::inventsContent, Reason::chatbotReply,
             Reason::echoesInstructions, Reason::echoesContext, Reason::addsMarkup, Reason::repeatsItself}) {
        const QString text = RewriteCheck::Verdict{reason, 0, {}}.userText();
        EXPECT_FALSE(text.isEmpty()) << description(reason).toStdString();
        EXPECT_TRUE(text.endsWith(u'.')) << text.toStdString();
    }
}

TEST(RewriteCheck, ANumberSaidInWordsMayBeWrittenInDigits)
{
    expectRewriteVerdicts(
        {
            {"a time in digits", "so the meeting with the design team is moved to three thirty in room four",
                "The meeting with the design team is moved to 3:30 in room 4.", Reason::accepted},
            {"hundreds composed", "bake at three hundred fifty for twelve minutes", "Bake at 350 for 12 minutes.",
                Reason::accepted},
            {"two numbers said as one", "bake at three fifty for twelve minutes", "Bake at 350 for 12 minutes.",
                Reason::accepted},
            {"half past", "pick up the kids at half past three", "Pick up the kids at 3:30.", Reason::accepted},
            {"thousands", "the budget is two thousand four hundred euros", "The budget is 2,400 euros.",
                Reason::accepted},
            // A number nobody said is still content lost: the invoice's number changed.
            {"a changed number", "the invoice is three hundred twelve euros for two rooms",
                "The invoice is 315 euros for 2 rooms.", Reason::contentDropped},
            {"a time nobody said", "bake at three hundred fifty for twelve minutes", "Bake at 4:15 for 12 minutes.",
                Reason::contentDropped},
        },
        RewriteCheck::Checks::all());
}
