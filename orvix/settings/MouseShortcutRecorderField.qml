import QtQuick
import Orvix
import Orvix.Settings

// The mouse-button shortcut's recorder. `buttonNumber` is the caller's, as a keyboard recorder's shortcut is.
ShortcutRecorderFrame {
    id: field

    property var buttonNumber: null
    property alias recorder: engine

    signal recorded(int buttonNumber)
    signal cleared()

    isRecording: engine.isRecording
    hasValue: field.buttonNumber !== null && field.buttonNumber !== undefined
    caps: hasValue ? [engine.labelText] : []
    recordingText: engine.labelText
    isEnabled: engine.isEnabled

    onToggleRequested: engine.toggle()
    onCancelRequested: engine.isRecording = false
    onClearRequested: engine.clear()

    MouseShortcutRecorder {
        id: engine
        recording: App.settings.recording
        buttonNumber: field.buttonNumber === undefined ? null : field.buttonNumber
        onRecorded: number => field.recorded(number)
        onCleared: field.cleared()
    }
}
