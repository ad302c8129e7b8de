import QtQuick
import OrvixUI

// The arched marquee with its usual arch of 40.
CurvedMarqueeText {
    curveHeight: 40
}
