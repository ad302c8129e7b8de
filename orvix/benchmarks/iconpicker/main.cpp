// The icon picker's opening, typing and scrolling, as drawn (run it in `scripts/desktop-session`): each run makes
// a fresh panel on the kit's module and times its creation and its first frame (together, the opening), then
// types a search key by key and scrolls the whole grid by wheel, every step waiting for the frame that shows it.
// `orvix_icon_picker_benchmark [runs] [warm]`: each run draws the symbols afresh, or with "warm" from the drawings
// of the runs before. Prints each run's figures, then the medians over the runs. Figures for the development notes; not
// a test.
#include "FrameBenchmark.h"
#include "symbols/SymbolIcons.h"
#include "symbols/SymbolImageProvider.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cstdio>
#include <vector>

void qml_register_types_OrvixUI();

using namespace orvix;

namespace {

const QByteArray iconPickerBenchmarkScene = R"(
import QtQuick
import OrvixUI
IconPicker { icon: "mic" }
)";

double iconPickerMedian(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    qml_register_types_OrvixUI();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const bool warm = argc > 2 && qstrcmp(argv[2], "warm") == 0;
    std::vector<double> opens, typing, scrolling;
    for (int run = 0; run < runs; ++run) {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImageProvider(SymbolImageProvider::providerName, new SymbolImageProvider);
        // Each run draws its symbols afresh, as the process's first opening does, unless asked for openings
        // after the first ("warm").
        if (!warm)
            SymbolIcons::clearCache();
        QElapsedTimer created;
        created.start();
        QQmlComponent component(&engine);
        component.setData(iconPickerBenchmarkScene, QUrl(QStringLiteral("qrc:/IconPickerBenchmark.qml")));
        test::FrameBenchmark benchmark(component);
        const double creationMs = created.nsecsElapsed() / 1e6;
        if (!benchmark.isLoaded()) {
            std::fprintf(stderr, "%s\n", qPrintable(benchmark.warnings().join('\n')));
            return 1;
        }
        const std::optional<double> firstFrame = benchmark.show(300, 400);
        const test::FrameReport typed = benchmark.run(
            [](test::FrameBenchmark& steps) { steps.type(QStringLiteral("iconPickerSearch"), QStringLiteral("doc")); });
        // Back to the whole grid, then scrolled through.
        QQuickItem* search = benchmark.find(QStringLiteral("iconPickerSearch"));
        search->setProperty("text", QString());
        benchmark.nextFrame();
        const test::FrameReport scrolled
            = benchmark.run([](test::FrameBenchmark& steps) { steps.scroll(QStringLiteral("iconPickerGrid"), 12); });
        const double openMs = creationMs + firstFrame.value_or(0);
        std::printf("run %d: open %.2f ms (creation %.2f, first frame %.2f); typing: %s; scrolling: %s\n", run + 1,
            openMs, creationMs, firstFrame.value_or(-1), qPrintable(typed.summary()), qPrintable(scrolled.summary()));
        opens.push_back(openMs);
        typing.push_back(typed.longestFrameMs.value_or(0));
        scrolling.push_back(scrolled.longestFrameMs.value_or(0));
        if (!benchmark.warnings().isEmpty())
            std::fprintf(stderr, "warnings: %s\n", qPrintable(benchmark.warnings().join('\n')));
    }
    std::printf("median over %d runs: open %.2f ms, longest keystroke frame %.2f ms, longest scroll frame %.2f ms\n",
        runs, iconPickerMedian(opens), iconPickerMedian(typing), iconPickerMedian(scrolling));
    return 0;
}
