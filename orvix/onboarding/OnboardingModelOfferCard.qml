import QtQuick
import QtQuick.Layouts
import OrvixUI
import Orvix.Onboarding

// A step's offer of a default on-device model (the welcome step's speech model, the test step's language model):
// its name, size and why, with Download and "Not now"; then the download's progress, a failure with "Try again",
// or its arrival. The download runs on whichever step the user goes to.
Rectangle {
    id: card

    property OnboardingDownloadOffer offer
    // What the card's parts are named by, for tests and tools: "<prefix>Download", "<prefix>NotNow", ….
    property string namePrefix: "modelOffer"

    implicitHeight: body.implicitHeight + 28
    radius: 18
    color: Qt.rgba(1, 1, 1, 0.06)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.16)
    Accessible.role: Accessible.Grouping
    // The keyboard comes here when Download is pressed and goes away with its row, so that it stays on the card,
    // which reads out how the download goes, rather than falling to whatever the window gives it next.
    activeFocusOnTab: false

    FocusRing {
        shown: card.activeFocus
        cornerRadius: card.radius
    }
    Accessible.name: qsTr("%1: %2").arg(card.offer.kindName).arg(card.offer.modelName)
    // The size is read with the reason, as the card shows it beside the name.
    Accessible.description: card.offer.phase === "offered" ? card.offer.sizeText + ". " + card.offer.reason
                                                            : card.offer.statusText

    RowLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 20
        anchors.rightMargin: 16
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignTop
            source: "image://symbol/" + (card.offer.phase === "ready" ? "checkmark.circle.fill" : "cpu")
                    + "?color=" + (card.offer.phase === "ready" ? Theme.green : Theme.accentOnDark).toString().slice(1)
            sourceSize: Qt.size(24, 24)
            Accessible.ignored: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: qsTr("%1 · %2").arg(card.offer.modelName).arg(card.offer.sizeText)
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                // The size and the memory wrap onto a second line rather than be cut where the card is narrow.
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                id: detail
                objectName: card.namePrefix + "Text"
                Layout.fillWidth: true
                text: card.offer.phase === "offered" ? card.offer.reason : card.offer.statusText
                color: card.offer.phase === "failed" ? Theme.orange : Qt.rgba(1, 1, 1, 0.72)
                font.pixelSize: 13
                wrapMode: Text.Wrap
                elide: Text.ElideRight
            }
            // Why a download failed is read whole: it says what to do before "Try again". The other texts keep to
            // three lines.
            Binding {
                target: detail
                property: "maximumLineCount"
                value: 3
                when: card.offer.phase !== "failed"
            }
            // Made only while the download runs.
            Loader {
                Layout.fillWidth: true
                Layout.topMargin: 4
                active: card.offer.phase === "downloading"
                visible: active
                sourceComponent: Rectangle {
                    objectName: card.namePrefix + "Progress"
                    implicitHeight: 6
                    radius: 3
                    color: Qt.rgba(1, 1, 1, 0.14)
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: qsTr("Download of %1").arg(card.offer.modelName)
                    Accessible.description: card.offer.statusText
                    Rectangle {
                        width: parent.width * Math.max(0, Math.min(1, card.offer.progress))
                        height: parent.height
                        radius: parent.radius
                        color: Theme.accentOnDark
                    }
                }
            }
        }

        // Made only when there is something to choose, so that no hidden button stands on the bus.
        Loader {
            Layout.alignment: Qt.AlignVCenter
            active: card.offer.phase === "offered" || card.offer.phase === "failed"
            visible: active
            sourceComponent: RowLayout {
                spacing: 8
                OnboardingSmallButton {
                    objectName: card.namePrefix + "NotNow"
                    text: qsTr("Not now")
                    // After the click has been handled: declining removes this card, button and all, and an
                    // item must not be destroyed inside its own handler.
                    onClicked: Qt.callLater(card.offer.notNow)
                }
                OnboardingSmallButton {
                    objectName: card.namePrefix + "Download"
                    text: card.offer.phase === "failed" ? qsTr("Try again") : qsTr("Download")
                    emphasized: true
                    // After the click, for the same reason: the download replaces these buttons.
                    onClicked: {
                        card.forceActiveFocus(Qt.OtherFocusReason)
                        Qt.callLater(card.offer.download)
                    }
                }
            }
        }
    }
}
