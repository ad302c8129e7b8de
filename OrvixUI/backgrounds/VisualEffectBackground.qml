import QtQuick
import OrvixUI

// The translucent window material behind a floating window's or a header's content; fills what it is given
// (`anchors.fill: parent`) and clips what is drawn into it. It stays live whether or not its window is active.
Rectangle {
    property int material: VisualEffect.ContentBackground
    property int blendingMode: VisualEffect.BehindWindow

    color: VisualEffectStyle.fill(material, Theme.dark)
    clip: true
}
