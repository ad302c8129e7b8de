import QtQuick
import OrvixUI

// The prompt field of the meetings and transcripts screens: the prompt field itself, with the same text,
// placeholder and submit.
PromptInputFieldView {
}
