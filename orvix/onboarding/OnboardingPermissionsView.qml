import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvix.Onboarding

// The setup step: the microphone, then the optional accessibility that lets Orvix read the selection and check a
// paste. Accessibility is switched on only from its confirmation, which says what that does; "Skip for now"
// moves on without it.
Item {
    id: step
    implicitHeight: layout.implicitHeight

    property OnboardingPermissionsStep model
    property bool enteredGoingForward: true
    signal next

    Component.onCompleted: model.appeared(enteredGoingForward)
    Component.onDestruction: model.disappeared()
    Connections {
        target: step.model
        function onAdvanceRequested() { step.next() }
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        spacing: 28

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            spacing: 12
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Let's Get You Dictating")
                color: "white"
                font.pixelSize: 34
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("Two simple steps to unlock effortless voice typing")
                color: Qt.rgba(1, 1, 1, 0.72)
                font.pixelSize: 16
                font.weight: Font.Medium
            }
        }

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            spacing: 16
            OnboardingPermissionRow {
                objectName: "microphoneRow"
                Layout.fillWidth: true
                number: 1
                symbol: "mic.fill"
                title: "Microphone Permission"
                description: "Let Orvix record when you want to dictate"
                detail: step.model.recordingSource
                isCompleted: step.model.hasMicrophonePermission
            }
            OnboardingPermissionRow {
                id: accessibilityRow
                objectName: "accessibilityRow"
                Layout.fillWidth: true
                visible: step.model.hasMicrophonePermission
                opacity: visible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 300 } }
                number: 2
                symbol: "text.cursor"
                title: "Accessibility (optional)"
                description: "Lets Orvix check that a paste landed in the field, and use the text you select as context for rewrites. Orvix pastes your dictations without it."
                isCompleted: step.model.hasAccessibilityPermission
                isOptional: true
            }

            // What switching accessibility on does, asked before anything is switched.
            OnboardingCard {
                id: confirmation
                objectName: "accessibilityConfirmation"
                Layout.fillWidth: true
                visible: step.model.isConfirmingAccessibility
                padding: 18
                implicitHeight: confirmationContent.implicitHeight + 2 * padding
                onVisibleChanged: if (visible) turnOn.forceActiveFocus(Qt.TabFocusReason)

                ColumnLayout {
                    id: confirmationContent
                    width: parent.width
                    spacing: 12
                    Text {
                        Layout.fillWidth: true
                        text: qsTr("Turn on accessibility for this session?")
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: "white"
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "accessibilityConfirmationText"
                        Layout.fillWidth: true
                        text: qsTr("This turns on the desktop's accessibility for the whole session: Orvix and the applications you start from now on join the accessibility bus, which assistive tools such as screen readers use too. Applications already running see it once restarted.")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Qt.rgba(1, 1, 1, 0.78)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    RowLayout {
                        spacing: 12
                        OnboardingSmallButton {
                            id: turnOn
                            objectName: "confirmAccessibility"
                            emphasized: true
                            enabled: !step.model.isBusy
                            text: qsTr("Turn On Accessibility")
                            onClicked: step.model.confirmAccessibility()
                        }
                        OnboardingSmallButton {
                            objectName: "cancelAccessibility"
                            text: qsTr("Cancel")
                            onClicked: step.model.cancelAccessibility()
                        }
                    }
                }
            }
        }

        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: 24
            spacing: 12
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                visible: step.model.showsRecheck
                spacing: 24
                Repeater {
                    model: [
                        { "title": qsTr("Recheck Permission"), "name": "recheckPermission" },
                        { "title": qsTr("Show Instructions"), "name": "showInstructions" }
                    ]
                    delegate: AbstractButton {
                        id: textButton
                        required property var modelData
                        objectName: modelData.name
                        text: modelData.title
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        Keys.onReturnPressed: clicked()
                        onClicked: modelData.name === "recheckPermission" ? step.model.recheckPermissions()
                                                                         : step.model.showInstructions()
                        contentItem: Text {
                            text: textButton.text
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            font.underline: textButton.activeFocus
                            color: Qt.rgba(1, 1, 1, textButton.hovered ? 0.95 : 0.72)
                        }
                    }
                }
            }
            OnboardingPrimaryButton {
                objectName: "permissionsPrimary"
                Layout.fillWidth: true
                visible: !step.model.isConfirmingAccessibility
                enabled: !step.model.isBusy
                text: step.model.primaryButtonTitle
                onClicked: step.model.primaryAction()
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: skip.implicitHeight
                visible: step.model.canSkipAccessibility
                OnboardingSmallButton {
                    id: skip
                    objectName: "skipAccessibility"
                    anchors.horizontalCenter: parent.horizontalCenter
                    enabled: !step.model.isBusy
                    text: qsTr("Skip for now")
                    onClicked: step.model.skipAccessibility()
                }
            }
        }
    }
}
