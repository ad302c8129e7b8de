import QtQuick
import QtQuick.Controls
import OrvixUI

// One answer of the assistant chat: its progress card (what the assistant did, with its tool calls), its text
// (the stable Markdown rendered, the tail plain) and the sources it cites. It keeps no state: the chat screen
// rebuilds it as the answer changes. `toolActivities` and `citations` are maps (`AIChatToolActivity::toMap`,
// `AIChatCitation::toMap`). A source row opens through `openCitation` when the screen handles it
// (`handlesOpenCitation`), else its address through `AIChatDesktop`; a source with neither is a plain label.
Column {
    id: response

    property string stableMarkdown
    property string unstableTail
    property bool needsParagraphSpacing: false
    property real fontSize: 13
    // undefined for none; an empty text counts as none, blanks as a title.
    property var activityTitle: undefined
    property string activitySubtitle
    property bool showsActivityLoading: false
    property var toolActivities: []
    property string citationsTitle
    property var citations: []
    property bool handlesOpenCitation: false
    // Replaces the default sources list; it gets `citations`.
    property Component citationsContent: null

    signal openCitation(var citation)

    readonly property string cardTitle: AIChatAnswerRules.activityCardTitle(
        activityTitle === undefined ? null : activityTitle, showsActivityLoading, toolActivities.length)

    spacing: 10

    AIChatToolActivityView {
        visible: response.cardTitle.length > 0
        width: response.width
        title: response.cardTitle
        subtitle: response.activitySubtitle
        isLoading: response.showsActivityLoading
        activities: response.toolActivities
    }

    StreamingMarkdownText {
        visible: response.stableMarkdown.length > 0 || response.unstableTail.length > 0
        width: response.width
        stableRichText: ChatMarkdown.toRichText(response.stableMarkdown)
        unstableTail: response.unstableTail
        needsParagraphSpacing: response.needsParagraphSpacing
        fontSize: response.fontSize
        accessibleText: response.stableMarkdown + response.unstableTail
    }

    Item {
        objectName: "chatCitations"
        visible: response.citations.length > 0
        width: response.width
        height: visible ? sources.height + 2 : 0
        Loader {
            id: sources
            y: 2
            width: parent.width
            sourceComponent: response.citationsContent ? response.citationsContent : defaultSources
            onLoaded: if (response.citationsContent) item.citations = Qt.binding(() => response.citations)
        }
    }

    Component {
        id: defaultSources
        Column {
            spacing: 6
            Text {
                visible: response.citationsTitle.length > 0
                text: response.citationsTitle
                font: Theme.captionFont
                color: Theme.secondary
            }
            Repeater {
                model: response.citations
                // A linked row, or a plain label that takes neither the pointer nor clicks.
                delegate: AbstractButton {
                    id: row
                    required property var modelData
                    readonly property var entry: modelData ? modelData : ({})
                    readonly property bool linked: AIChatAnswerRules.isLinkedCitation(entry.destinationURL || "",
                                                                                response.handlesOpenCitation)
                    objectName: "chatCitationRow"
                    width: response.width
                    implicitHeight: rowLabel.implicitHeight
                    enabled: linked
                    hoverEnabled: linked
                    focusPolicy: linked ? Qt.TabFocus : Qt.NoFocus
                    Accessible.role: linked ? Accessible.Link : Accessible.StaticText
                    Accessible.name: entry.title || ""
                    Accessible.onPressAction: open()
                    function open() {
                        if (!linked)
                            return
                        if (response.handlesOpenCitation)
                            response.openCitation(entry)
                        else
                            AIChatDesktop.openLink(entry.destinationURL)
                    }
                    onClicked: open()
                    HoverHandler {
                        enabled: row.linked
                        cursorShape: Qt.PointingHandCursor
                    }
                    contentItem: AIChatCitationLabel {
                        id: rowLabel
                        citation: row.entry
                        usesAccentText: row.linked && row.hovered
                    }
                    background: null
                }
            }
        }
    }
}
