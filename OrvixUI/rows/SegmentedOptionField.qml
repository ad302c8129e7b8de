import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// A labelled choice among a few options as a segmented control, with the help line of the selected option
// under it. `selection` is the caller's: choosing a segment asks for its option through `activated`, which
// the caller writes into what `selection` is bound to. The segments' texts come from `optionTitle` and
// `optionHelpText` (functions of an option) when given, else from the options' own `segmentTitle` and
// `segmentHelpText`.
Item {
    id: field

    property string title
    property var description
    property var selection
    property var options: []
    property var optionTitle
    property var optionHelpText

    signal activated(var option)

    readonly property bool showsDescription: description !== undefined && description !== null
                                             && String(description).length > 0

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    SegmentedOptionFieldModel {
        id: fieldModel
        options: field.options
        selection: field.selection
        optionTitle: field.optionTitle === undefined ? null : field.optionTitle
        optionHelpText: field.optionHelpText === undefined ? null : field.optionHelpText
        onActivated: option => field.activated(option)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 8

        Text {
            objectName: "segmentedFieldTitle"
            Layout.fillWidth: true
            text: field.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.headlineFont
            color: Theme.secondary
        }
        Text {
            objectName: "segmentedFieldDescription"
            Layout.fillWidth: true
            visible: field.showsDescription
            text: field.showsDescription ? String(field.description) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.calloutFont
            color: Theme.secondary
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            Row {
                id: segments
                objectName: "segmentedFieldControl"
                Accessible.role: Accessible.PageTabList
                Accessible.name: field.title
                Repeater {
                    model: fieldModel.segmentTitles
                    delegate: OrvixSegmentButton {
                        required property int index
                        required property string modelData
                        objectName: "segmentedFieldSegment" + index
                        text: modelData
                        selected: index === fieldModel.selectedIndex
                        onClicked: fieldModel.choose(index)
                    }
                }
            }
            Text {
                objectName: "segmentedFieldHelp"
                Layout.fillWidth: true
                visible: fieldModel.showsHelpLine
                text: fieldModel.helpText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.calloutFont
                color: Theme.secondary
            }
        }
    }
}
