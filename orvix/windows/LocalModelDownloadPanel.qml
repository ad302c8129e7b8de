import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix.Windows

// Cards of on-device model downloads over the lower left of a screen. They never take the pointer (nothing in
// them handles it): clicks, scrolling and hover reach the view beneath. Not disabled for that, which would draw
// their texts in the faint colours of disabled controls.
Item {
    id: panel
    required property LocalModelDownloadPanelModel model
    implicitWidth: 360 + 20
    implicitHeight: cards.count > 0 ? stack.implicitHeight + 20 : 0
    visible: cards.count > 0

    Component.onCompleted: model.appear()
    Component.onDestruction: model.disappear()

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
                readonly property color stateColor: modelData.state === "failed" ? Theme.red
                                                    : modelData.state === "installed" ? Theme.green
                                                    : Theme.accent
                readonly property string stateSymbol: modelData.state === "failed" ? "xmark.circle.fill"
                                                      : modelData.state === "installed" ? "checkmark.circle.fill"
                                                      : modelData.state === "downloading" ? "arrow.down.circle.fill"
                                                      : "arrow.down.circle"
                Layout.fillWidth: true
                implicitHeight: content.implicitHeight + 28
                radius: 14
                color: Theme.windowBackground
                border.color: Qt.rgba(Theme.separator.r, Theme.separator.g, Theme.separator.b, 0.45 * Theme.separator.a)
                border.width: 1

                // A soft shadow 4 points down, without a blur pass: rounded rectangles of growing size and
                // falling opacity under the card.
                Repeater {
                    model: 4
                    Rectangle {
                        required property int index
                        readonly property real grow: 10 * (index + 1) / 8
                        z: -1
                        x: -grow
                        y: 4 - grow
                        width: card.width + 2 * grow
                        height: card.height + 2 * grow
                        radius: card.radius + grow
                        color: Qt.rgba(0, 0, 0, 0.14 * 2 / (4 * (index + 1)))
                    }
                }

                ColumnLayout {
                    id: content
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10

                    RowLayout {
                        spacing: 10
                        Layout.fillWidth: true
                        Image {
                            objectName: "downloadStateSymbol"
                            source: "image://symbol/" + card.stateSymbol + "?color="
                                    + String(card.stateColor).slice(1) + "&weight=semibold"
                            sourceSize: Qt.size(16, 16)
                        }
                        // A long name is cut short, so that the percentage stays on the card.
                        Label {
                            objectName: "downloadModelName"
                            Layout.fillWidth: true
                            text: card.modelData.modelName
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            elide: Text.ElideRight
                        }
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
