import QtQuick
import QtQuick.Particles
import QtQuick.Window

// A transparent panel over a whole screen (its manager lets every click fall through it). Eight emitters stand
// just outside the target window's edges; each trigger() throws one burst from all of them, also while pieces
// of an earlier burst still fly. The pieces fly out about `confettiRadius`, fall about 600 and fade.
Window {
    id: panel
    objectName: "confetti"
    color: "transparent"

    property rect targetFrame: Qt.rect(0, 0, 0, 0)
    property rect screenFrame: Qt.rect(0, 0, width, height)
    property int confettiCount: 60
    property real confettiRadius: 230
    property real edgeOffset: 90
    // One trigger count per emitter: an emitter bursts each time its count changes.
    property var counters: [0, 0, 0, 0, 0, 0, 0, 0]

    // Set by the manager: one map per emitter (`x`, `y`, `angle`, `angleVariation`), and the pieces' colours.
    property var emitters: []
    property var colours: ["#007aff"]
    readonly property real pieceSize: 10
    readonly property real fallHeight: 600
    readonly property int lifeSpanMs: 2800
    // Friction slows a throw to a stop about `confettiRadius` out; gravity then brings the pieces down at the
    // speed that covers the fall height in the rest of their life.
    readonly property real friction: 2.5
    readonly property real gravity: fallHeight * friction / (lifeSpanMs / 1000)

    function trigger() {
        const next = counters.slice()
        for (let i = 0; i < next.length; ++i) {
            next[i] += 1
            counters = next.slice()
        }
    }

    ParticleSystem {
        id: particles
        anchors.fill: parent
    }
    Friction {
        system: particles
        anchors.fill: parent
        factor: panel.friction
    }
    Gravity {
        system: particles
        anchors.fill: parent
        angle: 90
        magnitude: panel.gravity
    }
    // Squares, strips and dots in the seven colours, turning as they fly.
    ItemParticle {
        system: particles
        fade: true
        delegate: Rectangle {
            readonly property int shape: Math.floor(Math.random() * 3)
            width: panel.pieceSize
            height: shape === 1 ? panel.pieceSize * 0.45 : panel.pieceSize
            radius: shape === 2 ? panel.pieceSize / 2 : 1
            color: panel.colours[Math.floor(Math.random() * panel.colours.length)]
            rotation: Math.random() * 360
            // On the main thread, paced on every desktop (an animator is paced by the swap alone).
            RotationAnimation on rotation {
                from: Math.random() * 360
                to: from + (Math.random() < 0.5 ? -1 : 1) * (360 + Math.random() * 360)
                duration: panel.lifeSpanMs
            }
        }
    }

    Repeater {
        model: panel.emitters
        delegate: Emitter {
            required property int index
            required property var modelData
            readonly property int counter: panel.counters[index]
            objectName: "confettiEmitter" + index
            system: particles
            x: modelData.x
            y: modelData.y
            width: 1
            height: 1
            enabled: false
            lifeSpan: panel.lifeSpanMs
            size: panel.pieceSize
            velocity: AngleDirection {
                angle: modelData.angle
                angleVariation: modelData.angleVariation
                magnitude: panel.confettiRadius * panel.friction * 0.75
                magnitudeVariation: panel.confettiRadius * panel.friction * 0.25
            }
            onCounterChanged: if (counter > 0) burst(panel.confettiCount)
        }
    }
}
