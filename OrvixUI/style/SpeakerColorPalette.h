#pragma once

#include "ui/Color.h"

#include <QString>

#include <optional>

namespace orvix {

// The colour a speaker's chips and labels are drawn in: the same name gives the same colour in every view and
// on every launch. "Speaker 1" is blue, "Speaker 2" green and so on round the eight colours; a name without a
// speaker number gets a colour from a hash of its text that no process seed changes.
class SpeakerColorPalette {
public:
    static constexpr int colorCount = 8;

    // The palette index for a name, or none for gray (no name, or only blanks).
    static std::optional<int> paletteIndex(const std::optional<QString>& name);
    static Color color(const std::optional<QString>& name);
    // The colour at a palette index (taken modulo the palette's size).
    static Color paletteColor(int index);
};

} // namespace orvix
