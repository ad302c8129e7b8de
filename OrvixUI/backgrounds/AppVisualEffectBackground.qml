import QtQuick
import OrvixUI

// The application's name for the same translucent window material.
VisualEffectBackground { }
