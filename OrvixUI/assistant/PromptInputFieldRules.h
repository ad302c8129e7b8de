#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The prompt field's rules, as the singleton `PromptInputFieldRules`: what Return does, when the text counts as
// blank, how tall the field grows, and the send button's colours. The field submits whatever it holds on Return,
// blank or not (its caller decides what a blank question does); only the button refuses blank text.
class PromptInputFieldRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Nothing but white space and line breaks.
    Q_INVOKABLE static bool isBlank(const QString& text);
    // Return or Enter with Shift (and any other modifier) breaks the line; without Shift the field submits.
    Q_INVOKABLE static bool returnBreaksLine(int modifiers);
    // The text's own height (`contentHeight` over `lineCount` laid-out lines) up to `maximumLines` lines; a longer
    // text scrolls. Measured from the layout, whose lines stand on whole pixels, not from the font's line spacing.
    Q_INVOKABLE static double fieldHeight(double contentHeight, int lineCount, int maximumLines);

    // The field asks no other application for the clipboard's formats (stopTextFieldClipboardQuestions).
    Q_INVOKABLE static void prepareField(QObject* field);

    // The send button's arrow, circle, outline and shadow; blank text wins over the scheme.
    Q_INVOKABLE static QColor sendArrowColor(bool blank, bool dark);
    Q_INVOKABLE static QColor sendFillColor(bool blank, bool dark);
    Q_INVOKABLE static QColor sendOutlineColor(bool blank, bool dark);
    Q_INVOKABLE static QColor sendShadowColor(bool blank);
};

} // namespace orvix
