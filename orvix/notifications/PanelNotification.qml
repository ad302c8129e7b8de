import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import OrvixUI
import Orvix.Notifications

// One in-app notification: a small floating panel with its type's symbol, a title, a message or content of
// its own, and a bar along the bottom that counts its time down. It slides in from the right and out again;
// the model keeps the time.
Window {
    id: panel
    objectName: "panelNotification"
    // Opaque in the card's own shape where no compositing manager blends it.
    color: WindowTranslucency.available ? "transparent" : Theme.controlBackground
    title: model.title

    required property PanelNotificationPanelModel model
    // The height the card needs at the window's width; the manager sizes the window from it.
    readonly property real contentHeight: card.implicitHeight
    // Where the panel rests; the slides start and end beside it.
    property real originX: 0
    // What shows the content on the compositor's overlay layer in place of the window, where there is one.
    property QtObject layerHost: null
    // Text that wraps is measured once the window has its width: grow to fit it.
    onContentHeightChanged: if (height < contentHeight) height = Math.ceil(contentHeight)

    readonly property color tint: model.kind === "success" ? Theme.green : model.kind === "error" ? Theme.red
                                  : model.kind === "warning" ? Theme.orange : Theme.blue
    readonly property color progressColor: Qt.rgba(tint.r, tint.g, tint.b, 0.8)
    readonly property color trackColor: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)

    function hex(color) {
        return String(color).slice(1)
    }

    Connections {
        target: panel.model
        function onPhaseChanged() {
            if (panel.model.phase === "slidingIn") {
                panel.originX = panel.x
                panel.x = panel.originX + panel.model.slideDistance
                content.x = clipper.width
                if (panel.layerHost)
                    panel.layerHost.show()
                else
                    panel.visible = true
                slideIn.start()
            } else if (panel.model.phase === "slidingOut") {
                slideIn.stop()
                slideOut.start()
            }
        }
    }

    // Rests at a new place (its display changed): a slide under way goes on from where it is to its end beside it.
    function restAt(x, y) {
        const offset = panel.model.phase === "created" ? 0 : panel.x - panel.originX
        panel.originX = x
        panel.y = y
        panel.x = x + offset
        if (slideIn.running)
            slideIn.restart()
        if (slideOut.running)
            slideOut.restart()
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

            Item {
                id: card
                objectName: "panelNotificationCard"
                anchors.fill: parent
                implicitHeight: row.implicitHeight + 24
                Accessible.role: Accessible.Pane
                Accessible.name: panel.model.title

                // The window's material, or a nearly opaque control background; X11 blurs nothing behind it.
                Loader {
                    anchors.fill: parent
                    sourceComponent: panel.model.useBlurBackground ? blurred : opaque
                }
                Component {
                    id: blurred
                    BlurView {
                        material: VisualEffect.HudWindow
                        blendingMode: VisualEffect.BehindWindow
                        radius: panel.model.cornerRadius
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.02)
                        }
                    }
                }
                Component {
                    id: opaque
                    Rectangle {
                        radius: panel.model.cornerRadius
                        color: Qt.rgba(Theme.controlBackground.r, Theme.controlBackground.g,
                                       Theme.controlBackground.b, 0.95)
                    }
                }
                WindowShape {
                    target: card
                    radius: panel.model.cornerRadius
                    active: !WindowTranslucency.available
                }
                // The window has no room around the card for a shadow: its edge stands in for one.
                Rectangle {
                    anchors.fill: parent
                    radius: panel.model.cornerRadius
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(0, 0, 0, panel.model.hasShadow ? 0.1 : 0)
                }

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

                    // An application's image, when the notification brings one, stands for any symbol.
                    Image {
                        objectName: "panelNotificationAppIcon"
                        Layout.alignment: Qt.AlignTop
                        visible: panel.model.appIconSource.toString() !== ""
                        source: panel.model.appIconSource
                        sourceSize.width: 48
                        sourceSize.height: 48
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                    }
                    Item {
                        objectName: "panelNotificationSymbol"
                        Layout.alignment: Qt.AlignTop
                        visible: panel.model.appIconSource.toString() === ""
                        implicitWidth: 24
                        implicitHeight: 24
                        readonly property string symbol: panel.model.symbol
                        Image {
                            anchors.centerIn: parent
                            source: "image://symbol/" + panel.model.symbol + "?color=" + panel.hex(panel.tint)
                                    + "&weight=medium"
                            sourceSize: Qt.size(20, 20)
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2
                        Label {
                            objectName: "panelNotificationTitle"
                            Layout.fillWidth: true
                            text: panel.model.title
                            color: Theme.primary
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "panelNotificationMessage"
                            Layout.fillWidth: true
                            // Above any content of the notification's own: an offer's button needs its reason,
                            // which is read whole before the button is pressed.
                            visible: text !== ""
                            text: panel.model.message
                            color: Theme.secondary
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            maximumLineCount: customContent.active ? 6 : 3
                            elide: Text.ElideRight
                        }
                        // Content of the notification's own under the message: its component gets its view.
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
                    color: panel.trackColor
                    // Read by assistive technology as the bar's value.
                    readonly property real value: panel.model.progress
                    readonly property real from: 0
                    readonly property real to: 1
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: panel.model.title

                    Rectangle {
                        objectName: "panelNotificationProgressFill"
                        visible: !panel.model.summarizerProgress
                        height: parent.height
                        radius: parent.radius
                        width: track.width * panel.model.progress
                        color: panel.progressColor
                        Behavior on width { NumberAnimation { duration: 100 } }
                    }

                    Rectangle {
                        id: segment
                        visible: panel.model.summarizerProgress
                        height: parent.height
                        radius: parent.radius
                        color: panel.progressColor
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

                // Shown while the pointer is over the card; it retires the panel without its dismiss action.
                IconButton {
                    objectName: "panelNotificationClose"
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.topMargin: 8
                    anchors.rightMargin: 8
                    symbol: "xmark"
                    tooltip: qsTr("Close")
                    fontSize: 12
                    fontWeight: Font.Medium
                    buttonSize: 20
                    outerPadding: 0
                    hoverCornerRadius: 6
                    opacity: hover.hovered ? 1 : 0
                    scale: hover.hovered ? 1 : 0.8
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                    Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                    onClicked: panel.model.close()
                }
            }
        }
    }
}
