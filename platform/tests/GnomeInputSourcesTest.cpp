// Which group of GNOME Shell's keymap is active, read from its input sources as the shell builds the keymap.
#include "GnomeInputSources.h"

#include <gtest/gtest.h>

using namespace orvix;
using GnomeSource = GnomeInputSources::Source;

TEST(GnomeInputSourcesTest, TheSourceChosenLastNamesItsGroupWithinItsKeymapOfFour)
{
    const GnomeSource us{"xkb", "us"}, ru{"xkb", "ru"}, de{"xkb", "de"}, gr{"xkb", "gr"}, pl{"xkb", "pl"};
    const GnomeSource anthy{"ibus", "anthy"};
    const struct {
        const char* name;
        QList<GnomeSource> sources;
        QList<GnomeSource> mostRecent;
        std::optional<quint32> group;
    } cases[] = {
        {"the second source chosen last", {us, ru}, {ru, us}, 1},
        {"nothing chosen yet: the first", {us, ru}, {}, 0},
        // A source removed since is passed over for the next one chosen.
        {"a removed source passed over", {us, ru}, {de, ru}, 1},
        {"the fifth source begins a second keymap", {us, ru, de, gr, pl}, {pl}, 0},
        {"an input method among the sources", {us, anthy}, {us}, std::nullopt},
        {"no sources", {}, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GnomeInputSources::activeGroupOf(c.sources, c.mostRecent), c.group) << c.name;
}
