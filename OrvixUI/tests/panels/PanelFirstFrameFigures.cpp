/*
 * Measures how long a presented floating panel and a hovered tooltip take until their first frame
 * is swapped, and prints the median and worst of twenty runs for both. Both loops take the same
 * path: start a timer, trigger the window, wait for its frameSwapped signal to set a flag, store
 * the elapsed milliseconds, then hide the window again before the next run. No limit is set on the
 * times, so a slow run still passes unless a wait gives up.
 */
#include "panels/FloatingPanel.h"
#include "panels/FloatingPanelPresentation.h"
#include "panels/HoverTooltip.h"
#include "panels/TooltipStateManager.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// Taken by value, so the sort leaves the caller's samples in run order.
double panelFiguresMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Needs at least one value. For an even count this is the upper of the two middle values, not
    // their mean: with 20 samples, index 10.
    return values[values.size() / 2];
}

} // namespace

// Figures for the development notes, not a test of speed: run by hand in the private desktop session with
// --gtest_also_run_disabled_tests --gtest_filter='*PanelFirstFrameFigures*'.
TEST(PanelFirstFrameFigures, DISABLED_PresentedPanelsAndTooltipsDrawTheirFirstFrame)
{
    test::QmlHarness qml;
    QObject* root = qml.load(R"(
import QtQuick
import OrvixUI
FloatingPanelPresentation {
    contentRect: Qt.rect(100, 100, 340, 220)
    configuration: FloatingPanelSettings { positioningMode: FloatingPanelSettings.Custom; customPosition: Qt.point(100, 100) }
    content: Component { Rectangle { color: "teal"; Text { anchors.centerIn: parent; text: "Panel" } } }
}
)");
    auto* presentation = qobject_cast<FloatingPanelPresentation*>(root);
    ASSERT_TRUE(presentation);
    std::vector<double> panelMs;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        presentation->setIsPresented(true);
        bool swapped = false;
        // A direct connection runs the lambda in the thread that emits the signal, which may be
        // the render thread. A queued one would first wait for this thread's event loop and add
        // that to the figure.
        QObject::connect(
            presentation->panel(), &QQuickWindow::frameSwapped, presentation->panel(), [&] { swapped = true; },
            Qt::DirectConnection);
        ASSERT_TRUE(test::waitUntil([&] { return swapped; }));
        panelMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        presentation->setIsPresented(false);
        // Whatever the hiding posted is delivered here, outside the timed stretch, and so is not
        // charged to the next run.
        test::handlePostedEvents();
    }

    QQuickItem* item = qml.show(R"(
import QtQuick
import OrvixUI
Item { Rectangle { objectName: "target"; width: 40; height: 20; Tooltip.text: "Delete"; Tooltip.delay: 0 } }
)");
    ASSERT_TRUE(item);
    QQuickItem* target = qml.find(QStringLiteral("target"));
    std::vector<double> tooltipMs;
    for (int run = 0; run < 20; ++run) {
        // The previous run's leave may have recorded a dismissal; without this reset a run could
        // start inside the warm window and measure another path.
        TooltipStateManager::shared().setLastDismissalTime(std::nullopt);
        // False means do not create: the attached object must already exist from the Tooltip
        // properties set in the QML.
        auto* tooltip = qobject_cast<HoverTooltipAttached*>(qmlAttachedPropertiesObject<HoverTooltip>(target, false));
        ASSERT_TRUE(tooltip);
        // From the end of its (zero) delay: the hover starts it on the next turn.
        QElapsedTimer timer;
        timer.start();
        QHoverEvent enter(QEvent::HoverEnter, QPointF(2, 2), QPointF(2, 2), QPointF(-1, -1));
        QGuiApplication::sendEvent(target, &enter);
        // The window has to exist before its signal can be connected. The timer is already
        // running, so creating the window is part of the figure.
        ASSERT_TRUE(test::waitUntil([&] { return tooltip->tooltipWindow() != nullptr; }));
        bool swapped = false;
        QObject::connect(
            tooltip->tooltipWindow(), &QQuickWindow::frameSwapped, tooltip->tooltipWindow(), [&] { swapped = true; },
            Qt::DirectConnection);
        ASSERT_TRUE(test::waitUntil([&] { return swapped; }));
        tooltipMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        QHoverEvent leave(QEvent::HoverLeave, QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QGuiApplication::sendEvent(target, &leave);
        test::handlePostedEvents();
    }
    std::printf("panel first frame: median %.1f ms, worst %.1f ms (20 runs)\n", panelFiguresMedian(panelMs),
        *std::max_element(panelMs.begin(), panelMs.end()));
    std::printf("tooltip first frame after its delay: median %.1f ms, worst %.1f ms (20 runs)\n",
        panelFiguresMedian(tooltipMs), *std::max_element(tooltipMs.begin(), tooltipMs.end()));
}
