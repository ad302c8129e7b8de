import QtQuick
import Qt5Compat.GraphicalEffects
import OrvixUI

// The confirmed and pending text of a running recognition, word by word: unchanged words stand still, a
// corrected word cross-fades in place into its new form with a blur, a removed word fades out before its place
// closes. Confirmed and pending words differ only in colour; paragraphs follow the line breaks of the texts and
// their words wrap like running text. Only the words of an update that changed get new delegates.
//
// Font, colours and spacings only redraw: they never reconcile the words.
Item {
    id: view

    property string confirmedText
    property string pendingText
    property font font: Theme.bodyFont
    property color confirmedColor: Theme.primary
    property color pendingColor: Theme.secondary
    // Between paragraphs; between words of a line.
    property real lineSpacing: 6
    property real tokenSpacing: 4
    // The animation of corrections and removals: its length and its easing curve (a cubic Bézier).
    property int correctionDuration: 220
    property var correctionEasingCurve: [0.42, 0, 0.58, 1, 1, 1]

    // The words on display, a line per paragraph.
    readonly property string displayedText: slots.displayedText
    readonly property alias slotModel: slots

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    StreamingTranscriptTextViewModel {
        id: slots
        confirmedText: view.confirmedText
        pendingText: view.pendingText
    }

    StreamingTokenWrapLayout {
        id: layout
        width: view.width
        horizontalSpacing: view.tokenSpacing
        verticalSpacing: 8
        paragraphSpacing: view.lineSpacing

        Repeater {
            model: slots
            delegate: AnimatedTokenSlotView {}
        }
    }

    // One word, sharp, or blurred while its slot transitions (the blur exists only then). The blur is made in
    // the frames' spare time, so that an update's own frame does not wait for it: the word shows sharp until then.
    component TokenLayer: Item {
        id: tokenLayer
        property string text
        property color color
        property real reveal: 1
        property real blurRadius: 0
        property bool blurred: false

        implicitWidth: word.implicitWidth
        implicitHeight: word.implicitHeight
        opacity: Math.max(0.001, reveal)

        Text {
            id: word
            text: tokenLayer.text
            color: tokenLayer.color
            font: view.font
            visible: blur.status !== Loader.Ready
            Accessible.ignored: true
        }
        Loader {
            id: blur
            objectName: "tokenBlur"
            // The blur is a shader, which the software renderer does not draw: there the word stays sharp.
            active: tokenLayer.blurred && GraphicsInfo.api !== GraphicsInfo.Software
            asynchronous: true
            anchors.fill: word
            sourceComponent: FastBlur {
                source: word
                radius: tokenLayer.blurRadius
                transparentBorder: true
            }
        }
    }

    // One slot. A settled word is a single text; the layers of a transition (the outgoing and the current word,
    // or the changed characters of a punctuation-only correction, blurred while they move) are made only while
    // the slot is not settled.
    component AnimatedTokenSlotView: Item {
        id: slot
        required property int slotId
        required property int paragraphIndex
        required property bool hasCurrent
        required property string currentText
        required property bool currentIsPending
        required property bool hasOutgoing
        required property string outgoingText
        required property bool outgoingIsPending
        required property bool isPunctuationOnlyCorrection
        required property real currentRevealProgress
        required property real outgoingRevealProgress
        required property bool transitioning
        required property string sharedPrefix
        required property string outgoingChanged
        required property string incomingChanged
        required property string sharedSuffix

        readonly property bool settled: hasCurrent && !hasOutgoing && !transitioning
        readonly property color currentColor: currentIsPending ? view.pendingColor : view.confirmedColor
        readonly property color outgoingColor: outgoingIsPending ? view.pendingColor : view.confirmedColor

        objectName: "transcriptSlot" + slotId
        StreamingTokenWrapLayout.paragraph: paragraphIndex
        implicitWidth: settled || !layers.item ? word.implicitWidth : layers.item.implicitWidth
        implicitHeight: settled || !layers.item ? word.implicitHeight : layers.item.implicitHeight

        Text {
            id: word
            visible: slot.settled
            text: slot.currentText
            color: slot.currentColor
            font: view.font
            Accessible.ignored: true
        }
        Loader {
            id: layers
            active: !slot.settled
            sourceComponent: slot.isPunctuationOnlyCorrection && slot.hasCurrent && slot.hasOutgoing
                             ? punctuationLayers : wordLayers
        }
        Component {
            id: wordLayers
            WordTransition { owner: slot }
        }
        Component {
            id: punctuationLayers
            PunctuationTransition { owner: slot }
        }
    }

    // The reveal of a transition: from its start (the new word hidden, the old one shown) to the model's values,
    // eased, while the slot transitions.
    component TransitionProgress: Item {
        required property AnimatedTokenSlotView owner
        property real progress: 0
        readonly property real currentReveal: owner.transitioning ? progress * owner.currentRevealProgress
                                                                  : owner.currentRevealProgress
        readonly property real outgoingReveal: owner.transitioning ? 1 - progress * (1 - owner.outgoingRevealProgress)
                                                                   : owner.outgoingRevealProgress
        NumberAnimation on progress {
            running: owner.transitioning
            from: 0
            to: 1
            duration: view.correctionDuration
            easing.type: Easing.BezierSpline
            easing.bezierCurve: view.correctionEasingCurve
        }
    }

    // A whole word: the outgoing one below, the current one above, each in the colour of its kind.
    component WordTransition: TransitionProgress {
        id: transition
        implicitWidth: Math.max(outgoing.implicitWidth, current.implicitWidth)
        implicitHeight: Math.max(outgoing.implicitHeight, current.implicitHeight)
        TokenLayer {
            id: outgoing
            visible: transition.owner.hasOutgoing
            text: transition.owner.outgoingText
            color: transition.owner.outgoingColor
            reveal: transition.outgoingReveal
            blurred: transition.owner.transitioning
            blurRadius: (transition.owner.isPunctuationOnlyCorrection ? 5 : 14) * Math.pow(1 - transition.outgoingReveal, 2)
        }
        TokenLayer {
            id: current
            visible: transition.owner.hasCurrent
            text: transition.owner.currentText
            color: transition.owner.currentColor
            reveal: transition.currentReveal
            blurred: transition.owner.transitioning
            blurRadius: (transition.owner.isPunctuationOnlyCorrection ? 4 : 12) * Math.pow(1 - transition.currentReveal, 2)
        }
    }

    // A punctuation or letter-case correction: only the changed characters move, in the new word's colour.
    component PunctuationTransition: TransitionProgress {
        id: transition
        implicitWidth: parts.implicitWidth
        implicitHeight: parts.implicitHeight
        Row {
            id: parts
            anchors.verticalCenter: parent.verticalCenter
            Text {
                visible: text.length > 0
                text: transition.owner.sharedPrefix
                color: transition.owner.currentColor
                font: view.font
                Accessible.ignored: true
            }
            Item {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: Math.max(outgoingPart.implicitWidth, incomingPart.implicitWidth)
                implicitHeight: Math.max(outgoingPart.implicitHeight, incomingPart.implicitHeight)
                TokenLayer {
                    id: outgoingPart
                    visible: text.length > 0
                    text: transition.owner.outgoingChanged
                    color: transition.owner.currentColor
                    reveal: transition.outgoingReveal
                    blurred: transition.owner.transitioning
                    blurRadius: 5 * (1 - transition.outgoingReveal)
                }
                TokenLayer {
                    id: incomingPart
                    visible: text.length > 0
                    text: transition.owner.incomingChanged
                    color: transition.owner.currentColor
                    reveal: transition.currentReveal
                    blurred: transition.owner.transitioning
                    blurRadius: 4 * (1 - transition.currentReveal)
                }
            }
            Text {
                visible: text.length > 0
                text: transition.owner.sharedSuffix
                color: transition.owner.currentColor
                font: view.font
                Accessible.ignored: true
            }
        }
    }
}
