/*
 * Answers QML's palette lookup through SpeakerColorPalette, turning a missing result into -1.
 */
#include "transcript/SpeakerColorPaletteQml.h"

#include "style/SpeakerColorPalette.h"

namespace orvix {

int SpeakerColorPaletteQml::paletteIndex(const QString& speakerName) const
{
    return SpeakerColorPalette::paletteIndex(speakerName).value_or(-1);
}

} // namespace orvix
