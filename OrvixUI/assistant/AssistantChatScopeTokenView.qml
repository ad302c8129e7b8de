import QtQuick
import OrvixUI

// One scope of an assistant chat as a small label: its icon and then its title on one line, bare beside menu
// text (`Inline`), as a capsule (`Chip`) or as a large badge (`Hero`). `option` is an assistant chat scope option
// (`AssistantChatScopes.option(…)`); the `Compact` title mode shows its compact title.
Rectangle {
    id: token

    enum Style { Inline, Chip, Hero }
    enum TitleMode { Standard, Compact }

    property var option
    property int style: AssistantChatScopeTokenView.Chip
    property int titleMode: AssistantChatScopeTokenView.Standard
    // Read again whenever the theme changes (every theme property shares one change signal).
    readonly property var look: {
        Theme.dark
        return AssistantChatScopes.tokenLook(style, Theme)
    }
    readonly property string shownTitle: !option ? ""
        : titleMode === AssistantChatScopeTokenView.Compact ? option.compactTitle : option.title
    readonly property bool symbolIcon: !!option && option.icon.isSymbol
    readonly property real iconWidth: symbolIcon ? look.iconPixelSize : look.assetSize

    implicitWidth: iconWidth + look.spacing + title.implicitWidth + 2 * look.horizontalPadding
    implicitHeight: Math.max(iconWidth, title.implicitHeight) + 2 * look.verticalPadding
    height: implicitHeight
    radius: look.capsule ? height / 2 : look.cornerRadius
    color: look.fill
    border.color: look.border
    border.width: look.borderWidth

    Accessible.role: Accessible.StaticText
    Accessible.name: shownTitle

    Item {
        id: icon
        x: token.look.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        width: token.iconWidth
        height: width
        Image {
            anchors.fill: parent
            source: token.option ? AssistantChatScopes.iconSource(token.option.icon, token.look.iconColor,
                                                                  token.look.iconWeight) : ""
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
        }
    }
    Text {
        id: title
        objectName: "scopeTokenTitle"
        x: icon.x + icon.width + token.look.spacing
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, Math.min(implicitWidth, token.width - x - token.look.horizontalPadding))
        text: token.shownTitle
        font: token.look.titleFont
        color: token.look.titleColor
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}
