import QtQuick
import Orvix
import Orvix.Settings

// A global keyboard shortcut's recorder. `shortcut` is the caller's: a recorded one arrives through `recorded`,
// a cleared one through `cleared`, and the caller writes what `shortcut` is bound to.
ShortcutRecorderFrame {
    id: field

    property var shortcut: null
    property string owner
    property alias recorder: engine

    signal recorded(var shortcut)
    signal cleared()

    isRecording: engine.isRecording
    hasValue: engine.keyCaps.length > 0
    caps: engine.keyCaps
    recordingText: engine.labelText

    onToggleRequested: engine.toggle()
    onCancelRequested: engine.isRecording = false
    onClearRequested: engine.clear()

    GlobalShortcutRecorder {
        id: engine
        recording: App.settings.recording
        shortcut: field.shortcut
        owner: field.owner
        onRecorded: value => field.recorded(value)
        onCleared: field.cleared()
    }
}
