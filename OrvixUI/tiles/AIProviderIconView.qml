import QtQuick
import OrvixUI

// A provider's logo as a uniform square tile: the provider's fixed background, tint and padding.
Item {
    id: tile
    // The AIProvider raw value ("openai", "groq", …). A configurable provider: set `configurableProvider`.
    property string provider: "openai"
    property string configurableProvider
    property real size: 20
    // Undefined: a quarter of the size.
    property var cornerRadius: undefined

    readonly property string shownProvider: configurableProvider.length > 0
                                            ? ProviderIconTiles.providerForConfigurable(configurableProvider)
                                            : provider
    readonly property var tileStyle: ProviderIconTiles.style(shownProvider, Theme.dark)
    readonly property real radius: ProviderIconTiles.cornerRadius(size, cornerRadius)
    readonly property real padding: size * tileStyle.inset

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("%1 logo").arg(tileStyle.name)

    Rectangle {
        objectName: "providerTileBackground"
        anchors.fill: parent
        visible: tile.tileStyle.background !== undefined
        color: tile.tileStyle.background !== undefined ? tile.tileStyle.background : "transparent"
        radius: tile.radius
        antialiasing: true
    }

    TintedSvgImage {
        objectName: "providerTileLogo"
        anchors.fill: parent
        anchors.margins: tile.padding
        source: tile.tileStyle.logo
        tint: tile.tileStyle.tint !== undefined ? tile.tileStyle.tint : undefined
    }
}
