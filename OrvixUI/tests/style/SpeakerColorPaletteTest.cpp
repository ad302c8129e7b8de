/*
 * Checks how a speaker's name is turned into a palette index and then a colour, and how the card
 * colours derive from the system gray. The first test compares the index and the colour for the
 * same name, so the two lookups cannot drift apart. The second fixes the order of the palette, on
 * which the indexes of the first depend.
 */
#include "style/SpeakerColorPalette.h"
#include "style/KitColors.h"

#include <gtest/gtest.h>

#include <optional>

using namespace orvix;

namespace {

struct PaletteCase {
    const char* what;
    // No value means no name at all, which is told apart from an empty string here although both
    // end in gray.
    std::optional<QString> name;
    std::optional<int> index; // none: gray
};

} // namespace

// Speaker numbers go round the eight colours from "Speaker 1"; "me" and "microphone" are the first colour; any
// other name is hashed, lowercased, with the magnitude of a wrapped 64-bit djb2 (never its signed or unsigned
// remainder, which differ when the hash is negative).
TEST(SpeakerColorPaletteTest, NamesNumbersAndHashesGiveTheirColour)
{
    // A number n gives (n - 1) modulo 8. All digits are joined first, so "Speaker 1 (room 2)"
    // counts as 12 and gives 11 modulo 8 = 3. Zero and numbers beyond the signed 64-bit range fall
    // back to the hash. "mic" hashes to 193499262, which leaves 6.
    const PaletteCase cases[] = {
        {"no name", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"blanks only", QStringLiteral(" \n\t "), std::nullopt},
        {"Me", QStringLiteral("Me"), 0},
        {"me with blanks", QStringLiteral("  me \n"), 0},
        {"microphone in mixed case", QStringLiteral("MicroPhone"), 0},
        {"Mic is hashed", QStringLiteral("Mic"), 6},
        {"Speaker 1", QStringLiteral("Speaker 1"), 0},
        {"Speaker 2", QStringLiteral("Speaker 2"), 1},
        {"Speaker 8", QStringLiteral("Speaker 8"), 7},
        {"Speaker 9", QStringLiteral("Speaker 9"), 0},
        {"Speaker 10", QStringLiteral("Speaker 10"), 1},
        {"digits from anywhere", QStringLiteral("Speaker 1 (room 2)"), 3},
        {"Speaker 0 is hashed", QStringLiteral("Speaker 0"), 0},
        {"Host", QStringLiteral("Host"), 3},
        {"host", QStringLiteral("host"), 3},
        {"Caller", QStringLiteral("Caller"), 0},
        {"Guest", QStringLiteral("Guest"), 5},
        {"a negative hash", QStringLiteral("Interviewer"), 7},
        {"twenty digits do not fit", QStringLiteral("Speaker 12345678901234567890"), 6},
        {"an Arabic-Indic digit does not parse", QStringLiteral("Speaker \u0663"), 3},
        {"a fraction is numeric but no number", QStringLiteral("\u00bd Speaker"), 5},
        {"a Roman numeral, lowercased, hashed", QStringLiteral("\u2162"), 7},
        {"the largest number", QStringLiteral("Speaker 9223372036854775807"), 6},
    };
    for (const PaletteCase& c : cases) {
        EXPECT_EQ(SpeakerColorPalette::paletteIndex(c.name), c.index) << c.what;
        EXPECT_EQ(SpeakerColorPalette::color(c.name),
            c.index ? SpeakerColorPalette::paletteColor(*c.index) : Color::systemGray())
            << c.what;
    }
}

TEST(SpeakerColorPaletteTest, ThePaletteAndTheCardColours)
{
    const Color palette[] = {Color::systemBlue(), Color::systemGreen(), Color::systemOrange(), Color::systemPurple(),
        Color::systemPink(), Color::systemTeal(), Color::systemIndigo(), Color::systemRed()};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(SpeakerColorPalette::paletteColor(i), palette[i]) << i;
        EXPECT_EQ(SpeakerColorPalette::paletteColor(i + 8), palette[i]) << i;
        // Indexes wrap below zero too: -7 must give entry 1, where the plain C++ remainder would
        // stay negative.
        EXPECT_EQ(SpeakerColorPalette::paletteColor(i - 8), palette[i]) << i;
    }

    const Color gray = Color::systemGray();
    EXPECT_EQ(KitColors::sectionBackground(), gray.withOpacity(0.05));
    EXPECT_EQ(KitColors::inputBackground(), gray.withOpacity(0.05));
    EXPECT_EQ(KitColors::inputBorder(), gray.withOpacity(0.3));
    // withOpacity() multiplies the opacity already there instead of replacing it: 0.2 of the gray
    // times 0.95 is 0.19. The tolerance absorbs floating-point rounding.
    EXPECT_NEAR(KitColors::sectionBorder().withOpacity(0.95).opacity, 0.19 * gray.opacity, 1e-12);
}
