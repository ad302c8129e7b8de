#pragma once

class QObject;

namespace orvix {

// A Qt Quick text field asks the clipboard's owner for its formats on the main thread each time the clipboard
// changes (to enable its paste action); another application that is slow to answer then holds our interface.
// This stops the field asking; a paste still reads the clipboard, at the user's own request.
void stopTextFieldClipboardQuestions(QObject* field);

} // namespace orvix
