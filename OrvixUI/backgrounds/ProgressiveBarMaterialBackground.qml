import QtQuick
import OrvixUI

// The backdrop of a bar at a panel's top or bottom edge (`edge`), strongest at that edge and fading out toward
// the content; placed behind the bar's content, it fills the frame it is given and lets clicks through.
ProgressiveBarMaterialPainter {
    edge: ProgressiveBarMaterialEdge.Top
    dark: Theme.dark
}
