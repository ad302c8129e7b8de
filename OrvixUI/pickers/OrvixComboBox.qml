import QtQuick
import QtQuick.Controls
import OrvixUI

// A drop-down list to choose from (not to type into) drawn in the scheme's colours: Qt's own box takes its
// shades from the desktop's palette, which the user's scheme may not be (a light box on a dark window), and its
// list from the popup's, which does not follow the window's. The box is the field's fill in an outline that
// holds 3:1 with the scheme's text and arrow; the list is the window's colour, its highlighted entry the accent's
// fill under white text; the keyboard's focus is the kit's ring. A caller's own `delegate` keeps the list's look.
ComboBox {
    id: control

    function colorHex(c) {
        return String(c).replace("#", "")
    }

    // Every list of the kit has this name, so that the one showing is found however many boxes a screen holds.
    popup.objectName: "orvixComboBoxList"

    contentItem: Text {
        leftPadding: 8
        rightPadding: control.indicator.width + 4
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: Theme.primary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // A text cut short where the window leaves no room is shown whole under the pointer (on the text, not the
        // box, whose description is its caller's).
        Tooltip.text: control.displayText
        Tooltip.enabled: truncated
    }

    indicator: Image {
        x: control.mirrored ? 6 : control.width - width - 6
        y: (control.height - height) / 2
        source: "image://symbol/chevron.down?color=" + control.colorHex(Theme.primary)
        sourceSize: Qt.size(12, 12)
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        radius: 4
        color: control.down ? Qt.tint(Theme.controlBackground, Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.15))
                            : Theme.controlBackground
        border.color: Theme.controlBorder
        FocusRing {
            shown: control.visualFocus
            cornerRadius: 4
        }
    }

    // The entry's text as Qt's own list finds it: the role of an array's objects or of a model's rows. A menu item,
    // as Qt's own entry is, so that the accessibility bus names it so.
    delegate: MenuItem {
        id: entry
        readonly property int entryIndex: index
        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                               : modelData
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
        Accessible.name: text
        Accessible.onPressAction: clicked()
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font.pixelSize: control.font.pixelSize
            font.weight: control.currentIndex === entry.entryIndex ? Font.DemiBold : Font.Normal
            color: entry.highlighted ? "white" : Theme.primary
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: entry.highlighted ? Theme.accentFill : "transparent"
        }
        indicator: null
        arrow: null
    }

    popup.contentItem: ListView {
        clip: true
        implicitHeight: contentHeight
        model: control.delegateModel
        currentIndex: control.highlightedIndex
        highlightRangeMode: ListView.ApplyRange
        highlightMoveDuration: 0
        ScrollBar.vertical: OrvixScrollBar {}
    }

    popup.background: Rectangle {
        radius: 4
        color: Theme.windowBackground
        border.color: Theme.controlBorder
    }
}
