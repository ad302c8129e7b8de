import QtQuick
import OrvixUI

// The busy indicator while speech is transcribed: rounded bars that rise and fall in a wave, drawn from the wall
// clock so every instance moves in step. "standard" draws the bars alone, filling the item; "minimalAccessory"
// shrinks them into a small strip followed by a symbol that scales and fades when it changes.
Item {
    id: view

    property int barCount: 14
    property real barWidth: 3
    property real barSpacing: 3.4
    property real minBarHeight: 2.5
    property real maxBarHeight: 24
    // Seconds; larger is slower.
    property real animationDuration: 2.0
    property color barTint: "white"
    // "standard" or "minimalAccessory".
    property string style: "standard"
    // The compact form's symbol and what it is called.
    property string accessorySymbol: ""
    property string accessibilityLabel: qsTr("Transcribing")
    property color accessoryTint: Qt.rgba(1, 1, 1, 0.78)
    property real accessorySpacing: 4
    // Whether the bars are on the screen, so that they move: their window shown, unless the owner knows better (a
    // window whose content is drawn on a layer surface stays hidden, and so does the offscreen window its items
    // are drawn in there).
    property bool onScreen: view.Window.window ? view.Window.window.visible : false

    readonly property bool minimal: style === "minimalAccessory"
    // The compact form's limits.
    readonly property int shownBarCount: minimal ? Math.min(barCount, 12) : barCount
    readonly property real shownBarWidth: minimal ? Math.min(barWidth, 2.7) : barWidth
    readonly property real shownBarSpacing: minimal ? Math.min(barSpacing, 2.4) : barSpacing
    readonly property real shownMaxBarHeight: minimal ? Math.min(maxBarHeight, 22) : maxBarHeight
    readonly property real shownAnimationDuration: minimal ? Math.max(animationDuration, 2.4) : animationDuration
    readonly property real stripWidth: Math.max(shownBarCount, 0) * shownBarWidth
                                       + Math.max(shownBarCount - 1, 0) * shownBarSpacing

    implicitWidth: minimal ? stripWidth + accessorySpacing + 14 : stripWidth
    implicitHeight: minimal ? Math.max(shownMaxBarHeight, 14) : maxBarHeight

    // A busy indicator is an indeterminate progress bar to assistive technology.
    Accessible.role: Accessible.ProgressBar
    Accessible.name: minimal ? accessibilityLabel : qsTr("Transcribing")
    Accessible.description: Accessible.name

    TranscribingLoadingCanvas {
        id: canvas
        objectName: "transcribingLoadingCanvas"
        barCount: view.shownBarCount
        barWidth: view.shownBarWidth
        barSpacing: view.shownBarSpacing
        minBarHeight: view.minBarHeight
        maxBarHeight: view.shownMaxBarHeight
        animationDuration: view.shownAnimationDuration
        barTint: view.barTint
        x: view.minimal ? Math.max((view.width - view.implicitWidth) / 2, 0) : 0
        y: view.minimal ? (view.height - height) / 2 : 0
        width: view.minimal ? view.stripWidth : view.width
        height: view.minimal ? view.shownMaxBarHeight : view.height
    }

    FrameAnimation {
        running: view.visible && view.onScreen
        onTriggered: canvas.advance()
    }

    // The symbol after the bars: a new name grows in from 0.72 as the old one grows to 1.18 and fades.
    Item {
        id: accessory
        visible: view.minimal
        x: canvas.x + canvas.width + view.accessorySpacing
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        // Set once from the view, then by the change handler below, which starts the exchange.
        property string shown: view.accessorySymbol
        property string leaving: ""

        Image {
            id: leavingImage
            anchors.centerIn: parent
            visible: accessory.leaving.length > 0
            source: accessory.leaving.length > 0 ? accessory.symbolSource(accessory.leaving) : ""
            sourceSize: Qt.size(12, 12)
            opacity: 0
        }
        Image {
            id: currentImage
            objectName: "transcribingLoadingAccessory"
            anchors.centerIn: parent
            visible: accessory.shown.length > 0
            source: accessory.shown.length > 0 ? accessory.symbolSource(accessory.shown) : ""
            sourceSize: Qt.size(12, 12)
        }
        function symbolSource(name) {
            return "image://symbol/" + name + "?weight=semibold&color=" + view.accessoryTint.toString().slice(1)
        }
        ParallelAnimation {
            id: exchange
            // Roughly the spring of 0.28 s the change is made with.
            NumberAnimation { target: currentImage; property: "scale"; from: 0.72; to: 1; duration: 280; easing.type: Easing.OutBack; easing.overshoot: 0.6 }
            NumberAnimation { target: currentImage; property: "opacity"; from: 0; to: 1; duration: 280 }
            NumberAnimation { target: leavingImage; property: "scale"; from: 1; to: 1.18; duration: 280 }
            NumberAnimation { target: leavingImage; property: "opacity"; from: 1; to: 0; duration: 280 }
            onFinished: accessory.leaving = ""
        }
        Connections {
            target: view
            function onAccessorySymbolChanged() {
                accessory.leaving = accessory.shown
                accessory.shown = view.accessorySymbol
                exchange.restart()
            }
        }
    }
}
