import QtQuick
import QtQuick.Controls
import OrvixUI

// The Theme's colours and text styles, the list row card, the bar material and the window materials.
Column {
    spacing: 16

    Flow {
        width: parent.width
        spacing: 8
        Repeater {
            model: ["accent", "primary", "secondary", "gray", "red", "green", "blue", "orange", "purple", "pink",
                "teal", "indigo", "windowBackground", "controlBackground", "separator", "sectionBackground",
                "sectionBorder", "inputBackground", "inputBorder"]
            delegate: Column {
                required property string modelData
                spacing: 2
                Rectangle {
                    width: 44
                    height: 28
                    radius: 6
                    color: Theme[modelData]
                    border.width: 1
                    border.color: Theme.separator
                }
                Label {
                    text: modelData
                    font: Theme.caption2Font
                    color: Theme.secondary
                }
            }
        }
    }

    Row {
        spacing: 18
        Repeater {
            model: ["largeTitleFont", "titleFont", "title2Font", "title3Font", "headlineFont", "bodyFont",
                "calloutFont", "subheadlineFont", "footnoteFont", "captionFont", "caption2Font"]
            delegate: Label {
                required property string modelData
                text: modelData.replace("Font", "")
                font: Theme[modelData]
                color: Theme.primary
            }
        }
    }

    Row {
        spacing: 12
        Repeater {
            model: [{ hovering: false, border: true }, { hovering: true, border: true },
                { hovering: false, border: false }, { hovering: true, border: false }]
            delegate: Item {
                required property var modelData
                width: 180
                height: 56
                ListItemBackground {
                    anchors.fill: parent
                    hovering: modelData.hovering
                    showsBorder: modelData.border
                    cornerRadius: modelData.border ? 16 : 8
                }
                Label {
                    anchors.centerIn: parent
                    text: (modelData.hovering ? "hovered" : "resting") + (modelData.border ? ", border" : "")
                    font: Theme.bodyFont
                    color: Theme.primary
                }
            }
        }
    }

    Row {
        spacing: 12
        Repeater {
            model: [ProgressiveBarMaterialEdge.Top, ProgressiveBarMaterialEdge.Bottom]
            delegate: Rectangle {
                required property int modelData
                width: 220
                height: 90
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Theme.orange }
                    GradientStop { position: 1; color: Theme.teal }
                }
                ProgressiveBarMaterialBackground {
                    anchors.fill: parent
                    edge: modelData
                }
            }
        }
        Repeater {
            model: [VisualEffect.HudWindow, VisualEffect.Popover, VisualEffect.ContentBackground,
                VisualEffect.Sidebar]
            delegate: Rectangle {
                required property int modelData
                width: 110
                height: 90
                color: Theme.indigo
                VisualEffectBackground {
                    anchors.fill: parent
                    anchors.margins: 10
                    radius: 8
                    material: modelData
                }
            }
        }
    }
}
