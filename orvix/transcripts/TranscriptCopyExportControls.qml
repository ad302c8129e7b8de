import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Transcripts

// The copy control and the export menu of a transcript's or a meeting's toolbar. A click on Copy copies what the page shows
// (the display mode's text); with more than one form, the arrow beside it lists them. Export saves the
// recording's audio or a text form where the user chooses.
RowLayout {
    id: controls
    required property TranscriptToolsModel tools
    property string displayMode: "original"
    // A page that copies something else than the display mode's text (the meeting page's tab) sets it.
    property var copyCurrent: null
    // The symbols alone, their names in tooltips.
    property bool compact: false
    spacing: 8

    function hex(c) { return String(c).replace("#", "") }

    RowLayout {
        spacing: 0
        OrvixFlatButton {
            objectName: "transcriptCopyButton"
            flat: true
            text: qsTr("Copy to Clipboard")
            display: AbstractButton.IconOnly
            // Symbol alone, as wide as the symbol: the style keeps a text button 80 pixels wide.
            implicitWidth: Math.max(display === AbstractButton.IconOnly ? 0 : implicitBackgroundWidth + leftInset + rightInset,
                                    implicitContentWidth + leftPadding + rightPadding)
            icon.source: "image://symbol/" + (controls.tools.showCopyConfirmation ? "checkmark" : "doc.on.doc")
                         + "?color=" + controls.hex(Theme.primary)
            Accessible.name: qsTr("Copy to Clipboard")
            Tooltip.text: controls.tools.showCopyConfirmation ? qsTr("Copied") : qsTr("Copy to Clipboard")
            onClicked: controls.copyCurrent ? controls.copyCurrent() : controls.tools.copyDisplayMode(controls.displayMode)
            // Over its neighbour, which touches it.
            z: visualFocus ? 1 : 0
        }
        OrvixFlatButton {
            objectName: "transcriptCopyMenuButton"
            visible: controls.tools.copyOptions.length > 1
            flat: true
            implicitWidth: 22
            display: AbstractButton.IconOnly
            icon.source: Theme.symbolSource("chevron.down", Theme.secondary, "semibold")
            icon.width: 10
            icon.height: 10
            Accessible.name: qsTr("Copy Options")
            onClicked: copyMenu.open()
            z: visualFocus ? 1 : 0
            OrvixMenu {
                id: copyMenu
                objectName: "transcriptCopyMenu"
                y: parent.height
                Repeater {
                    model: controls.tools.copyOptions
                    delegate: OrvixMenuItem {
                        required property var modelData
                        text: modelData.label
                        icon.source: "image://symbol/" + modelData.symbol + "?color=" + controls.hex(Theme.primary)
                        Accessible.name: modelData.label
                        onTriggered: controls.tools.copyOption(modelData.value)
                    }
                }
            }
        }
    }

    OrvixFlatButton {
        objectName: "transcriptExportButton"
        flat: true
        text: qsTr("Export")
        display: controls.compact ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
        // Symbol alone, as wide as the symbol: the style keeps a text button 80 pixels wide.
        implicitWidth: Math.max(display === AbstractButton.IconOnly ? 0 : implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        Tooltip.enabled: controls.compact
        Tooltip.text: text
        icon.source: "image://symbol/square.and.arrow.up?color=" + controls.hex(Theme.primary)
        Accessible.name: qsTr("Export")
        onClicked: exportMenu.open()
        OrvixMenu {
            id: exportMenu
            objectName: "transcriptExportMenu"
            y: parent.height
            OrvixMenuItem {
                visible: controls.tools.canExportAudio
                height: visible ? implicitHeight : 0
                text: qsTr("Audio File")
                icon.source: "image://symbol/waveform?color=" + controls.hex(Theme.primary)
                Accessible.name: text
                onTriggered: controls.tools.exportAudio()
            }
            OrvixMenuSeparator {
                visible: controls.tools.canExportAudio
                height: visible ? implicitHeight : 0
            }
            Repeater {
                model: controls.tools.exportOptions
                delegate: OrvixMenuItem {
                    required property var modelData
                    text: modelData.label
                    icon.source: "image://symbol/" + modelData.symbol + "?color=" + controls.hex(Theme.primary)
                    Accessible.name: modelData.label
                    onTriggered: controls.tools.exportTranscript(modelData.value)
                }
            }
        }
    }
}
