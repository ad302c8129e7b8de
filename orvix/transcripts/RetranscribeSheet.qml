import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix
import Orvix.Transcripts

// Transcribes a transcript's recording again with a mode the user picks. The presenter sets `transcriptId`
// and calls open(); a transcript without a recording does not open it (App.retranscription.canRetranscribe).
// On success the new transcript is shown where it is listed (a meeting under Meetings, the others in the library)
// and the sheet closes; a retranscription started before Cancel goes on and still shows its transcript.
Item {
    id: sheet

    property string transcriptId
    // The sheet's own model, made afresh each time it opens.
    property RetranscribeSheetModel model: null
    readonly property bool isOpen: dialog.visible

    function open() {
        if (!App.retranscription.canRetranscribe(transcriptId))
            return false
        model = App.retranscription.makeSheet()
        model.load(transcriptId)
        dialog.open()
        return true
    }

    function close() {
        dialog.close()
    }

    Connections {
        target: sheet.model
        function onFinished() {
            dialog.close()
        }
        function onShowErrorChanged() {}
    }

    Dialog {
        id: dialog
        objectName: "retranscribeSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 500
        height: 500
        modal: true
        Overlay.modal: ModalDim {}
        padding: 0
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Reprocess Recording")

        background: Rectangle {
            color: Theme.windowBackground
            radius: 10
            border.color: Theme.sectionBorder
        }

        header: Label {
            text: dialog.title
            font: Theme.headlineFont
            color: Theme.primary
            horizontalAlignment: Text.AlignHCenter
            topPadding: 14
            bottomPadding: 6
        }

        contentItem: ColumnLayout {
            spacing: 0

            Keys.onReturnPressed: retranscribeButton.clicked()
            Keys.onEnterPressed: retranscribeButton.clicked()

            Label {
                Layout.fillWidth: true
                leftPadding: 16
                rightPadding: 16
                topPadding: 12
                bottomPadding: 12
                wrapMode: Text.Wrap
                font: Theme.subheadlineFont
                color: Theme.secondary
                text: sheet.model && sheet.model.isAudioMissing
                      ? qsTr("The audio file is not on this computer")
                      : qsTr("Select a mode to retranscribe this recording with.")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }

            ListView {
                id: modeList
                objectName: "retranscribeModes"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                focus: true
                model: sheet.model ? sheet.model.modes : []
                ScrollBar.vertical: OrvixScrollBar {
                    policy: ScrollBar.AlwaysOn
                }
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Modes")

                delegate: Item {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property bool isSelected: sheet.model && sheet.model.selectedModeId === modelData.id
                    width: ListView.view.width
                    implicitHeight: rowContent.implicitHeight + 20 + (divider.visible ? 1 : 0)
                    activeFocusOnTab: true
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name
                    Accessible.selectable: true
                    Accessible.selected: isSelected
                    Accessible.onPressAction: sheet.model.select(modelData.id)
                    Keys.onSpacePressed: sheet.model.select(modelData.id)

                    Rectangle {
                        anchors.fill: parent
                        anchors.bottomMargin: divider.visible ? 1 : 0
                        color: row.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
                                              : hover.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.08) : "transparent"
                    }
                    HoverHandler {
                        id: hover
                    }
                    TapHandler {
                        onTapped: sheet.model.select(row.modelData.id)
                    }

                    RowLayout {
                        id: rowContent
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        anchors.topMargin: 10
                        spacing: 8

                        Image {
                            source: row.isSelected
                                    ? "image://symbol/checkmark.circle.fill?color=" + Theme.accent.toString().slice(1)
                                    : "image://symbol/circle?color=" + Theme.secondary.toString().slice(1)
                            sourceSize: Qt.size(16, 16)
                        }
                        Image {
                            visible: row.modelData.icon !== ""
                            source: visible ? "image://symbol/" + row.modelData.icon + "?color="
                                              + Theme.secondary.toString().slice(1) : ""
                            sourceSize: Qt.size(16, 16)
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            font: Theme.bodyFont
                            color: Theme.primary
                            elide: Text.ElideRight
                        }
                    }

                    Rectangle {
                        id: divider
                        visible: row.index < modeList.count - 1
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 16
                        height: 1
                        color: Theme.separator
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.separator
            }
        }

        // Its own band under the list's closing line: as far from the line as from the sheet's bottom edge, so
        // that neither the buttons nor their focus rings touch it.
        footer: RowLayout {
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            OrvixButton {
                objectName: "retranscribeCancel"
                style: "tertiary"
                text: qsTr("Cancel")
                onClicked: dialog.close()
                Layout.topMargin: 12
                Layout.bottomMargin: 12
            }
            OrvixButton {
                id: retranscribeButton
                objectName: "retranscribeConfirm"
                style: "primary"
                text: qsTr("Retranscribe")
                isEnabled: sheet.model !== null && sheet.model.canRetranscribe
                onClicked: {
                    if (isEnabled)
                        sheet.model.retranscribe()
                }
                Layout.rightMargin: 16
                Layout.topMargin: 12
                Layout.bottomMargin: 12
            }
        }

        onOpened: modeList.forceActiveFocus()
    }

    OrvixAlertDialog {
        id: errorAlert
        objectName: "retranscribeError"
        title: qsTr("Error")
        message: sheet.model ? sheet.model.errorMessage : ""
        visible: sheet.model !== null && sheet.model.showError
        onClosed: {
            if (sheet.model)
                sheet.model.acknowledgeError()
        }
    }
}
