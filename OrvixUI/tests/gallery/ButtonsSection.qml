import QtQuick
import QtQuick.Layouts
import OrvixUI

// The buttons of the kit for the gallery: every push and toolbar style enabled and disabled, the close button
// and sidebar rows (one selected).
ColumnLayout {
    id: section
    spacing: 12

    Repeater {
        model: ["primary", "secondary", "tertiary", "destructive", "destructiveSecondary", "accent", "list"]
        delegate: RowLayout {
            required property string modelData
            spacing: 12
            Text {
                Layout.preferredWidth: 150
                text: modelData
                font: Theme.captionFont
                color: Theme.secondary
            }
            OrvixButton {
                objectName: "galleryButton-" + modelData
                style: modelData
                isEnabled: true
                text: "Save Changes"
            }
            OrvixButton {
                style: modelData
                isEnabled: false
                text: "Disabled"
            }
        }
    }

    OrvixButton {
        Layout.preferredWidth: 320
        style: "primary"
        isEnabled: true
        fullWidth: true
        text: "Start Recording"
    }

    Repeater {
        model: ["primary", "secondary", "tertiary", "destructive", "accent"]
        delegate: RowLayout {
            required property string modelData
            spacing: 12
            Text {
                Layout.preferredWidth: 150
                text: "toolbar " + modelData
                font: Theme.captionFont
                color: Theme.secondary
            }
            OrvixToolbarButton {
                style: modelData
                isEnabled: true
                text: "Create"
            }
            OrvixToolbarButton {
                style: modelData
                isEnabled: false
                text: "Disabled"
            }
        }
    }

    RowLayout {
        spacing: 12
        SheetCloseButton {
            objectName: "galleryCloseButton"
        }
        ColumnLayout {
            Layout.preferredWidth: 220
            Layout.maximumWidth: 220
            spacing: 4
            SidebarNavLink {
                Layout.fillWidth: true
                symbol: "house.fill"
                title: "Home"
                selected: true
                isHovered: false
            }
            SidebarNavLink {
                Layout.fillWidth: true
                symbol: "doc.plaintext"
                title: "Transcripts"
                selected: false
                isHovered: false
            }
            SidebarNavLink {
                Layout.fillWidth: true
                symbol: "wand.and.stars"
                title: "A destination whose title is far too long for the row"
                selected: false
                isHovered: false
            }
        }
    }
}
