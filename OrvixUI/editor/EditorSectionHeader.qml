import QtQuick
import QtQuick.Layouts
import OrvixUI

// A section's heading: the title (after its symbol when `systemImage` is given, even empty), the description
// under it when there is one, and the accessory given as this header's child at the trailing end, aligned to
// the top. It always spans the width it is given.
Item {
    id: header

    property string title
    // Absent (undefined or null): the title alone. Present, even empty: the label form with the symbol.
    property var systemImage
    // Absent or empty: no description line.
    property var description
    default property alias trailingContent: trailing.data
    // Where a section puts the accessory it was given.
    readonly property Item trailingHolder: trailing

    readonly property bool showsSymbol: systemImage !== undefined && systemImage !== null
    readonly property bool showsDescription: description !== undefined && description !== null
                                             && String(description).length > 0

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    RowLayout {
        id: layout
        anchors.fill: parent
        spacing: 12

        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 8

            RowLayout {
                objectName: "editorSectionTitleLine"
                Layout.fillWidth: true
                spacing: 6
                Image {
                    objectName: "editorSectionSymbol"
                    // The one place the symbol's image is named.
                    readonly property string symbol: header.showsSymbol ? String(header.systemImage) : ""
                    visible: header.showsSymbol
                    Layout.alignment: Qt.AlignVCenter
                    sourceSize: Qt.size(titleText.font.pixelSize, titleText.font.pixelSize)
                    source: symbol.length > 0 ? "image://symbol/" + symbol + "?color=" + String(Theme.primary).replace("#", "") : ""
                    Accessible.ignored: true
                }
                Text {
                    id: titleText
                    objectName: "editorSectionTitle"
                    Layout.fillWidth: true
                    text: header.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.title2Font.family
                    font.pixelSize: Theme.title2Font.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.primary
                    Accessible.role: Accessible.Heading
                    Accessible.name: header.title
                }
            }
            Text {
                objectName: "editorSectionDescription"
                Layout.fillWidth: true
                visible: header.showsDescription
                text: header.showsDescription ? String(header.description) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.calloutFont
                color: Theme.secondary
            }
        }

        Item {
            id: trailing
            objectName: "editorSectionTrailing"
            readonly property Item content: children.length > 0 ? children[0] : null
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: content ? content.implicitWidth : 0
            Layout.preferredHeight: content ? content.implicitHeight : 0
        }
    }
}
