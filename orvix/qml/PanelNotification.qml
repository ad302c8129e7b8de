import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Orvix
import OrvixUI

// One in-app notification: a small floating panel with a coloured mark, a title, a message and a bar that
// counts its time down. It slides in from the right and out again; the model keeps the time.
Window {
    id: panel
    objectName: "panelNotification"
    color: "transparent"

    required property PanelNotificationPanelModel model
    // The height the card needs at the window's width; the manager sizes the window from it.
    readonly property real contentHeight: card.implicitHeight
    // Where the panel rests; the slides start and end beside it.
    property real originX: 0
    // Text that wraps is measured once the window has its width: grow to fit it.
    onContentHeightChanged: if (height < contentHeight) height = Math.ceil(contentHeight)

    readonly property color accent: model.kind === "success" ? "#2e9d5b" : model.kind === "error" ? "#d64545"
                                    : model.kind === "warning" ? "#d98e04" : "#2f7de1"
    readonly property string glyph: model.kind === "success" ? "✓" : model.kind === "error" ? "✕"
                                    : model.kind === "warning" ? "!" : "i"

    SystemPalette { id: systemPalette }

    Connections {
        target: panel.model
        function onPhaseChanged() {
            if (panel.model.phase === "slidingIn") {
                panel.originX = panel.x
                panel.x = panel.originX + panel.model.slideDistance
                content.x = clipper.width
                panel.visible = true
                slideIn.start()
            } else if (panel.model.phase === "slidingOut") {
                slideIn.stop()
                slideOut.start()
            }
        }
    }

    ParallelAnimation {
        id: slideIn
        NumberAnimation {
            target: panel; property: "x"; to: panel.originX
            duration: panel.model.animationDuration; easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: content; property: "x"; to: 0
            duration: panel.model.animationDuration; easing.type: Easing.InOutQuad
        }
        onFinished: {
            panel.x = panel.originX
            panel.model.slideInFinished()
        }
    }

    ParallelAnimation {
        id: slideOut
        NumberAnimation {
            target: panel; property: "x"; to: panel.originX + panel.model.slideDistance
            duration: panel.model.animationDuration; easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: content; property: "x"; to: clipper.width
            duration: panel.model.animationDuration; easing.type: Easing.InOutQuad
        }
        onFinished: panel.model.slideOutFinished()
    }

    // Content moved past the edge is cut off, so the card seems to come out of the window's side.
    Item {
        id: clipper
        anchors.fill: parent
        clip: true

        Item {
            id: content
            width: clipper.width
            height: clipper.height

            Rectangle {
                id: card
                objectName: "panelNotificationCard"
                anchors.fill: parent
                implicitHeight: row.implicitHeight + 24
                radius: panel.model.cornerRadius
                clip: true
                color: panel.model.useBlurBackground ? Qt.rgba(systemPalette.window.r, systemPalette.window.g,
                                                               systemPalette.window.b, 0.97)
                                                     : Qt.rgba(systemPalette.base.r, systemPalette.base.g,
                                                               systemPalette.base.b, 0.95)
                border.color: Qt.rgba(0, 0, 0, panel.model.hasShadow ? 0.18 : 0.08)

                HoverHandler {
                    id: hover
                    onHoveredChanged: hovered ? panel.model.pointerEntered() : panel.model.pointerExited()
                }
                // A tap on the custom content belongs to its controls, not to the panel.
                TapHandler {
                    onTapped: (eventPoint) => {
                        const inContent = customContent.item
                            && customContent.contains(customContent.mapFromItem(card, eventPoint.position))
                        if (!inContent)
                            panel.model.click()
                    }
                }

                RowLayout {
                    id: row
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 12
                    spacing: 12

                    // An application's icon, when the notification names one, stands for the type's mark.
                    Image {
                        objectName: "panelNotificationAppIcon"
                        Layout.alignment: Qt.AlignTop
                        visible: panel.model.appIconSource.toString() !== ""
                        source: panel.model.appIconSource
                        sourceSize.width: 32
                        sourceSize.height: 32
                        Layout.preferredWidth: 32
                        Layout.preferredHeight: 32
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                    }
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        visible: panel.model.appIconSource.toString() === ""
                        implicitWidth: 24
                        implicitHeight: 24
                        radius: 12
                        color: panel.accent
                        Label {
                            anchors.centerIn: parent
                            text: panel.glyph
                            color: "white"
                            font.pixelSize: 14
                            font.bold: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "panelNotificationTitle"
                            Layout.fillWidth: true
                            text: panel.model.title
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "panelNotificationMessage"
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: panel.model.message
                            font.pixelSize: 12
                            opacity: 0.7
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                        }
                        // Content of the notification's own under the text: its component gets its view.
                        Loader {
                            id: customContent
                            objectName: "panelNotificationCustomContent"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 4
                            active: panel.model.customContentSource.toString() !== ""
                            visible: active
                            Component.onCompleted: {
                                if (active)
                                    setSource(panel.model.customContentSource, {"view": panel.model.customContentView})
                            }
                        }
                    }
                }

                // The bar along the bottom edge: the time left, or a sweeping segment for work of open length.
                Rectangle {
                    id: track
                    objectName: "panelNotificationProgress"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: panel.model.progressBarHeight
                    radius: height / 2
                    color: Qt.rgba(systemPalette.text.r, systemPalette.text.g, systemPalette.text.b, 0.1)
                    readonly property color fill: Qt.rgba(panel.accent.r, panel.accent.g, panel.accent.b, 0.8)

                    Rectangle {
                        objectName: "panelNotificationProgressFill"
                        visible: !panel.model.summarizerProgress
                        height: parent.height
                        radius: parent.radius
                        width: track.width * panel.model.progress
                        color: track.fill
                        Behavior on width { NumberAnimation { duration: 100 } }
                    }

                    Rectangle {
                        id: segment
                        visible: panel.model.summarizerProgress
                        height: parent.height
                        radius: parent.radius
                        color: track.fill
                        width: track.width * (panel.model.progress <= 0 ? 0.3
                                              : Math.min(panel.model.progress, 1) * 0.4 + 0.3)
                        Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                        property real travel: Math.max(0, track.width - width)

                        SequentialAnimation on x {
                            running: panel.model.summarizerProgress && panel.model.progress < 1
                            loops: Animation.Infinite
                            NumberAnimation { from: 0; to: segment.travel; duration: 1200 }
                            NumberAnimation { from: segment.travel; to: 0; duration: 1200 }
                            onRunningChanged: if (!running) segment.x = 0
                        }
                    }
                }

                ToolButton {
                    objectName: "panelNotificationClose"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.topMargin: 8
                    anchors.rightMargin: 8
                    width: 20
                    height: 20
                    padding: 0
                    text: "✕"
                    font.pixelSize: 12
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Close")
                    Accessible.onPressAction: clicked()
                    Tooltip.text: qsTr("Close")
                    Tooltip.edge: Qt.BottomEdge
                    Tooltip.delay: 1.0
                    opacity: hover.hovered ? 1 : 0
                    scale: hover.hovered ? 1 : 0.8
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                    Behavior on scale { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                    onClicked: panel.model.close()
                }
            }
        }
    }
}
