import QtQuick
import QtQuick.Layouts

// A settings group: its header over its card.
ColumnLayout {
    id: container
    property string icon
    property string title
    default property alias content: card.content

    spacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    SettingsSectionHeader {
        Layout.fillWidth: true
        icon: container.icon
        title: container.title
    }
    SettingsSectionCard {
        id: card
        Layout.fillWidth: true
    }
}
