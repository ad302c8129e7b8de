import QtQuick
import OrvixUI

// The onboarding's dark, translucent backdrop: the window material, a black veil, the subtle mesh while it may
// move, and a faint white light over all (Qt Quick has no blend modes: the lighter layers are translucent white).
Item {
    id: background

    property bool disableMeshAnimation: false

    // The HUD window material in its dark form, whatever the scheme: the onboarding is always dark.
    Rectangle {
        anchors.fill: parent
        color: "#18181c"
    }
    AppVisualEffectBackground {
        anchors.fill: parent
        material: VisualEffect.HudWindow
        blendingMode: VisualEffect.BehindWindow
        color: VisualEffectStyle.fill(VisualEffect.HudWindow, true)
        opacity: 0.96
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.36)
    }
    Loader {
        objectName: "onboardingMesh"
        anchors.fill: parent
        active: !background.disableMeshAnimation
        opacity: 0.16
        sourceComponent: AnimatedMeshGradientBackground {
            subtle: true
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.07) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.03) }
        }
    }
}
