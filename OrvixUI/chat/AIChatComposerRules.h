#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The composer's rules, as the singleton `AIChatComposerRules`: what Return does, when the send button is off,
// when a text is too long to send, and the send button's colours (the disabled look wins over the scheme).
class AIChatComposerRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Capitalised: QML reads an enumeration's values by names that begin with a capital.
    enum class ReturnAction { Send, InsertLineBreak, Nothing };
    Q_ENUM(ReturnAction)

    using QObject::QObject;

    // Blank (only white space and line breaks) or while sending.
    Q_INVOKABLE static bool isSendDisabled(const QString& text, bool isSending);
    // Over the limit in characters (0: no limit).
    Q_INVOKABLE static bool isTooLong(const QString& text, int maximumLength);
    // Whether a send goes to the caller: not while sending, not blank, not too long.
    Q_INVOKABLE static bool shouldSend(const QString& text, bool isSending, int maximumLength);
    // Return sends (when it may), Shift+Return (with any other modifier) breaks the line; while sending nothing.
    Q_INVOKABLE static orvix::AIChatComposerRules::ReturnAction returnAction(bool shift, bool isSending);

    Q_INVOKABLE static QColor sendIconColor(bool disabled, bool dark, const QColor& secondary);
    Q_INVOKABLE static QColor sendFillColor(bool disabled, bool dark, const QColor& secondary);
    Q_INVOKABLE static QColor sendStrokeColor(bool disabled, bool dark, const QColor& secondary);
    Q_INVOKABLE static QColor sendShadowColor(bool disabled);
};

} // namespace orvix
