import QtQuick

// The card of the onboarding's steps: its content padded by `padding` on a rounded, lightly lit glass fill with
// an outline that fades towards the bottom, over a soft shadow.
Item {
    id: card

    property real padding: 18
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding

    Rectangle {
        // The shadow: below the card and larger, faint.
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: -6
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 24
        color: Qt.rgba(0, 0, 0, 0.12)
    }
    Rectangle {
        // The outline's gradient, seen through the 1-point gap around the fill.
        anchors.fill: parent
        radius: 24
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.35) }
            GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.08) }
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 23
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.16, 0.16, 0.18, 0.92) }
            GradientStop { position: 1; color: Qt.rgba(0.11, 0.11, 0.13, 0.92) }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.14) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.08) }
            }
        }
    }
    Item {
        id: holder
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
