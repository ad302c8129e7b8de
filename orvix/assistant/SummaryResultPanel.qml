import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import OrvixUI

// The content of a summary's floating panel: the source's title, duration and word count, the summary as it
// streams in, the text size and summary length, and follow-up questions about the source under the summary.
Item {
    id: panel
    // A SummaryPanelModel.
    property var model: null

    implicitWidth: 520
    implicitHeight: 660
    Accessible.role: Accessible.Pane
    Accessible.name: panel.model ? panel.model.title : qsTr("Summary")

    Component.onCompleted: if (model) model.appear()

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(Theme.windowBackground.r, Theme.windowBackground.g, Theme.windowBackground.b, 0.92)
        border.color: Theme.sectionBorder
        border.width: 1
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 40
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "summaryTitle"
                    Layout.fillWidth: true
                    text: panel.model ? panel.model.title : ""
                    font: Theme.headlineFont
                    color: Theme.primary
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "summarySubtitle"
                    text: panel.model ? panel.model.subtitleText : ""
                    font: Theme.captionFont
                    color: Theme.secondary
                }
            }
            IconButton {
                objectName: "summarySettings"
                symbol: panel.model && panel.model.showSettings ? "gearshape.fill" : "gearshape"
                tooltip: qsTr("Settings")
                fontSize: 14
                buttonSize: 28
                outerPadding: 3
                hoverCornerRadius: 8
                rotation: panel.model && panel.model.showSettings ? 45 : 1
                Behavior on rotation { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                onClicked: panel.model.showSettings = !panel.model.showSettings
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: panel.model ? panel.model.showSettings : false
            spacing: 8
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }
            RowLayout {
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                spacing: 12
                Text { text: qsTr("Font"); font: Theme.captionFont; color: Theme.secondary }
                Row {
                    spacing: 4
                    Repeater {
                        model: [{ "value": "regular", "symbol": "textformat.size.smaller", "name": qsTr("Regular text") },
                            { "value": "increased", "symbol": "textformat.size.larger", "name": qsTr("Larger text") }]
                        delegate: IconButton {
                            required property var modelData
                            symbol: modelData.symbol
                            tooltip: modelData.name
                            opacity: panel.model && panel.model.fontSizeSelection === modelData.value ? 1 : 0.55
                            onClicked: panel.model.fontSizeSelection = modelData.value
                        }
                    }
                }
                Text { text: qsTr("Length"); font: Theme.captionFont; color: Theme.secondary }
                OrvixComboBox {
                    id: lengthPicker
                    objectName: "summaryLength"
                    Accessible.name: qsTr("Length")
                    textRole: "title"
                    valueRole: "value"
                    model: [{ "title": "Short", "value": "short" }, { "title": "Medium", "value": "medium" },
                        { "title": "Long", "value": "long" }, { "title": "XXL", "value": "xxl" }]
                    currentIndex: panel.model ? Math.max(0, indexOfValue(panel.model.summaryLength)) : 1
                    onActivated: panel.model.summaryLength = currentValue
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
                OrvixButton {
                    Accessible.onPressAction: clicked()
                    objectName: "summaryResummarize"
                    visible: panel.model ? panel.model.canResummarize : false
                    enabled: panel.model ? !panel.model.isResummarizing : false
                    text: qsTr("Summarize")
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: panel.model.resummarize()
                }
            }
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.separator }

        AIChatConversationView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            messages: panel.model ? panel.model.messages : null
            inputText: panel.model ? panel.model.questionText : ""
            isSending: panel.model ? panel.model.isAsking : false
            composerPlaceholder: qsTr("Ask about this page")
            composerStyle: AIChatComposerView.FloatingGlass
            assistantStyle: AIChatMessagesView.Plain
            messageFontSize: panel.model ? panel.model.messageFontSize : 16
            composerFontSize: panel.model ? panel.model.composerFontSize : 17
            maxBubbleWidth: 380
            contentHorizontalPadding: 16
            onInputTextEdited: text => { panel.model.questionText = text }
            onSend: panel.model.send()
            scrollContentTop: Component {
                StreamingMarkdownText {
                    objectName: "summaryText"
                    width: parent ? parent.width : 0
                    stableRichText: ChatMarkdown.toRichText(panel.model ? panel.model.summaryStableMarkdown : "")
                    unstableTail: panel.model ? panel.model.summaryTail : ""
                    needsParagraphSpacing: panel.model ? panel.model.summaryNeedsParagraphSpacing : false
                    fontSize: panel.model ? panel.model.messageFontSize : 16
                    accessibleText: panel.model ? panel.model.summaryStableMarkdown + panel.model.summaryTail : ""
                }
            }
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            visible: text.length > 0
            text: panel.model ? panel.model.validationMessage : ""
            color: Theme.red
            font: Theme.footnoteFont
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    SheetCloseButton {
        objectName: "summaryClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 6
        anchors.rightMargin: 6
        onClose: if (panel.model) panel.model.close()
    }
}
