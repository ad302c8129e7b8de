import QtQuick
import QtQuick.Layouts
import OrvixUI
import Orvix.Onboarding

// The first step: the logo, the promise, the card that alternates between typing and dictating the same text, and
// the offer of the default on-device model while there is one.
Item {
    id: step
    // What the step needs at least: the window's content scrolls when it has less.
    implicitHeight: layout.implicitHeight

    property OnboardingWelcomeStep model
    property OnboardingModelOffer offer
    readonly property bool showsOffer: offer !== null && offer.isShown
    signal next

    Component.onCompleted: model.started()
    // The keyboard starts on the step's one action, its ring shown; the onboarding calls this once the step has
    // slid in. Where the window is too low even for the step laid out tight, the step opens at its top instead: a
    // first-time user reads what Orvix is before anything else, and a focus that scrolled the page to the button
    // would hide that; nor does a ring that no one sees mark the keyboard's place. The first Tab reaches the button
    // and scrolls it into view.
    // The window may reach its height (fitted to the screen, then framed) and the step its layout (beside the offer,
    // once the offer knows) only after the slide has ended, on a busy machine well after: the question stands until
    // the button fits, or until the user has put the keyboard on another control.
    property bool wantsInitialFocus: false
    function takeInitialFocus() {
        wantsInitialFocus = true
        offerInitialFocus()
    }
    function offerInitialFocus() {
        if (!wantsInitialFocus)
            return
        const focused = step.Window.activeFocusItem
        if (focused && focused !== welcomeContinue && focused.activeFocusOnTab) {
            wantsInitialFocus = false
            return
        }
        const shown = welcomeContinue.mapToItem(null, 0, 0, welcomeContinue.width, welcomeContinue.height)
        const ringRoom = 6
        if (step.Window.window && shown.y + shown.height + ringRoom <= step.Window.height) {
            wantsInitialFocus = false
            welcomeContinue.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    onHeightChanged: offerInitialFocus()
    onShowsOfferChanged: Qt.callLater(offerInitialFocus)
    Connections {
        target: step.Window.window
        enabled: step.wantsInitialFocus
        function onHeightChanged() { step.offerInitialFocus() }
        function onActiveFocusItemChanged() { step.offerInitialFocus() }
    }
    Connections {
        target: layout
        enabled: step.wantsInitialFocus
        function onImplicitHeightChanged() { Qt.callLater(step.offerInitialFocus) }
    }
    Component.onDestruction: model.stopped()

    // The step is laid out at what it needs at least, its gaps growing into whatever height the window has more:
    // so that on a 768- or 720-pixel screen the logo and the button both stand in the window, without scrolling.
    // Beside the offer it draws tighter still.
    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 0

        Item { Layout.fillHeight: true; Layout.preferredHeight: step.showsOffer ? 4 : 12; Layout.maximumHeight: 40 }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: step.showsOffer ? 10 : 18
            Image {
                objectName: "welcomeLogo"
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/qt/qml/Orvix/images/orvix_logo_with_title.svg"
                sourceSize: step.showsOffer ? Qt.size(256, 59) : Qt.size(320, 74)
                fillMode: Image.PreserveAspectFit
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orvix"
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: step.showsOffer ? 6 : 10
                Text {
                    objectName: "welcomeTitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.leftMargin: 42
                    Layout.rightMargin: 42
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Speak naturally.\nWrite beautifully.")
                    color: "white"
                    font.pixelSize: step.showsOffer ? 36 : 43
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.9
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 30
                    maximumLineCount: 2
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: step.width - 2 * 72
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    textFormat: Text.StyledText
                    text: qsTr("<b>Orvix</b> turns your voice into clear, polished text — instantly.")
                    color: Qt.rgba(1, 1, 1, 0.72)
                    font.pixelSize: step.showsOffer ? 19 : 22
                    font.weight: Font.Medium
                }
            }
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: step.showsOffer ? 10 : 16 }

        // The comparison card.
        Rectangle {
            objectName: "speedComparisonCard"
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            // Its full height where the window has room for it, less beside the offer on a low screen.
            Layout.fillHeight: true
            Layout.preferredHeight: step.showsOffer ? 168 : 240
            Layout.maximumHeight: 240
            radius: 30
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.2)
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.08) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.02) }
            }
            Accessible.role: Accessible.StaticText
            Accessible.name: step.model.currentTitle + ", " + Math.floor(step.model.currentWPM) + " " + qsTr("WPM")

            // The accent tint, stronger and with a glow on the dictation side.
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                opacity: step.model.currentShowWaveform ? 1 : 0.4
                Behavior on opacity { NumberAnimation { duration: 800; easing.type: Easing.InOutQuad } }
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14) }
                    GradientStop { position: 1; color: "transparent" }
                }
            }

            Item {
                id: head
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 22
                anchors.leftMargin: 34
                anchors.rightMargin: 34
                height: 80

                Loader {
                    anchors.top: parent.top
                    anchors.left: parent.left
                    sourceComponent: step.model.currentTitle === "Orvix" ? logoTitle : textTitle
                }
                Component {
                    id: logoTitle
                    Image {
                        source: "qrc:/qt/qml/Orvix/images/orvix_logo_with_title.svg"
                        sourceSize.height: 20
                        fillMode: Image.PreserveAspectFit
                    }
                }
                Component {
                    id: textTitle
                    Text {
                        text: step.model.currentTitle
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: step.model.currentShowWaveform ? Theme.accentOnDark : Qt.rgba(1, 1, 1, 0.72)
                    }
                }
                Rectangle {
                    anchors.top: parent.top
                    anchors.right: parent.right
                    width: badge.implicitWidth + 20
                    height: badge.implicitHeight + 10
                    radius: height / 2
                    color: step.model.currentShowWaveform ? Theme.accentFill : Qt.rgba(1, 1, 1, 0.12)
                    Row {
                        id: badge
                        anchors.centerIn: parent
                        spacing: 6
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: "image://symbol/" + (step.model.currentShowWaveform ? "mic.fill" : "keyboard.fill")
                                    + "?color=ccffffff"
                            sourceSize: Qt.size(12, 12)
                        }
                        Text {
                            text: step.model.currentShowWaveform ? qsTr("LIVE DICTATION") : qsTr("MANUAL TYPING")
                            font.pixelSize: 11
                            font.bold: true
                            color: Qt.rgba(1, 1, 1, step.model.currentShowWaveform ? 1 : 0.72)
                        }
                    }
                }
                // The figure, its width held by a hidden "150" so the layout never moves.
                Row {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    Item {
                        width: reserve.implicitWidth
                        height: reserve.implicitHeight
                        Text {
                            id: reserve
                            text: "150"
                            font.pixelSize: 56
                            font.bold: true
                            color: "transparent"
                        }
                        Text {
                            id: figure
                            property real shown: step.model.currentWPM
                            Behavior on shown { NumberAnimation { duration: 800; easing.type: Easing.InOutQuad } }
                            text: Math.floor(shown)
                            font.pixelSize: 56
                            font.bold: true
                            color: Theme.accentOnDark
                        }
                    }
                    Text {
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 12
                        text: qsTr("WPM")
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Qt.rgba(1, 1, 1, 0.6)
                    }
                }
            }

            MarqueeText {
                id: marquee
                anchors.top: head.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                // A card drawn short keeps the arch of words whole, closer to the figure and the card's edge.
                anchors.topMargin: parent.height < 200 ? 0 : 8
                anchors.bottomMargin: parent.height < 200 ? 4 : 10
                clip: true
                text: step.model.demoText
                speed: step.model.currentScrollSpeed
            }

            // The level meter over the marquee's bottom edge, shown on the dictation side.
            Row {
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                anchors.horizontalCenter: parent.horizontalCenter
                height: 36
                spacing: 3
                opacity: step.model.currentShowWaveform ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 800; easing.type: Easing.InOutQuad } }
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    source: "image://symbol/mic.fill?color=" + Theme.accentOnDark.toString().slice(1)
                    sourceSize: Qt.size(20, 20)
                    opacity: 0.65
                }
                // A count, not the list of heights: a new list each tick would make every bar anew (and its
                // Behavior would never ease), where each bar now only follows its height.
                Repeater {
                    objectName: "welcomeMeterBars"
                    model: step.model.barHeights.length
                    delegate: Rectangle {
                        required property int index
                        anchors.verticalCenter: parent.verticalCenter
                        width: 3
                        radius: 2
                        height: (step.model.barHeights[index] ?? 0) * 36
                        Behavior on height { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }
                        color: Qt.rgba(Theme.accentOnDark.r, Theme.accentOnDark.g, Theme.accentOnDark.b, 0.85)
                    }
                }
            }
        }

        Loader {
            objectName: "modelOffer"
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            Layout.topMargin: 10
            active: step.showsOffer
            visible: active
            sourceComponent: OnboardingModelOfferCard {
                offer: step.offer
            }
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: step.showsOffer ? 10 : 16 }

        OnboardingPrimaryButton {
            id: welcomeContinue
            objectName: "welcomeContinue"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: step.showsOffer ? 14 : 20
            text: qsTr("Start writing with your voice")
            onClicked: step.next()
        }
    }
}
