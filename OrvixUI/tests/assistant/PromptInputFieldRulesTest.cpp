// The prompt field's rules: blank text, the Return key, growth and the send button's colours.
#include "assistant/PromptInputFieldRules.h"
#include "style/ColorScheme.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(PromptInputFieldRulesTest, BlankMeansNothingButWhiteSpaceAndLineBreaks)
{
    struct Case {
        const char16_t* text;
        bool blank;
    };
    const Case cases[] = {
        {u"", true},
        {u"   ", true},
        {u"\n\n", true},
        {u" \t\r\n ", true},
        {u"\u00a0\u2003", true},
        {u"a", false},
        {u"  what did we decide?\n", false},
        {u"\u0301", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromptInputFieldRules::isBlank(QString::fromUtf16(c.text)), c.blank)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(PromptInputFieldRulesTest, ShiftReturnBreaksTheLineWhateverElseIsHeld)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool breaksLine;
    };
    const Case cases[] = {
        {Qt::NoModifier, false},
        {Qt::KeypadModifier, false},
        {Qt::ControlModifier, false},
        {Qt::AltModifier, false},
        {Qt::ShiftModifier, true},
        {Qt::ShiftModifier | Qt::ControlModifier, true},
        {Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier, true},
        {Qt::ShiftModifier | Qt::KeypadModifier, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromptInputFieldRules::returnBreaksLine(int(c.modifiers)), c.breaksLine) << int(c.modifiers);
}

TEST(PromptInputFieldRulesTest, TheFieldGrowsFromOneLineToItsLimit)
{
    EXPECT_EQ(PromptInputFieldRules::fieldHeight(20, 1, 6), 20);
    EXPECT_EQ(PromptInputFieldRules::fieldHeight(60, 3, 6), 60);
    EXPECT_EQ(PromptInputFieldRules::fieldHeight(120, 6, 6), 120);
    EXPECT_EQ(PromptInputFieldRules::fieldHeight(300, 15, 6), 120) << "then it scrolls";
    EXPECT_EQ(PromptInputFieldRules::fieldHeight(300, 15, 3), 60);
    EXPECT_EQ(PromptInputFieldRules::fieldHeight(20, 0, 6), 20) << "no lines laid out yet";
}

TEST(PromptInputFieldRulesTest, SendButtonColoursBlankFirstThenTheScheme)
{
    const QColor lightSecondary = SchemeColors::secondary(ColorScheme::Light);
    const QColor darkSecondary = SchemeColors::secondary(ColorScheme::Dark);
    struct Case {
        bool blank, dark;
        QColor arrow, fill, outline, shadow;
    };
    auto secondaryAt = [](QColor color, double alpha) {
        color.setAlphaF(float(color.alphaF() * alpha));
        return color;
    };
    const Case cases[] = {
        {true, false, secondaryAt(lightSecondary, 0.75), secondaryAt(lightSecondary, 0.18),
            secondaryAt(lightSecondary, 0.22), Qt::transparent},
        {true, true, secondaryAt(darkSecondary, 0.75), secondaryAt(darkSecondary, 0.18),
            secondaryAt(darkSecondary, 0.22), Qt::transparent},
        {false, false, Qt::white, QColor::fromRgbF(0.10f, 0.10f, 0.12f), Qt::transparent,
            QColor::fromRgbF(0, 0, 0, 0.16f)},
        {false, true, QColor::fromRgbF(0.08f, 0.08f, 0.10f), QColor::fromRgbF(0.93f, 0.93f, 0.95f),
            QColor::fromRgbF(0, 0, 0, 0.12f), QColor::fromRgbF(0, 0, 0, 0.16f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "blank " << c.blank << " dark " << c.dark);
        EXPECT_EQ(PromptInputFieldRules::sendArrowColor(c.blank, c.dark), c.arrow);
        EXPECT_EQ(PromptInputFieldRules::sendFillColor(c.blank, c.dark), c.fill);
        EXPECT_EQ(PromptInputFieldRules::sendOutlineColor(c.blank, c.dark).rgba(), c.outline.rgba());
        EXPECT_EQ(PromptInputFieldRules::sendShadowColor(c.blank).rgba(), c.shadow.rgba());
    }
}
