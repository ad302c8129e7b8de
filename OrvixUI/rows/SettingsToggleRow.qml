import QtQuick
import QtQuick.Controls
import OrvixUI

// A settings row whose control is a switch. `isOn` is the caller's: a click asks for the new value through
// `toggled`, which the caller writes into what `isOn` is bound to. `change` then reports the new value, as it
// does for every later change of `isOn` however it came, though never for the value the row starts with.
// A disabled row disables the switch only; the texts keep their full strength.
SettingsControlRow {
    id: toggleRow

    property bool isOn
    property bool isEnabled: true

    signal toggled(bool isOn)
    signal change(bool isOn)

    alignment: Qt.AlignTop

    readonly property ToggleChangeNotifier changes: ToggleChangeNotifier {
        value: toggleRow.isOn
        onChange: value => toggleRow.change(value)
    }

    OrvixSwitch {
        id: toggleSwitch
        objectName: "settingsToggleSwitch"
        checked: toggleRow.isOn
        enabled: toggleRow.isEnabled
        padding: 0
        Accessible.role: Accessible.CheckBox
        Accessible.name: toggleRow.title
        onToggled: {
            const requested = checked
            // The switch shows the caller's value, not its own.
            checked = Qt.binding(() => toggleRow.isOn)
            toggleRow.toggled(requested)
        }
    }
}
