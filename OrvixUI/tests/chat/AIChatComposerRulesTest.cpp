/*
 * Checks the composer's decisions as plain functions of the text, the modifier key and the sending
 * state, then the colours of its send button. Each row of the key table goes through three
 * separate questions: what Return does, whether the text may be sent and whether the button is
 * disabled. They can disagree, so a caller needs more than one of them.
 */
#include "chat/AIChatComposerRules.h"

#include <gtest/gtest.h>

using namespace orvix;
using ReturnAction = AIChatComposerRules::ReturnAction;

// What a Return press or the send button does with the caller's text.
TEST(AIChatComposerRulesTest, KeyTable)
{
    struct Case {
        const char* name;
        QString text;
        bool shift;
        bool sending;
        int maximumLength;
        ReturnAction action;
        bool sends;
        bool buttonDisabled;
    };
    // A maximum of 0 means no limit. Over a limit, sending is refused but the button stays
    // enabled, because isSendDisabled is not given the maximum. The last text is four UTF-16 units
    // but two visible characters, so it fits a limit of 2.
    const QList<Case> cases{
        {"Return with a word", "  hello  ", false, false, 0, ReturnAction::Send, true, false},
        {"Shift+Return breaks the line", "hello", true, false, 0, ReturnAction::InsertLineBreak, true, false},
        {"blank", " \n\t ", false, false, 0, ReturnAction::Send, false, true},
        {"empty", "", false, false, 0, ReturnAction::Send, false, true},
        {"while sending", "hello", false, true, 0, ReturnAction::Nothing, false, true},
        {"Shift+Return while sending", "hello", true, true, 0, ReturnAction::Nothing, false, true},
        {"at the limit", "12345", false, false, 5, ReturnAction::Send, true, false},
        {"over the limit", "123456", false, false, 5, ReturnAction::Send, false, false},
        {"limit in characters, not code units", "e\u0301e\u0301", false, false, 2, ReturnAction::Send, true, false},
    };
    for (const Case& c : cases) {
        // Blank text still maps to Send here and is stopped by shouldSend, which in turn knows
        // nothing of Shift: "hello" with Shift held passes it although Return breaks the line.
        EXPECT_EQ(AIChatComposerRules::returnAction(c.shift, c.sending), c.action) << c.name;
        EXPECT_EQ(AIChatComposerRules::shouldSend(c.text, c.sending, c.maximumLength), c.sends) << c.name;
        EXPECT_EQ(AIChatComposerRules::isSendDisabled(c.text, c.sending), c.buttonDisabled) << c.name;
    }
}

TEST(AIChatComposerRulesTest, SendButtonColoursTheDisabledLookWinsOverTheScheme)
{
    const QColor secondary(128, 128, 128);
    EXPECT_EQ(AIChatComposerRules::sendFillColor(false, true, secondary), QColor::fromRgbF(0.93f, 0.93f, 0.95f));
    EXPECT_EQ(AIChatComposerRules::sendIconColor(false, true, secondary), QColor::fromRgbF(0.08f, 0.08f, 0.10f));
    EXPECT_GT(AIChatComposerRules::sendStrokeColor(false, true, secondary).alpha(), 0);
    EXPECT_EQ(AIChatComposerRules::sendFillColor(false, false, secondary), QColor::fromRgbF(0.10f, 0.10f, 0.12f));
    EXPECT_EQ(AIChatComposerRules::sendIconColor(false, false, secondary), QColor(Qt::white));
    EXPECT_EQ(AIChatComposerRules::sendStrokeColor(false, false, secondary).alpha(), 0);
    // QColor stores its channels as integers, so an alpha set from a fraction is compared with a
    // tolerance.
    for (bool dark : {false, true}) {
        EXPECT_NEAR(AIChatComposerRules::sendFillColor(true, dark, secondary).alphaF(), 0.2, 0.01);
        EXPECT_NEAR(AIChatComposerRules::sendIconColor(true, dark, secondary).alphaF(), 0.75, 0.01);
        EXPECT_EQ(AIChatComposerRules::sendShadowColor(true).alpha(), 0);
    }
}
