/*
 * Checks the replacement of another desktop's terms in user-visible texts, one full sentence or
 * label at a time.
 */
#include "style/LinuxWording.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(LinuxWordingTest, PlacesOfAnotherDesktopAreNamedForThisOne)
{
    // "Finder" and "the Finder" both become "the file manager", so the article is never doubled. A
    // capital at the start survives, as in "The system tray icon".
    const struct {
        const char* text;
        const char* worded;
    } cases[] = {
        {"Open System Settings to allow it.", "Open the desktop's settings to allow it."},
        {"Orvix lives in the menu bar.", "Orvix lives in the system tray."},
        {"The menu bar icon", "The system tray icon"},
        {"Models stay on this Mac.", "Models stay on this computer."},
        {"Show in Finder", "Show in the file manager"},
        {"Reveal it in the Finder", "Reveal it in the file manager"},
        // Whole words only, and other texts unchanged.
        {"Docker and Finders", "Docker and Finders"},
        {"Start Recording", "Start Recording"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxWording::forDesktop(QString::fromUtf8(c.text)), QString::fromUtf8(c.worded)) << c.text;
}
