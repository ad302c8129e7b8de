import QtQuick
import OrvixUI

// A line of text scrolling endlessly from right to left along an arch: its characters stand on the centre line
// at the view's edges and `curveHeight` above it in the middle. `speed` is the seconds one loop (the text and a
// gap of 50) takes; a larger value is slower, and one of 0 or below holds the text still. 120 high, as wide as
// it is given.
Item {
    id: marquee

    property string text
    property real speed: 10
    property real curveHeight: 40
    readonly property alias offset: marqueeModel.offset
    readonly property alias model: marqueeModel

    implicitHeight: 120
    implicitWidth: 400
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    CurvedMarqueeModel {
        id: marqueeModel
        text: marquee.text
        speed: marquee.speed
        curveHeight: marquee.curveHeight
        running: marquee.visible
        layer: marquee
    }

    // Three copies of the text cover any view narrower than twice the loop; the model places each character on
    // the arch at every tick.
    Repeater {
        model: marqueeModel.glyphs.length * 3
        delegate: Text {
            required property int index
            text: marqueeModel.glyphs[index % marqueeModel.glyphs.length].text
            textFormat: Text.PlainText
            font: marqueeModel.font
            renderType: Text.NativeRendering
            // White at 72 %, drawn at an opacity of 0.9: one colour, so no opacity layer per character.
            color: Qt.rgba(1, 1, 1, 0.72 * 0.9)
            Component.onCompleted: marqueeModel.registerGlyph(index, this)
        }
    }
}
