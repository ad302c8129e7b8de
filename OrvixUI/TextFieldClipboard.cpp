#include "TextFieldClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>

namespace orvix {

void stopTextFieldClipboardQuestions(QObject* field)
{
    if (!field)
        return;
    // The field's own handler, by its index: the text control connected it when it was made.
    QClipboard* clipboard = QGuiApplication::clipboard();
    QMetaObject::disconnect(clipboard, clipboard->metaObject()->indexOfSignal("dataChanged()"), field,
        field->metaObject()->indexOfSlot("q_canPasteChanged()"));
}

} // namespace orvix
