import QtQuick
import QtQuick.Layouts
import OrvixUI

// The line between two rows of a settings card.
Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.preferredHeight: 1
    color: Theme.separator
}
