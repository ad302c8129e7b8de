import QtQuick
import OrvixUI

// A decorative layer of drifting, swelling and fading copies of one icon over its parent's area. It takes no
// clicks and is hidden from screen readers; it stops and empties while disabled or while the desktop turns
// animations off.
Item {
    id: overlay
    // An image URL, or a symbol name through `symbol` (one place for the symbol's image source).
    property url icon
    property string symbol
    property real iconSize: 24
    // Undefined: the kit's "AccentColor".
    property var tint: undefined
    property alias isEnabled: emitter.enabled
    property alias maxVisibleIcons: emitter.maxVisibleIcons
    property alias spawnInterval: emitter.spawnInterval
    property alias lifetime: emitter.lifetime
    property alias driftDistance: emitter.driftDistance
    property alias wanderDistance: emitter.wanderDistance
    property alias opacityRange: emitter.opacityRange
    property alias scaleRange: emitter.scaleRange
    readonly property alias emitter: emitter
    readonly property color shownTint: tint !== undefined ? tint : emitter.defaultTint

    anchors.fill: parent
    clip: true
    enabled: false
    Accessible.ignored: true

    AmbientIconOverlayModel {
        id: emitter
        reduceMotion: !Theme.animationsEnabled
        area: Qt.size(overlay.width, overlay.height)
    }

    Component.onCompleted: emitter.appear()
    Component.onDestruction: emitter.disappear()
    onVisibleChanged: visible ? emitter.appear() : emitter.disappear()

    // 30 frames a second at most. A FrameAnimation would ask the window for a frame at every vertical refresh
    // (60 a second and more) even when the model skips every second one; a timer asks only for the frames drawn.
    Timer {
        interval: 33
        repeat: true
        running: emitter.active && emitter.particleCount > 0 && overlay.visible
        onTriggered: emitter.advanceFrame()
    }

    Repeater {
        model: emitter.particleCount
        delegate: Item {
            id: particle
            required property int index
            // Naming the frame number first re-reads the look on every frame.
            readonly property var look: (emitter.frame, emitter.appearance(index))
            // The whole layer's centre is the scale's anchor, so a particle above scale 1 moves outwards.
            width: overlay.width
            height: overlay.height
            visible: look.visible
            opacity: look.visible ? look.opacity : 0
            scale: look.visible ? look.scale : 1
            Item {
                x: (particle.look.visible ? particle.look.x : 0) - width / 2
                y: (particle.look.visible ? particle.look.y : 0) - height / 2
                width: overlay.iconSize
                height: overlay.iconSize
                Image {
                    anchors.fill: parent
                    visible: overlay.symbol.length > 0
                    sourceSize: Qt.size(overlay.iconSize, overlay.iconSize)
                    fillMode: Image.PreserveAspectFit
                    source: visible ? "image://symbol/" + overlay.symbol + "?color=" + overlay.shownTint : ""
                }
                // An image of the caller's, drawn as a template in the tint.
                TintedSvgImage {
                    anchors.fill: parent
                    visible: overlay.symbol.length === 0
                    source: overlay.icon
                    tint: overlay.shownTint
                }
            }
        }
    }
}
