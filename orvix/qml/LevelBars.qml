import QtQuick

// The recorder's band levels as bars: taller in the middle, at least 2 px, centred on the middle line; the
// left third shades cool, the right third warm.
Canvas {
    id: bars
    property var levels: []
    property real barWidth: 3
    property real barSpacing: 1
    onLevelsChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.clearRect(0, 0, width, height)
        const n = levels.length
        if (n === 0)
            return
        const d = n >= 3 ? n - 1 : 1
        const total = barWidth * n + barSpacing * (n - 1)
        const x0 = Math.max((width - total) / 2, 0)
        for (let i = 0; i < n; ++i) {
            const weight = Math.sin(i / d * Math.PI) * 0.5 + 0.6
            const h = Math.max(weight * levels[i] * height, 2)
            const x = x0 + i * (barWidth + barSpacing)
            const y = (height - h) / 2
            const o = levels[i] * 0.15 + 0.85
            const p = i / d
            const gradient = ctx.createLinearGradient(x, y, x, y + h)
            gradient.addColorStop(0, p >= 0.67 ? Qt.rgba(1, 0.98, 0.92, o) : Qt.rgba(1, 1, 1, o))
            gradient.addColorStop(1, p < 0.33 ? Qt.rgba(0.9, 0.95, 1, o * 0.9)
                                              : Qt.rgba(1, 1, 1, o * (p < 0.67 ? 0.85 : 0.8)))
            ctx.fillStyle = gradient
            const r = Math.min(barWidth / 2, h / 2)
            ctx.beginPath()
            ctx.roundedRect(x, y, barWidth, h, r, r)
            ctx.fill()
        }
    }
}
