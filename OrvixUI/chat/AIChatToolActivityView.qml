import QtQuick
import QtQuick.Controls
import OrvixUI

// The card above an answer that shows the assistant's work: a title with the overall status, and, when it adds
// something, one row per tool call with its own status. `activities` are maps {id, title, detail, status}
// (`AIChatToolActivity::toMap`), status one of "pending", "running", "completed", "failed".
Rectangle {
    id: card

    property string title
    property string subtitle
    property bool isLoading: false
    property var activities: []

    readonly property string overallStatus: AIChatAnswerRules.overallStatus(isLoading, activities)
    readonly property bool showsList: AIChatAnswerRules.showsActivityList(title, activities)

    objectName: "chatToolActivityCard"
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 20
    radius: 14
    color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.08)
    border.width: 1
    border.color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.14)
    Accessible.role: Accessible.Grouping
    Accessible.name: title + ", " + AIChatAnswerRules.statusName(overallStatus)

    component StatusIcon: Item {
        id: icon
        property string status
        property bool header: true
        width: header ? 18 : 16
        height: width
        OrvixBusyIndicator {
            anchors.fill: parent
            visible: icon.status === "running"
            running: visible
        }
        Image {
            anchors.centerIn: parent
            visible: icon.status !== "running"
            readonly property real size: icon.status === "pending" ? (icon.header ? 13 : 8)
                : icon.status === "completed" ? (icon.header ? 15 : 13) : (icon.header ? 14 : 12)
            width: size
            height: size
            sourceSize: Qt.size(2 * size, 2 * size)
            source: icon.status === "running" ? ""
                : "image://symbol/" + (icon.status === "pending" ? (icon.header ? "clock" : "circle")
                                       : icon.status === "completed" ? "checkmark.circle.fill"
                                       : "exclamationmark.triangle.fill")
                  + "?color=" + (icon.status === "pending" ? Theme.secondary
                                 : icon.status === "completed" ? Theme.green : Theme.orange)
                  + "&weight=" + (icon.status === "pending" ? "medium" : "semibold")
        }
    }

    Column {
        id: column
        x: 12
        y: 10
        width: card.width - 24
        spacing: 10

        Row {
            width: parent.width
            spacing: 10
            StatusIcon {
                objectName: "chatToolActivityHeaderIcon"
                y: 1
                status: card.overallStatus
                header: true
            }
            Column {
                width: parent.width - 28
                spacing: 3
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: card.title
                    font.family: Theme.subheadlineFont.family
                    font.pixelSize: Theme.subheadlineFont.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
                Text {
                    width: parent.width
                    visible: card.subtitle.length > 0
                    wrapMode: Text.Wrap
                    text: card.subtitle
                    font: Theme.captionFont
                    color: Theme.secondary
                }
            }
        }

        Column {
            objectName: "chatToolActivityList"
            visible: card.showsList
            width: parent.width
            spacing: 8
            Repeater {
                model: card.showsList ? card.activities : []
                delegate: Row {
                    id: activityRow
                    required property var modelData
                    width: parent ? parent.width : 0
                    spacing: 8
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.title + ", " + AIChatAnswerRules.statusName(modelData.status)
                    StatusIcon {
                        y: 1
                        status: activityRow.modelData.status
                        header: false
                    }
                    Column {
                        width: parent.width - 24
                        spacing: 2
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: activityRow.modelData.title
                            font: Theme.captionFont
                            color: Theme.primary
                            Accessible.ignored: true
                        }
                        Text {
                            width: parent.width
                            visible: (activityRow.modelData.detail || "").length > 0
                            wrapMode: Text.Wrap
                            text: activityRow.modelData.detail || ""
                            font: Theme.caption2Font
                            color: Theme.secondary
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
