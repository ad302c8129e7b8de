import QtQuick

// The recorder's band levels as bars: taller in the middle, at least 2 px, centred on the middle line; the
// left third shades cool, the right third warm. Plain rectangles, so a new set of levels only resizes them.
Item {
    id: bars
    property var levels: []
    property real barWidth: 3
    property real barSpacing: 1
    readonly property int count: levels.length
    readonly property real divisor: count >= 3 ? count - 1 : 1
    readonly property real rowWidth: barWidth * count + barSpacing * Math.max(count - 1, 0)

    Repeater {
        model: bars.count
        delegate: Rectangle {
            id: bar
            required property int index
            readonly property real level: bars.levels[index] || 0
            readonly property real weight: Math.sin(index / bars.divisor * Math.PI) * 0.5 + 0.6
            readonly property real position: index / bars.divisor
            readonly property real brightness: level * 0.15 + 0.85
            x: Math.max((bars.width - bars.rowWidth) / 2, 0) + index * (bars.barWidth + bars.barSpacing)
            width: bars.barWidth
            height: Math.max(weight * level * bars.height, 2)
            y: (bars.height - height) / 2
            radius: Math.min(width, height) / 2
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: bar.position >= 0.67 ? Qt.rgba(1, 0.98, 0.92, bar.brightness) : Qt.rgba(1, 1, 1, bar.brightness)
                }
                GradientStop {
                    position: 1
                    color: bar.position < 0.33 ? Qt.rgba(0.9, 0.95, 1, bar.brightness * 0.9)
                                               : Qt.rgba(1, 1, 1, bar.brightness * (bar.position < 0.67 ? 0.85 : 0.8))
                }
            }
            Behavior on height { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
        }
    }
}
