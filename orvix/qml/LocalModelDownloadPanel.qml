import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvix

// Cards of on-device model downloads over the lower left of a screen. They never take the pointer: clicks,
// scrolling and hover reach the view beneath.
Item {
    id: panel
    required property LocalModelDownloadPanelModel model
    implicitWidth: 360 + 20
    implicitHeight: cards.count > 0 ? stack.implicitHeight + 20 : 0
    visible: cards.count > 0
    enabled: false

    Component.onCompleted: model.appear()
    Component.onDestruction: model.disappear()

    SystemPalette { id: systemPalette }

    ColumnLayout {
        id: stack
        x: 20
        width: 360
        spacing: 12

        Repeater {
            id: cards
            model: panel.model.cards
            delegate: Rectangle {
                id: card
                required property var modelData
                objectName: "downloadCard-" + modelData.modelId
                readonly property color stateColor: modelData.state === "failed" ? "#d64545"
                                                    : modelData.state === "installed" ? "#2e9d5b"
                                                    : systemPalette.highlight
                Layout.fillWidth: true
                implicitHeight: content.implicitHeight + 28
                radius: 14
                color: systemPalette.window
                border.color: Qt.rgba(systemPalette.mid.r, systemPalette.mid.g, systemPalette.mid.b, 0.45)
                border.width: 1

                ColumnLayout {
                    id: content
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10

                    RowLayout {
                        spacing: 10
                        Layout.fillWidth: true
                        Rectangle {
                            implicitWidth: 18
                            implicitHeight: 18
                            radius: 9
                            color: card.stateColor
                            Label {
                                anchors.centerIn: parent
                                color: "white"
                                font.pixelSize: 11
                                font.bold: true
                                text: card.modelData.state === "failed" ? "✕"
                                      : card.modelData.state === "installed" ? "✓" : "↓"
                            }
                        }
                        Label {
                            text: card.modelData.modelName
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            objectName: "downloadPercent"
                            visible: card.modelData.state === "downloading"
                            text: card.modelData.percentText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            opacity: 0.7
                        }
                    }
                    Label {
                        objectName: "downloadStatus"
                        Layout.fillWidth: true
                        text: card.modelData.statusText
                        font.pixelSize: 12
                        opacity: 0.7
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    // Running: the progress; ended: a full bar in the outcome's colour.
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 6
                        radius: 3
                        color: Qt.rgba(card.stateColor.r, card.stateColor.g, card.stateColor.b, 0.18)
                        Rectangle {
                            height: parent.height
                            radius: parent.radius
                            width: parent.width * card.modelData.progress
                            color: card.stateColor
                        }
                    }
                }
            }
        }
    }
}
