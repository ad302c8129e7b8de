/*
 * Checks where a 340 by 220 panel lands on one 1280 by 800 screen for several recorder positions,
 * without creating a window.
 */
#include "notifications/TranscriptionPasteFallbackPanelCoordinator.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(TranscriptionPasteFallbackPlacementTest, PanelGoesBesideTheMiniRecorder)
{
    const QRectF screen(0, 0, 1280, 800);
    const QSizeF size(340, 220);
    const struct {
        const char* name;
        std::optional<QRectF> recorder;
        // In the second row the recorder's centre is 540 + 100 = 640, so x is 640 - 170 = 470, and
        // y is 100 + 40 + 12 = 152.
        QRectF expected;
    } cases[] = {
        {"no recorder: centred", std::nullopt, {470, 290, 340, 220}},
        {"room below: 12 under it", QRectF(540, 100, 200, 40), {470, 152, 340, 220}},
        {"at the bottom: 12 above it", QRectF(540, 740, 200, 40), {470, 508, 340, 220}},
        {"near the left edge: 12 inside", QRectF(0, 100, 100, 40), {12, 152, 340, 220}},
        {"near the right edge: 12 inside", QRectF(1200, 100, 80, 40), {928, 152, 340, 220}},
        {"no room either way: at the bottom", QRectF(540, 100, 200, 600), {470, 568, 340, 220}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TranscriptionPasteFallbackPanelCoordinator::panelFrame(size, c.recorder, screen), c.expected);
    }
}
