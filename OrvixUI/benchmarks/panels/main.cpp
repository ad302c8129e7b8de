// The floating layers' and symbols' drawing costs: a presented panel's first frame, a hover tooltip's first frame
// after its (zero) delay, and a 16-pixel symbol drawn for the first time and again from the cache. Run in the
// private desktop session (`scripts/desktop-session build/OrvixUI/orvix_panels_benchmark`). Figures for the
// development notes, not a test.

#include "RunStatistics.h"
#include "TestSupport.h"
#include "panels/FloatingPanel.h"
#include "panels/FloatingPanelPresentation.h"
#include "panels/HoverTooltip.h"
#include "panels/TooltipStateManager.h"
#include "symbols/SymbolIcons.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

// Times three kinds of drawing and prints percentiles for each: symbols straight from C++, then a
// panel created from inline QML, then a tooltip driven by synthetic hover events. Every timing
// lands in a vector of milliseconds that one report function sorts and prints. The two window
// measurements share a helper that waits for a frame swap, and either can fail, which ends the
// program with exit code 1. Symbols need no window and cannot report failure, so they run first.
void qml_register_types_OrvixUI();

using namespace orvix;

namespace {

// Takes the timings by value, so sorting leaves the caller's vector in run order. At least one
// timing is required, because back() on an empty vector is undefined.
void panelsReport(const char* what, std::vector<double> ms)
{
    // Ascending order puts the slowest run last, where the worst column reads it.
    std::sort(ms.begin(), ms.end());
    const auto statistics = benchmarks::runStatistics(ms);
    std::printf("%-48s p50 %8.3f ms  p95 %8.3f ms  worst %8.3f ms  of %zu runs\n", what, statistics.p50, statistics.p95,
        ms.back(), statistics.runs);
}

// Waits, within the tests' hang guard, until the window has drawn a frame.
bool panelsFirstFrame(QQuickWindow* window, const QElapsedTimer& timer, std::vector<double>& into)
{
    bool swapped = false;
    double at = 0;
    // The direct connection reads the timer at the moment the signal is emitted, in whichever
    // thread emits it. A queued one would add the wait for this thread's event loop to the figure.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            // Only the first swap sets the time; later frames of the same window leave it alone.
            if (!swapped)
                at = double(timer.nsecsElapsed()) / 1e6;
            swapped = true;
        },
        Qt::DirectConnection);
    // On a timeout nothing is appended, so the vector holds completed runs only.
    if (!test::waitUntil([&] { return swapped; }))
        return false;
    into.push_back(at);
    return true;
}

// One presentation object serves all runs, so loading and compiling the QML stays outside the
// timings; only presenting and drawing are measured.
bool measurePanels(QQmlEngine& engine, int runs)
{
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import OrvixUI
FloatingPanelPresentation {
    contentRect: Qt.rect(100, 100, 340, 220)
    configuration: FloatingPanelSettings { positioningMode: FloatingPanelSettings.Custom; customPosition: Qt.point(100, 100) }
    content: Component { Rectangle { color: "teal"; Text { anchors.centerIn: parent; text: "Panel" } } }
}
)",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto* presentation = qobject_cast<FloatingPanelPresentation*>(root.get());
    // Null both when creation failed and when the root is of another type; the component's error
    // text is printed either way.
    if (!presentation) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return false;
    }
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        // Started before presenting, so whatever setIsPresented does to produce the panel counts
        // towards its first frame.
        timer.start();
        presentation->setIsPresented(true);
        if (!presentation->panel() || !panelsFirstFrame(presentation->panel(), timer, ms))
            return false;
        // Dismissing and handling the posted events happen after the time is taken, so the next
        // run starts from a dismissed panel without paying for this one's clean-up.
        presentation->setIsPresented(false);
        test::handlePostedEvents();
    }
    panelsReport("a presented panel's first frame", ms);
    return true;
}

bool measureTooltips(int runs)
{
    QQuickView view;
    // The view has an engine of its own, so the import path given to main's engine does not reach
    // it.
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setSource(QUrl());
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport OrvixUI\nItem { width: 200; height: 100\n"
                      "  Rectangle { objectName: 'target'; width: 40; height: 20; Tooltip.text: 'Delete';"
                      " Tooltip.delay: 0 } }",
        QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return false;
    }
    // This sets the visual parent only. The QObject parent stays unset, so the view does not own
    // the item and it is deleted by hand at the end.
    root->setParentItem(view.contentItem());
    view.resize(200, 100);
    view.show();
    if (!test::waitUntil([&] { return view.isExposed(); }))
        return false;
    auto* target = root->findChild<QQuickItem*>(QStringLiteral("target"));
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        // Each run starts with no earlier dismissal on record; otherwise the state left by the run
        // before could influence this one.
        TooltipStateManager::shared().setLastDismissalTime(std::nullopt);
        // The false asks for an existing attached object only. The QML above creates it by setting
        // the tooltip's properties, so null means the setup did not work.
        auto* tooltip = qobject_cast<HoverTooltipAttached*>(qmlAttachedPropertiesObject<HoverTooltip>(target, false));
        if (!tooltip)
            return false;
        QElapsedTimer timer;
        timer.start();
        // The event moves from (-1, -1), outside the 40 by 20 target, to (2, 2) inside it. It is
        // sent straight to the item, so the real pointer plays no part.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(2, 2), QPointF(2, 2), QPointF(-1, -1));
        QGuiApplication::sendEvent(target, &enter);
        // Two waits share one timer: first for the tooltip's window to exist, then for its frame.
        // The recorded time therefore runs from just before the hover to the swap.
        if (!test::waitUntil([&] { return tooltip->tooltipWindow() != nullptr; })
            || !panelsFirstFrame(tooltip->tooltipWindow(), timer, ms))
            return false;
        QHoverEvent leave(QEvent::HoverLeave, QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QGuiApplication::sendEvent(target, &leave);
        test::handlePostedEvents();
    }
    delete root;
    panelsReport("a tooltip's first frame after its delay", ms);
    return true;
}

// With n names this gathers 5n first drawings and 100n repeats, since each of the 5 rounds draws a
// name once after clearing the cache and then 20 times more.
void measureSymbols()
{
    const QStringList names = SymbolIcons::mappedNames(); // reads the table once, before anything is timed
    std::vector<double> first;
    std::vector<double> again;
    QElapsedTimer clock;
    for (int round = 0; round < 5; ++round) {
        // Without this, only the first round would measure uncached drawing.
        SymbolIcons::clearCache();
        for (const QString& name : names) {
            clock.start();
            SymbolIcons::image(name, QSize(16, 16), QColor(Qt::white));
            first.push_back(double(clock.nsecsElapsed()) / 1e6);
            for (int repeat = 0; repeat < 20; ++repeat) {
                clock.start();
                SymbolIcons::image(name, QSize(16, 16), QColor(Qt::white));
                again.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
        }
    }
    panelsReport("a 16 px symbol's first drawing", first);
    panelsReport("the same from the cache", again);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    // Registers the module's types before any component that imports them is loaded.
    qml_register_types_OrvixUI();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    measureSymbols();
    if (!measurePanels(engine, 20) || !measureTooltips(20))
        return 1;
    return 0;
}
