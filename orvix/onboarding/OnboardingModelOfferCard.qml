import QtQuick
import QtQuick.Layouts
import OrvixUI
import Orvix.Onboarding

// The welcome step's offer of the default on-device model: its name, size and why, with Download and "Not now";
// then the download's progress, a failure with "Try again", or its arrival. The download runs on whichever step
// the user goes to.
Rectangle {
    id: card

    property OnboardingModelOffer offer

    implicitHeight: body.implicitHeight + 28
    radius: 18
    color: Qt.rgba(1, 1, 1, 0.06)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.16)
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("On-device model: %1").arg(card.offer.modelName)
    Accessible.description: card.offer.phase === "offered" ? card.offer.reason : card.offer.statusText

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
                elide: Text.ElideRight
            }
            Text {
                objectName: "modelOfferText"
                Layout.fillWidth: true
                text: card.offer.phase === "offered" ? card.offer.reason : card.offer.statusText
                color: card.offer.phase === "failed" ? Theme.orange : Qt.rgba(1, 1, 1, 0.72)
                font.pixelSize: 13
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            // Made only while the download runs.
            Loader {
                Layout.fillWidth: true
                Layout.topMargin: 4
                active: card.offer.phase === "downloading"
                visible: active
                sourceComponent: Rectangle {
                    objectName: "modelOfferProgress"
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
                    objectName: "modelOfferNotNow"
                    text: qsTr("Not now")
                    // After the click has been handled: declining removes this card, button and all, and an
                    // item must not be destroyed inside its own handler.
                    onClicked: Qt.callLater(card.offer.notNow)
                }
                OnboardingSmallButton {
                    objectName: "modelOfferDownload"
                    text: card.offer.phase === "failed" ? qsTr("Try again") : qsTr("Download")
                    emphasized: true
                    // After the click, for the same reason: the download replaces these buttons.
                    onClicked: Qt.callLater(card.offer.download)
                }
            }
        }
    }
}
