import QtQuick
import OrvixUI

// The translucent window material under the name the floating panels use.
VisualEffectBackground { }
