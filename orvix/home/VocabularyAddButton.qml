import QtQuick
import OrvixUI

// The add forms' round plus: the accent colour while the form holds something to add.
Item {
    id: button

    property bool isEnabled: false
    property string accessibleName

    signal clicked()

    implicitWidth: 24
    implicitHeight: 24
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    Accessible.onPressAction: if (isEnabled) button.clicked()
    Keys.onSpacePressed: if (isEnabled) button.clicked()

    Image {
        anchors.centerIn: parent
        source: "image://symbol/plus.circle.fill?color=" + (button.isEnabled ? Theme.accent : Theme.secondary)
        sourceSize: Qt.size(20, 20)
    }
    TapHandler {
        enabled: button.isEnabled
        onTapped: button.clicked()
    }
}
