import QtQuick

// The moves and fades of a floating recorder window, with the durations and curves its manager gives.
QtObject {
    id: motion
    required property var target

    function easingFor(curve) {
        switch (curve) {
        case "easeIn": return Easing.InQuad
        case "easeOut": return Easing.OutQuad
        case "easeInOut": return Easing.InOutQuad
        case "easeInOutBezier": return Easing.Bezier
        default: return Easing.Linear
        }
    }

    property ParallelAnimation frameAnimation: ParallelAnimation {
        NumberAnimation { id: moveX; target: motion.target; property: "x" }
        NumberAnimation { id: moveY; target: motion.target; property: "y" }
        NumberAnimation { id: sizeW; target: motion.target; property: "width" }
        NumberAnimation { id: sizeH; target: motion.target; property: "height" }
    }
    property NumberAnimation fade: NumberAnimation { target: motion.target; property: "opacity" }

    function animateFrame(x, y, w, h, duration, curve) {
        frameAnimation.stop()
        const values = [[moveX, x], [moveY, y], [sizeW, w], [sizeH, h]]
        for (const [animation, to] of values) {
            animation.to = to
            animation.duration = duration
            animation.easing.type = easingFor(curve)
            animation.easing.bezierCurve = [0.42, 0, 0.58, 1, 1, 1]
        }
        frameAnimation.start()
    }

    function fadeTo(alpha, duration, curve) {
        fade.stop()
        if (duration <= 0) {
            target.opacity = alpha
            return
        }
        fade.to = alpha
        fade.duration = duration
        fade.easing.type = easingFor(curve)
        fade.start()
    }
}
