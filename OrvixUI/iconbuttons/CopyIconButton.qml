import QtQuick
import OrvixUI

// The copy button: a click copies (the caller's `copy` handler) and shows a check mark and "Copied" for
// 1.5 s after the first of a run of clicks.
IconButton {
    id: copyButton

    signal copy()

    readonly property bool showCopyConfirmation: confirmation.showConfirmation
    property string copyTooltip

    symbol: showCopyConfirmation ? "checkmark" : "doc.on.doc"
    tooltip: showCopyConfirmation ? qsTr("Copied") : copyTooltip
    fontSize: 14
    fontWeight: Font.Medium
    buttonSize: 28
    outerPadding: 3
    hoverCornerRadius: 8

    onClicked: {
        copyButton.copy();
        confirmation.copied();
    }

    CopyConfirmationTimer {
        id: confirmation
    }
}
