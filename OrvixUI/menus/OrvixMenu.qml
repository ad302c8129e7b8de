import QtQuick
import QtQuick.Templates as T
import OrvixUI

// A menu drawn in the scheme's colours: the window's colour in the control outline, its entries the kit's
// (OrvixMenuItem, OrvixMenuSeparator). Qt's own takes its box and its highlight from the popup's palette, which
// does not follow the window's when the user changes the scheme.
T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 0
    padding: 4
    overlap: 2

    // The entries of `Action`s given to the menu, named by their text.
    delegate: OrvixMenuItem {
        Accessible.name: text
    }

    contentItem: ListView {
        // As wide as the widest entry shown, so that a long label ("Copy Speaker Transcript (SRT)") is never cut
        // at the box's edge; the menu keeps inside the window (margins), where an entry too wide is elided.
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < control.count; ++i) {
                const entry = control.itemAt(i)
                if (entry && entry.visible)
                    widest = Math.max(widest, entry.implicitWidth)
            }
            return widest
        }
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height
                                   : false
        clip: true
        currentIndex: control.currentIndex
        T.ScrollBar.vertical: OrvixScrollBar {}
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 20
        radius: 6
        color: Theme.windowBackground
        border.color: Theme.controlBorder
    }
}
