/*
 * Checks that window identifiers convert to and from their raw text, matching case exactly.
 */
#include "ui/OrvixWindow.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(OrvixWindow, Identifiers)
{
    EXPECT_EQ(OrvixWindow::allCases().size(), 11);
    EXPECT_FALSE(OrvixWindow::fromRawValue(u"Main"));
    EXPECT_FALSE(OrvixWindow::fromRawValue(u"settings"));
    for (const OrvixWindow& window : OrvixWindow::allCases()) {
        EXPECT_EQ(OrvixWindow::fromRawValue(window.rawValue()), window);
        EXPECT_EQ(window.description(), window.rawValue());
    }
    // Two unknown names would both be empty and compare equal, so at least one must be recognised.
    EXPECT_NE(OrvixWindow::fromRawValue(u"promptEditor"), OrvixWindow::fromRawValue(u"promptEditorWindow"));
}
