// The static scrubber's cost on a long recording: 360,000 samples (an hour at 100 a second) prepared for the 400
// bars of a 1,998-point row, and one draw of that row. Prints the best, median and 95th percentile of 200 runs of
// each. Figures for the development notes.

#include "RunStatistics.h"
#include "waveforms/StaticWaveformScrubber.h"
#include "waveforms/WaveformViews.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvix;

namespace {

// Measures two stages of a waveform row separately: reducing the samples to one value per bar,
// then painting the finished view into an image. Both use the same samples and width, and both
// hand their microsecond timings to this report. It sorts its own copy, so the best run is at the
// front, and it needs at least one timing.
void waveformReport(const char* what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto statistics = benchmarks::runStatistics(micros);
    std::printf("%-48s best %8.1f µs  p50 %8.1f µs  p95 %8.1f µs  of %zu runs\n", what, micros.front(), statistics.p50,
        statistics.p95, statistics.runs);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QList<float> samples;
    samples.reserve(360000);
    // The fixed seed gives the same samples on every execution, which keeps figures comparable.
    QRandomGenerator random(7);
    // Maps [0, 1) onto [-1, 1): 0.25 becomes -0.5.
    for (int i = 0; i < 360000; ++i)
        samples.append(static_cast<float>(random.generateDouble() * 2 - 1));
    const double width = 1998;
    const int bars = StaticWaveformScrubber::Layout::forWidth(width).barCount;
    std::printf("%d bars\n", bars);

    std::vector<double> rebuilds;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto model = StaticWaveformScrubber::RenderModel::build(samples, 3600, {}, bars, width);
        rebuilds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000);
        // Checked after the time is taken; a model without exactly one sample per bar ends the
        // program with 1.
        if (model.renderedSamples.size() != bars)
            return 1;
    }
    waveformReport("prepare 360,000 samples for the bars", rebuilds);

    StaticWaveformScrubberView view;
    view.setSize(QSizeF(width, 40));
    view.setWaveformSamples(samples);
    view.setDuration(3600);
    view.setCurrentTime(1800);
    // The QML engine makes these two calls for items it creates. This view is built in C++, so
    // they are made by hand, with the properties already set before completion.
    static_cast<QQmlParserStatus&>(view).classBegin();
    static_cast<QQmlParserStatus&>(view).componentComplete();
    QImage image(static_cast<int>(width), 40, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> draws;
    for (int run = 0; run < 200; ++run) {
        // Clearing the image and opening the painter come before the timer starts, so only paint()
        // is measured.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QElapsedTimer timer;
        timer.start();
        view.paint(&painter);
        draws.push_back(static_cast<double>(timer.nsecsElapsed()) / 1000);
    }
    waveformReport("draw the row (raster painter)", draws);
    return 0;
}
