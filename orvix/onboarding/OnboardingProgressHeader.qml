import QtQuick
import QtQuick.Controls
import OrvixUI
import Orvix

// The back button and, centred over the whole row, the steps with the current one picked out; the pill of a step
// that can be opened from here (an earlier one, or the next once this one allows it) opens it.
Item {
    id: header

    property var steps: []
    property int currentIndex: 0
    property bool showsIndicator: true
    // The last step whose pill opens it.
    property int furthestOpenableIndex: currentIndex
    signal back
    signal open(int index)

    implicitHeight: 36

    AbstractButton {
        id: backButton
        objectName: "onboardingBack"
        width: 36
        height: 36
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Back")
        Accessible.onPressAction: header.back()
        onClicked: header.back()
        Keys.onReturnPressed: header.back()
        background: Rectangle {
            radius: 18
            color: Qt.rgba(1, 1, 1, 0.12)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.25)
            FocusRing {
                shown: backButton.visualFocus
                cornerRadius: 18
            }
            Image {
                anchors.centerIn: parent
                source: "image://symbol/chevron.left?color=ffffff&weight=semibold"
                sourceSize: Qt.size(16, 16)
            }
        }
        contentItem: Item { }
    }

    Rectangle {
        visible: header.showsIndicator
        anchors.centerIn: parent
        width: indicator.implicitWidth + 28
        height: indicator.implicitHeight + 16
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.35)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)

        Row {
            id: indicator
            anchors.centerIn: parent
            spacing: 10
            Repeater {
                model: header.steps
                delegate: Row {
                    id: stepItem
                    required property int index
                    required property string modelData
                    readonly property string state: App.onboarding.progressState(index, header.currentIndex)
                    spacing: 10
                    // A step the user may go to opens when its pill is pressed; the others only show the way.
                    AbstractButton {
                        id: pill
                        readonly property bool opens: stepItem.index !== header.currentIndex
                                                      && stepItem.index <= header.furthestOpenableIndex
                        objectName: "onboardingStepPill"
                        width: title.implicitWidth + 24
                        height: title.implicitHeight + 12
                        enabled: opens
                        focusPolicy: opens ? Qt.StrongFocus : Qt.NoFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: stepItem.modelData
                        Accessible.onPressAction: if (opens) header.open(stepItem.index)
                        onClicked: header.open(stepItem.index)
                        Keys.onReturnPressed: header.open(stepItem.index)
                        Keys.onEnterPressed: header.open(stepItem.index)
                        contentItem: Item { }
                        background: Rectangle {
                            radius: height / 2
                            border.width: 1
                            color: stepItem.state === "current" ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22)
                                 : stepItem.state === "completed" || pill.hovered ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.06)
                            border.color: stepItem.state === "current" ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.58)
                                        : stepItem.state === "completed" ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(1, 1, 1, 0.1)
                            FocusRing {
                                shown: pill.visualFocus
                                cornerRadius: parent.radius
                            }
                            Text {
                                id: title
                                anchors.centerIn: parent
                                text: stepItem.modelData
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: stepItem.state === "current" ? "white"
                                     : stepItem.state === "completed" || pill.opens ? Qt.rgba(1, 1, 1, 0.72) : Qt.rgba(1, 1, 1, 0.5)
                            }
                        }
                    }
                    Image {
                        visible: stepItem.index < header.steps.length - 1
                        anchors.verticalCenter: parent.verticalCenter
                        source: "image://symbol/arrow.right?color=80ffffff&weight=semibold"
                        sourceSize: Qt.size(12, 12)
                    }
                }
            }
        }
    }
}
