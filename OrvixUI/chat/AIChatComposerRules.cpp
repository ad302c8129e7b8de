/*
 * Decides what the composer may do and how its send button looks from the arguments alone, with no
 * state kept between calls. shouldSend joins the blank, sending and length checks; returnAction
 * never sees the text, so its Send does not mean that the text passes them. The colour functions
 * test the disabled flag first.
 */
#include "chat/AIChatComposerRules.h"

#include "UnicodeText.h"

namespace orvix {

namespace {

QColor withComposerAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

bool AIChatComposerRules::isSendDisabled(const QString& text, bool isSending)
{
    return isSending || unicode::trimmed(text).isEmpty();
}

bool AIChatComposerRules::isTooLong(const QString& text, int maximumLength)
{
    // Counts what unicode::graphemes returns, not QString's UTF-16 units. A text exactly at the
    // limit passes: with 5, five fit and six do not. A negative limit means no limit, as zero
    // does.
    return maximumLength > 0 && unicode::graphemes(text).size() > maximumLength;
}

bool AIChatComposerRules::shouldSend(const QString& text, bool isSending, int maximumLength)
{
    return !isSendDisabled(text, isSending) && !isTooLong(text, maximumLength);
}

AIChatComposerRules::ReturnAction AIChatComposerRules::returnAction(bool shift, bool isSending)
{
    // Tested before shift, so Shift+Return breaks no line either while a message is being sent.
    if (isSending)
        return ReturnAction::Nothing;
    return shift ? ReturnAction::InsertLineBreak : ReturnAction::Send;
}

QColor AIChatComposerRules::sendIconColor(bool disabled, bool dark, const QColor& secondary)
{
    if (disabled)
        return withComposerAlpha(secondary, 0.75);
    return dark ? QColor::fromRgbF(0.08f, 0.08f, 0.10f) : QColor(Qt::white);
}

QColor AIChatComposerRules::sendFillColor(bool disabled, bool dark, const QColor& secondary)
{
    if (disabled)
        return withComposerAlpha(secondary, 0.2);
    return dark ? QColor::fromRgbF(0.93f, 0.93f, 0.95f) : QColor::fromRgbF(0.10f, 0.10f, 0.12f);
}

QColor AIChatComposerRules::sendStrokeColor(bool disabled, bool dark, const QColor& secondary)
{
    if (disabled)
        return withComposerAlpha(secondary, 0.22);
    return dark ? QColor::fromRgbF(0, 0, 0, 0.12f) : QColor(Qt::transparent);
}

QColor AIChatComposerRules::sendShadowColor(bool disabled)
{
    return disabled ? QColor(Qt::transparent) : QColor::fromRgbF(0, 0, 0, 0.18f);
}

} // namespace orvix
