import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI
import Orvix

// Home's usage figures: the words transcribed, the average speed and the time saved against typing.
RowLayout {
    id: stats
    objectName: "homeStatistics"
    spacing: 0

    component Figure: RowLayout {
        property string symbol
        property string value
        property string label
        spacing: 6
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: value + " " + label
        Image {
            source: "image://symbol/" + parent.symbol + "?weight=medium&color=" + Theme.secondary
            sourceSize: Qt.size(12, 12)
        }
        ColumnLayout {
            spacing: 1
            Label {
                Layout.preferredWidth: 44
                text: parent.parent.value
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primary
                elide: Text.ElideRight
            }
            Label {
                text: parent.parent.label
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.secondary
            }
        }
    }
    component Separator: Rectangle {
        Layout.leftMargin: 3
        Layout.rightMargin: 3
        implicitWidth: 1
        implicitHeight: 20
        color: Qt.rgba(Theme.secondary.r, Theme.secondary.g, Theme.secondary.b, 0.3)
    }

    Figure {
        symbol: "text.bubble"
        value: App.home.wordsText
        label: qsTr("words")
    }
    Separator {}
    Figure {
        symbol: "speedometer"
        value: App.home.wordsPerMinuteText
        label: qsTr("WPM")
    }
    Separator {}
    Figure {
        symbol: "timer"
        value: App.home.timeSavedText
        label: qsTr("saved")
    }
}
