/*
 * Holds the prompt field's rules for Return, blank text and height, and picks the send button's
 * colours from the blank and dark flags. For blank text the arrow, fill and outline are faded
 * forms of the scheme's secondary colour, and the shadow disappears.
 */
#include "assistant/PromptInputFieldRules.h"

#include "TextFieldClipboard.h"
#include "UnicodeText.h"
#include "style/ColorScheme.h"

#include <algorithm>

namespace orvix {

namespace {

QColor promptSecondary(bool dark, double alpha)
{
    QColor color = SchemeColors::secondary(dark ? ColorScheme::Dark : ColorScheme::Light);
    // Scales the colour's own alpha, so a secondary colour at 0.5 with a factor of 0.18 ends at
    // 0.09.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

bool PromptInputFieldRules::isBlank(const QString& text)
{
    return unicode::trimmed(text).isEmpty();
}

bool PromptInputFieldRules::returnBreaksLine(int modifiers)
{
    return (modifiers & Qt::ShiftModifier) != 0;
}

void PromptInputFieldRules::prepareField(QObject* field)
{
    stopTextFieldClipboardQuestions(field);
}

double PromptInputFieldRules::fieldHeight(double contentHeight, int lineCount, int maximumLines)
{
    // A maximum of 0 or less counts as one line. It also means the division below has a line count
    // of at least 2.
    const int limit = std::max(1, maximumLines);
    if (lineCount <= limit)
        return contentHeight;
    // Ten lines measuring 200 with a limit of 6 give a height of 120.
    return contentHeight * limit / lineCount;
}

QColor PromptInputFieldRules::sendArrowColor(bool blank, bool dark)
{
    if (blank)
        return promptSecondary(dark, 0.75);
    return dark ? QColor::fromRgbF(0.08f, 0.08f, 0.10f) : QColor(Qt::white);
}

QColor PromptInputFieldRules::sendFillColor(bool blank, bool dark)
{
    if (blank)
        return promptSecondary(dark, 0.18);
    return dark ? QColor::fromRgbF(0.93f, 0.93f, 0.95f) : QColor::fromRgbF(0.10f, 0.10f, 0.12f);
}

QColor PromptInputFieldRules::sendOutlineColor(bool blank, bool dark)
{
    if (blank)
        return promptSecondary(dark, 0.22);
    return dark ? QColor::fromRgbF(0, 0, 0, 0.12f) : QColor(Qt::transparent);
}

QColor PromptInputFieldRules::sendShadowColor(bool blank)
{
    return blank ? QColor(Qt::transparent) : QColor::fromRgbF(0, 0, 0, 0.16f);
}

} // namespace orvix
