import QtQuick
import QtQuick.Window
import OrvixUI
import Orvix

// The floating pill. Its manager sizes and places the window per state; this draws the capsule and what it
// shows: nothing at rest, the microphone and the mode when expanded, the controls, the time and the level
// bars while recording, moving bars while transcribing. Every decision is the view model's.
Window {
    id: pill
    objectName: "miniRecorder"
    // Without a compositing manager transparent pixels show black: the pill is then opaque, cut to its shape.
    readonly property bool translucent: WindowTranslucency.available
    color: translucent ? "transparent" : capsule.opaqueColour
    width: 38
    height: 10
    readonly property var model: App.miniRecorder
    readonly property bool onWayland: Qt.platform.pluginName.startsWith("wayland")
    // Set by the window's panel while the pill changes size within a larger window; empty, it fills it.
    property rect contentFrame: Qt.rect(0, 0, 0, 0)
    // Set by the window's panel while the compositor's layer surface shows the pill in place of the window, which
    // stays hidden then.
    property bool shownOnLayer: false
    readonly property bool onScreen: visible || shownOnLayer
    readonly property bool contentMoves: contentFrame.width > 0 && contentFrame.height > 0
    // Set by the window's panel once a frame with the rehearsal below has been drawn.
    property bool contentRehearsed: false

    Rectangle {
        id: capsule
        objectName: "miniRecorderCapsule"
        x: pill.contentMoves ? pill.contentFrame.x : 0
        y: pill.contentMoves ? pill.contentFrame.y : 0
        width: pill.contentMoves ? pill.contentFrame.width : pill.width
        height: pill.contentMoves ? pill.contentFrame.height : pill.height
        radius: height / 2
        clip: true
        readonly property bool active: pill.model.isActiveLook
        // The translucent look over a mid-grey desktop, for a desktop that cannot blend it.
        readonly property color opaqueColour: active ? "#262626" : "#3a3a3a"
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: pill.translucent ? Qt.rgba(0, 0, 0, capsule.active ? 0.68 : 0.46) : capsule.opaqueColour
            }
            GradientStop {
                position: 1
                color: pill.translucent ? Qt.rgba(0, 0, 0, capsule.active ? 0.56 : 0.36)
                                        : Qt.lighter(capsule.opaqueColour, 1.15)
            }
        }
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.25)

        WindowShape {
            objectName: "miniRecorderShape"
            target: capsule
            radius: capsule.radius
            active: !pill.translucent
        }

        // Clicks start a dictation; a press that moves drags the pill (the window manager moves it under
        // Wayland).
        // The pointer over any part of the pill, its buttons included.
        HoverHandler {
            onHoveredChanged: pill.model.pointerHoverChanged(hovered)
        }
        MouseArea {
            id: pointer
            anchors.fill: parent
            property point pressedAt
            property bool dragged: false
            onPressed: mouse => {
                pressedAt = Qt.point(mouse.x, mouse.y)
                dragged = false
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const dx = mouse.x - pressedAt.x
                const dy = mouse.y - pressedAt.y
                if (!dragged && Math.abs(dx) + Math.abs(dy) < 4)
                    return
                if (!dragged && pill.onWayland) {
                    dragged = true
                    pill.startSystemMove()
                    return
                }
                dragged = true
                pill.x += dx
                pill.y += dy
            }
            onClicked: {
                if (!dragged)
                    pill.model.tap()
            }
        }

        // Expanded at rest: the microphone in the middle, the mode at the trailing end.
        Item {
            objectName: "miniRecorderIdleContent"
            anchors.fill: parent
            visible: pill.model.windowState === "hovering" && !pill.model.showRecordingContent
                     && !pill.model.isTranscribing
            opacity: visible ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 1000; easing.type: Easing.OutQuad } }

            MiniRecorderMicButton {
                anchors.centerIn: parent
                recorder: pill.model
                onActivated: pill.model.micButtonTapped()
            }
            ModeSelectorButton {
                model: pill.model
                anchors.right: parent.right
                anchors.rightMargin: pill.model.showModeSelector ? 8 : 12
            }
        }

        // Recording or paused: cancel, pause or resume, the time, the level bars, stop.
        Row {
            objectName: "miniRecorderTransport"
            anchors.centerIn: parent
            spacing: 8
            visible: pill.model.showRecordingContent && !pill.model.isTranscribing
            Row {
                spacing: 6
                anchors.verticalCenter: parent.verticalCenter
                ModeSelectorButton { model: pill.model }
                RecorderRoundButton {
                    id: cancelButton
                    objectName: "miniRecorderCancelButton"
                    glyph: "\u2715"
                    accessibleName: qsTr("Cancel")
                    tint: Qt.rgba(1, 0, 0, 0.15)
                    onActivated: pill.model.handleCancel()
                }
                RecorderRoundButton {
                    glyph: pill.model.isPaused ? "\u25B6" : "\u275A\u275A"
                    accessibleName: pill.model.isPaused ? qsTr("Resume") : qsTr("Pause")
                    onActivated: pill.model.togglePauseResume()
                }
            }
            Row {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                RecorderElapsedText {
                    elapsed: pill.model.elapsed
                    onScreen: visible && pill.onScreen
                }
                LevelBars {
                    width: 85
                    height: 34
                    levels: pill.model.levels
                }
            }
            RecorderRoundButton {
                glyph: "\u25A0"
                accessibleName: qsTr("Stop")
                diameter: 20
                anchors.verticalCenter: parent.verticalCenter
                onActivated: pill.model.handleStop()
            }
        }

        // What a dictation shows, drawn once out of sight (below the capsule, which clips it) when the pill first
        // shows: the first frame that draws text, symbols and bars in this window makes what they are drawn with, and
        // a dictation's first change of size would otherwise wait for it while the main thread is held.
        Loader {
            objectName: "miniRecorderRehearsal"
            y: capsule.height + 50
            active: pill.onScreen && !pill.contentRehearsed
            sourceComponent: Row {
                spacing: 8
                Accessible.ignored: true
                ModeSelectorButton { model: pill.model }
                RecorderRoundButton { glyph: "\u2715"; tint: Qt.rgba(1, 0, 0, 0.15) }
                RecorderRoundButton { glyph: "\u275A\u275A" }
                RecorderElapsedText { elapsed: pill.model.elapsed; onScreen: false }
                LevelBars { width: 85; height: 34; levels: pill.model.levels }
                RecorderRoundButton { glyph: "\u25A0"; diameter: 20 }
                TranscribingLoadingView { width: implicitWidth + 4; height: 26; onScreen: false; barTint: "white" }
            }
        }

        // Transcribing or post-processing: bars that rise and fall.
        TranscribingLoadingView {
            objectName: "miniRecorderTranscribing"
            anchors.centerIn: parent
            width: implicitWidth + 4
            height: Math.max(implicitHeight, 26)
            visible: pill.model.isTranscribing
            onScreen: visible && pill.onScreen
            barCount: 14
            barWidth: 3
            barSpacing: 3.4
            minBarHeight: 2.5
            maxBarHeight: 24
            animationDuration: 2.0
            barTint: "white"
            style: pill.model.isPostProcessing || pill.model.showsTranscribingAccessory ? "minimalAccessory" : "standard"
            accessorySymbol: pill.model.isPostProcessing ? "sparkles" : "mic.fill"
            accessibilityLabel: pill.model.isPostProcessing ? qsTr("Post-processing") : qsTr("Transcribing")
            accessoryTint: style === "minimalAccessory" ? Qt.rgba(1, 1, 1, 0.78) : Qt.rgba(1, 1, 1, 0.76)
            accessorySpacing: 4
        }
    }

    // The cancel shortcut's confirmation, in a bubble under the cancel button.
    MiniRecorderCancelTooltip {
        recorder: pill.model
        anchorItem: cancelButton
        transientParent: pill
        shown: pill.model.isCancelConfirmationVisible && pill.onScreen && cancelButton.visible
    }

    // The mode list in a floating panel of its own; a panel that closes itself closes the selector.
    FloatingPanelPresentation {
        // The settings follow the keyboard mode first, so a panel opened by the keyboard takes the keys.
        isPresented: pill.model.showModeSelector && pill.onScreen
                     && dropdownSettings.canBecomeKeyWindow === pill.model.isKeyboardTriggered
        onClosedByPanel: pill.model.closeModeSelector()
        contentRect: pill.model.dropdownContentRect
        configuration: FloatingPanelSettings {
            id: dropdownSettings
            positioningMode: FloatingPanelSettings.Custom
            customPosition: Qt.point(pill.model.dropdownContentRect.x, pill.model.dropdownContentRect.y)
            windowLevel: 25
            canBecomeKeyWindow: pill.model.isKeyboardTriggered
            hugContentSize: !pill.model.showRecordingContent
            // Beside the pill on the overlay layer where the compositor has one; a list opened for the keys holds
            // the keyboard there while it is up.
            layerSurfaceRole: "orvix-mode-list"
            // Read when a key comes: keyboard mode may have ended since the panel opened.
            onEscapeKey: function() { if (pill.model.isKeyboardTriggered) pill.model.resetKeyboardState() }
            onKeyDown: function(key) { return pill.model.handleKeyDown(key) }
        }
        content: Component { ModeDropdownView { recorder: pill.model } }
    }
}
