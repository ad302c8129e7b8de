import QtQuick
import QtQuick.Controls
import OrvixUI

// The kit's components side by side for screenshots, in the scheme the Theme has. Each slice of the kit adds a
// section of its own, `<Name>Section.qml` beside this file; the test lists them and hands their names in.
Rectangle {
    id: gallery

    property var sections: []

    implicitWidth: 960
    implicitHeight: content.implicitHeight + 48
    color: Theme.windowBackground

    Column {
        id: content
        x: 24
        y: 24
        width: gallery.width - 48
        spacing: 28

        Repeater {
            model: gallery.sections
            delegate: Column {
                required property string modelData
                width: content.width
                spacing: 10

                Label {
                    text: modelData
                    font: Theme.title2Font
                    color: Theme.primary
                }
                Loader {
                    objectName: "section" + modelData
                    width: parent.width
                    source: Qt.resolvedUrl(modelData + "Section.qml")
                }
            }
        }
    }
}
