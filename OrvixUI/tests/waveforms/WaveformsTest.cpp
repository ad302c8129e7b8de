/*
 * Checks the arithmetic and state of the waveform code on plain values, with no window or
 * painting. The shared renderer functions come first: they turn raw samples into levels from 0 to
 * 1 and then into one level per bar. The static scrubber builds its prepared bars from those
 * levels, so its expected values depend on the renderer's rounding. The scrolling meter is a plain
 * function of a ring of levels, while both scrubbers keep a current time that drags change and
 * callbacks report. A scrubber is given its width through appear before its layout is checked, and
 * the exact order of callbacks is part of what is tested.
 */
#include "waveforms/ScrollingWaveform.h"
#include "waveforms/StaticWaveformScrubber.h"
#include "waveforms/WaveformBarRenderer.h"
#include "waveforms/WaveformScrubber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvix;

namespace {

using Scrubber = StaticWaveformScrubber;

// The largest value is n - 1 and sits last, so an expected level also tells which sample it came
// from.
QList<float> ramp(int n)
{
    QList<float> values;
    for (int i = 0; i < n; ++i)
        values.append(static_cast<float>(i));
    return values;
}

} // namespace

TEST(WaveformBarRendererTest, PercentileNormaliseAndResample)
{
    // With no samples the reference is 1, a divisor that does no harm.
    EXPECT_EQ(WaveformBarRenderer::percentile({}, 0.95), 1.0f);
    // 10 magnitudes: index round(9 × 0.95) = 9, the largest; 20: round(19 × 0.95) = 18.
    EXPECT_EQ(WaveformBarRenderer::percentile(ramp(10), 0.95), 9.0f);
    EXPECT_EQ(WaveformBarRenderer::percentile(ramp(20), 0.95), 18.0f);
    EXPECT_EQ(WaveformBarRenderer::percentile({-5, 1, 2}, 2.0), 5.0f) << "fractions above 1 act as 1, by magnitude";
    // A fraction below 0 acts as 0 and picks the smallest magnitude: 1 out of 1, 2, 5.
    EXPECT_EQ(WaveformBarRenderer::percentile({-5, 1, 2}, -1), 1.0f);

    EXPECT_EQ(WaveformBarRenderer::normalize({}), QList<float>());
    // All-zero input has a percentile of 0, so a floor under the reference keeps the division from
    // giving NaN.
    EXPECT_EQ(WaveformBarRenderer::normalize({0, 0, 0}), QList<float>({0, 0, 0})) << "reference 0.001";
    // The sign is dropped before dividing: the reference is 2, so -2 becomes 1 and 0.5 becomes
    // 0.25.
    EXPECT_EQ(WaveformBarRenderer::normalize({-2, 1, 0.5f, 2}), QList<float>({1, 0.5f, 0.25f, 1}));

    // Stretching takes the nearest value; reducing each bucket's largest.
    EXPECT_EQ(WaveformBarRenderer::resample({10, 11, 12}, 5), QList<float>({10, 11, 11, 12, 12}));
    // Each bucket spans 10 / 4 = 2.5 samples with its bounds rounded down: 0–1, 2–4, 5–6 and 7–9.
    // Their largest values are 1, 4, 6 and 9, and no sample is skipped or counted twice.
    EXPECT_EQ(WaveformBarRenderer::resample(ramp(10), 4), QList<float>({1, 4, 6, 9}));
    EXPECT_EQ(WaveformBarRenderer::resample(ramp(3), 3), ramp(3));
    EXPECT_TRUE(WaveformBarRenderer::resample(ramp(3), 0).isEmpty());
    EXPECT_TRUE(WaveformBarRenderer::resample({}, 4).isEmpty());
    EXPECT_EQ(WaveformBarRenderer::resample({7}, 3), QList<float>({7, 7, 7}));
}

TEST(StaticWaveformScrubberTest, TheRowFitsItsWidth)
{
    // Bars are 3 wide with at least 2 between them, so the count is (width + 2) / 5 rounded down,
    // and what is left over widens the gaps. For 100 that is 20 bars and (100 - 60) / 19 = 40 /
    // 19. Below 3 the single bar shrinks to the width. Negative, infinite and NaN widths fall back
    // to one bar of width 0, so the count never reaches 0.
    const struct {
        double width;
        double barWidth;
        int barCount;
        double spacing;
    } cases[] = {
        {0, 0, 1, 0},
        {2, 2, 1, 0},
        {7, 3, 1, 0},
        {8, 3, 2, 2},
        {100, 3, 20, 40.0 / 19},
        {-5, 0, 1, 0},
        {std::numeric_limits<double>::infinity(), 0, 1, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 1, 0},
    };
    for (const auto& c : cases) {
        const Scrubber::Layout layout = Scrubber::Layout::forWidth(c.width);
        EXPECT_EQ(layout.barWidth, c.barWidth) << c.width;
        EXPECT_EQ(layout.barCount, c.barCount) << c.width;
        EXPECT_DOUBLE_EQ(layout.spacing, c.spacing) << c.width;
    }

    // The layout still counts one bar at width 0, so the empty result has to come from the drawing
    // step and not from the bar count.
    Scrubber atZero(ramp(10), 10, Color::systemBlue(), Color::systemGray(), 40, 2);
    atZero.appear(0);
    EXPECT_TRUE(atZero.bars(40).isEmpty()) << "nothing is drawn at width 0";

    Scrubber row(ramp(20), 10, Color::systemBlue(), Color::systemGray(), 40, 2);
    row.appear(8);
    const QList<Scrubber::Bar> bars = row.bars(40);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0].x, 0);
    EXPECT_EQ(bars[1].x, 5);
    EXPECT_EQ(bars[1].x + bars[1].width, 8) << "the last bar ends at the right edge";
}

TEST(StaticWaveformScrubberTest, PlayedColouringAndSpeakerRegions)
{
    const Color played = Color::systemBlue();
    const Color unplayed = Color::systemGray();
    const Color green = Color::systemGreen();
    const Color orange = Color::systemOrange();
    // Width 100: 20 bars for the times 0, 10/19, … 10 s.
    Scrubber row(ramp(20), 10, played, unplayed, 40, 2);
    // The regions are given out of order and overlap from 4 to 6, so the result must not depend on
    // list order. The region from 1 to 1 has no length and colours nothing.
    row.setSpeakerRegions({{"b", 4, 10, orange}, {"a", 2, 6, green}, {"empty", 1, 1, Color::systemRed()}});
    row.appear(100);
    row.setCurrentTime(5);
    QList<Scrubber::Bar> bars = row.bars(40);
    ASSERT_EQ(bars.size(), 20);
    for (int i = 0; i < 20; ++i) {
        const double t = i / 19.0 * 10;
        // A bar counts as played once progress reaches its right-hand share of the row, not its
        // own time. At 5 of 10 s, bar 9 needs 10 / 20 and is played, while bar 10 needs 11 / 20
        // and is not.
        const bool isPlayed = 0.5 >= (i + 1) / 20.0;
        EXPECT_EQ(bars[i].played, isPlayed) << i;
        Color expected = isPlayed ? played : unplayed;
        // Bars 4 to 11, at about 2.11 to 5.79 s, take the green region, though bars 8 to 11 lie in
        // the orange one too. Bar 19 falls exactly on 10 s and is still orange, so a region's end
        // belongs to it.
        if (t >= 2 && t <= 6)
            expected = isPlayed ? green : green.withOpacity(0.35); // the earlier-starting region wins
        else if (t >= 4)
            expected = isPlayed ? orange : orange.withOpacity(0.35);
        EXPECT_EQ(bars[i].color, expected) << i;
        EXPECT_GE(bars[i].height, 2);
        EXPECT_DOUBLE_EQ(bars[i].y, (40 - bars[i].height) / 2);
    }
    EXPECT_EQ(bars[0].height, 2) << "a zero sample stands at the minimum height";
    // The reference for this ramp is 18, so the last sample would come to 19 / 18; it is held at 1
    // and gives 1 × (40 - 4) = 36.
    EXPECT_EQ(bars[19].height, 36) << "the loudest fills the height less 4";

    // Times outside the duration are accepted and simply play all of the bars or none.
    for (const auto& [time, playedCount] : {std::pair{11.0, 20}, {-1.0, 0}}) {
        row.setCurrentTime(time);
        bars = row.bars(40);
        EXPECT_EQ(std::count_if(bars.begin(), bars.end(), [](const Scrubber::Bar& b) { return b.played; }), playedCount)
            << time;
    }

    // With a duration of 0 neither progress nor a bar's time can be worked out, so the region and
    // the current time have no effect on the colours.
    Scrubber noDuration(ramp(20), 0, played, unplayed, 40, 0.5);
    noDuration.setSpeakerRegions({{"a", 0, 10, green}});
    noDuration.appear(100);
    noDuration.setCurrentTime(5);
    for (const Scrubber::Bar& bar : noDuration.bars(40)) {
        EXPECT_EQ(bar.color, unplayed);
        EXPECT_GE(bar.height, 1) << "a minimum below 1 counts as 1";
    }
}

TEST(StaticWaveformScrubberTest, OnlyTheTriggersRebuildAndAnUnchangedModelIsKept)
{
    Scrubber row(ramp(20), 10, Color::systemBlue(), Color::systemGray(), 40, 2);
    EXPECT_EQ(row.modelInUse(), nullptr) << "no model until first shown";
    row.appear(100);
    ASSERT_NE(row.modelInUse(), nullptr);
    const std::size_t first = row.storedModel()->signature;

    // A colour change alone and another array of the same length leave the prepared bars as they were.
    row.setSpeakerRegions({{"a", 0, 5, Color::systemGreen()}});
    // Adding a region changes its id and times, which are part of the signature, so the model is
    // rebuilt here.
    const std::size_t withRegion = row.storedModel()->signature;
    EXPECT_NE(withRegion, first);
    row.setSpeakerRegions({{"a", 0, 5, Color::systemRed()}});
    // Bar 0 is still unplayed at time 0, hence the 0.35 opacity. It stays green because the colour
    // was stored when the model was built.
    EXPECT_EQ(row.bars(40)[0].color, Color::systemGreen().withOpacity(0.35));
    QList<float> loud(20, 1.0f);
    row.setSamples(loud);
    // The stored levels still come from the ramp, since the length is the same and the values
    // themselves are not compared.
    EXPECT_EQ(row.storedModel()->renderedSamples,
        WaveformBarRenderer::resample(WaveformBarRenderer::normalize(ramp(20)), 20));

    // A new width with the same bar count rebuilds nothing; one with another count has no model until rebuilt.
    row.setWidth(101);
    EXPECT_EQ(row.storedModel()->barCount, 20);
    // Width 8 holds 2 bars where 101 held 20, so the stored model no longer fits and this call
    // must rebuild it before returning.
    row.setWidth(8);
    ASSERT_NE(row.modelInUse(), nullptr);
    EXPECT_EQ(row.modelInUse()->barCount, 2);
    EXPECT_EQ(row.storedModel()->renderedSamples, QList<float>({1, 1})) << "the new samples come in with the rebuild";

    // The same inputs give the same signature, and such a model does not replace the stored one.
    const auto a = Scrubber::RenderModel::build(ramp(20), 10, {}, 20, 100);
    const auto b = Scrubber::RenderModel::build(ramp(20), 10, {}, 20, 100);
    EXPECT_EQ(a.signature, b.signature);
    EXPECT_FALSE(b.replaces(a));
    // The width is part of the signature even when the bar count passed in is the same.
    EXPECT_TRUE(Scrubber::RenderModel::build(ramp(20), 10, {}, 20, 99).replaces(a));
    // 0.0 and -0.0 compare equal but differ in their bits, so a signature taken from the raw bits
    // would tell them apart.
    EXPECT_EQ(Scrubber::RenderModel::build(ramp(20), 0.0, {}, 20, 100).signature,
        Scrubber::RenderModel::build(ramp(20), -0.0, {}, 20, 100).signature);
}

TEST(StaticWaveformScrubberTest, DragsSeekAndReportEachEndOnce)
{
    Scrubber row(ramp(20), 10, Color::systemBlue(), Color::systemGray(), 40, 2);
    row.appear(100);
    QStringList events;
    row.callbacks.onSeek = [&](double t) { events.append(QStringLiteral("seek %1").arg(t)); };
    row.callbacks.onDraggingChanged = [&](bool d) { events.append(d ? "drag" : "release"); };
    row.callbacks.onSeekBoundaryReached
        = [&](Scrubber::SeekBoundary b) { events.append(b == Scrubber::SeekBoundary::start ? "start" : "end"); };
    QList<double> written;
    row.currentTimeWritten = [&](double t) { written.append(t); };

    // The argument is the pointer's position in the row: 50 of 100 is half of 10 s. The release
    // seeks once more before the gesture is reported as over.
    row.dragChanged(50);
    row.dragEnded(50);
    EXPECT_EQ(events, QStringList({"drag", "seek 5", "seek 5", "release"})) << "a click";
    EXPECT_EQ(written, QList<double>({5})) << "the time is written only when it changes";

    events.clear();
    // An end is reported on arrival, before its seek, and again only after the pointer has left
    // it. 120 reports the end and 150 does not; 80 leaves it, so 130 reports it again. The seeks
    // themselves are held to 0–10 and go out at every step, repeated or not.
    for (const double x : {90.0, 120.0, 150.0, 80.0, 130.0, -10.0, 0.0})
        row.dragChanged(x);
    row.dragEnded(0);
    EXPECT_EQ(events,
        QStringList({"drag", "seek 9", "end", "seek 10", "seek 10", "seek 8", "end", "seek 10", "start", "seek 0",
            "seek 0", "seek 0", "release"}));
    EXPECT_EQ(row.currentTime(), 0);

    // A new gesture reports an end again.
    events.clear();
    // The last gesture finished at this same start, so the memory of a reported end must be
    // cleared between gestures.
    row.dragChanged(0);
    row.dragEnded(0);
    EXPECT_EQ(events, QStringList({"drag", "start", "seek 0", "seek 0", "release"}));

    // Without a duration only the gesture is reported.
    Scrubber silent(ramp(20), 0, Color::systemBlue(), Color::systemGray(), 40, 2);
    silent.appear(100);
    QStringList silentEvents;
    silent.callbacks.onSeek = [&](double) { silentEvents.append("seek"); };
    silent.callbacks.onDraggingChanged = [&](bool d) { silentEvents.append(d ? "drag" : "release"); };
    silent.dragChanged(150);
    silent.dragEnded(150);
    EXPECT_EQ(silentEvents, QStringList({"drag", "release"}));
    EXPECT_EQ(silent.currentTime(), 0);
}

TEST(ScrollingWaveformTest, TheNewestLevelsStandAtTheRightEdge)
{
    // Width 2 and spacing 1 make a step of 3, which the counts and shifts below rest on.
    const ScrollingWaveform::Geometry geometry{2, 1, 1};
    QList<float> ring;
    for (int i = 0; i < 10; ++i)
        ring.append(static_cast<float>(i));
    // Room for 4 bars (width 12): the oldest is at position 3, so the newest four are 9, 0, 1, 2.
    const auto heightsOf = [&](qsizetype start) {
        QList<double> heights;
        for (const QRectF& r : ScrollingWaveform::bars(ring, start, 0, geometry, 12, 10))
            heights.append(r.height());
        return heights;
    };
    // A height is the level times the view's height of 10, with 2 as the least: 9 gives 90 and 0
    // gives 2.
    EXPECT_EQ(heightsOf(3), QList<double>({90, 2, 10, 20}));
    // The start index wraps round the ring of 10 in both directions, so -1 means 9 and 23 means 3.
    EXPECT_EQ(heightsOf(-1), heightsOf(9));
    EXPECT_EQ(heightsOf(23), heightsOf(3));

    QList<float> fifty(50, 0.5f);
    const QList<QRectF> full = ScrollingWaveform::bars(fifty, 0, 0, geometry, 100, 40);
    // 100 / 3 leaves room for 33 whole steps, 99 in all, and the spare 1 goes to the left of the
    // first bar.
    ASSERT_EQ(full.size(), 33);
    EXPECT_EQ(full.first().x(), 1);
    EXPECT_EQ(full.last().right(), 99) << "the newest bar's right edge is one spacing from the view's";
    EXPECT_EQ(full.first().y(), 10);

    // The phase is held to 0–1 and moves the bars left by that share of a step: 0.5 × 3 = 1.5, and
    // 2.0 moves no further than 3.
    for (const auto& [phase, shift] : {std::pair{0.5, 1.5}, {2.0, 3.0}, {-1.0, 0.0}})
        EXPECT_EQ(ScrollingWaveform::bars(fifty, 0, phase, geometry, 100, 40).first().x(), 1 - shift) << phase;

    EXPECT_EQ(ScrollingWaveform::bars({-1, 0, 3}, 0, 0, {2, 1, 1}, 9, 10).at(2).height(), 30)
        << "no upper bound; negative and zero levels stand 2 high";
    EXPECT_EQ(ScrollingWaveform::bars({-1, 0, 3}, 0, 0, {2, 1, 1}, 9, 10).at(0).height(), 2);
    EXPECT_TRUE(ScrollingWaveform::bars({}, 0, 0, geometry, 100, 40).isEmpty());
    // A step of 0 would leave the bar count to a division by zero.
    EXPECT_TRUE(ScrollingWaveform::bars(fifty, 0, 0, {0, 0, 1}, 100, 40).isEmpty());
    EXPECT_TRUE(ScrollingWaveform::bars(fifty, 0, 0, geometry, std::numeric_limits<double>::infinity(), 40).isEmpty());
    // A width of 2 is less than one step, so not one bar fits.
    EXPECT_TRUE(ScrollingWaveform::bars(fifty, 0, 0, geometry, 2, 40).isEmpty());
}

TEST(WaveformScrubberTest, TheWaveformScrollsUnderAFixedPlayhead)
{
    QList<float> samples(100, 0.5f);
    samples[10] = -1;
    samples[30] = 1;
    WaveformScrubber scrubber(samples, 100, Color::systemBlue());
    scrubber.setCurrentTime(50);
    scrubber.appear(300);
    // Each sample takes 5, so 100 samples are 500 long. The offset is the playhead at 150 less the
    // played half: 150 - 250 = -100.
    EXPECT_EQ(scrubber.scrollOffset(), -100);
    QList<WaveformScrubber::Bar> bars = scrubber.bars(300, 40);
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_EQ(bars.first().sample, 20) << "sample 19 ends before the left edge";
    const auto startingAt = [&](double x) {
        for (const auto& bar : bars) {
            if (bar.rect.x() == x)
                return bar.sample;
        }
        return qsizetype(-1);
    };
    EXPECT_EQ(startingAt(0), 20);
    EXPECT_EQ(startingAt(150), 50) << "the playback position's bar starts at the playhead";
    // Sample 80 starts at 80 × 5 - 100 = 300, exactly on the right edge, and is still included.
    EXPECT_EQ(bars.last().sample, 80);
    EXPECT_EQ(bars[30 - 20].rect.height(), 36) << "the loudest fills the height less 4";
    EXPECT_EQ(bars[0].rect.height(), 18);
    EXPECT_EQ(scrubber.barColor(), Color::systemBlue().withOpacity(0.6));

    scrubber.setCurrentTime(0);
    bars = scrubber.bars(300, 40);
    EXPECT_EQ(bars.first().rect.x(), 150) << "at the start the left half is empty";
    // Sample 10 is -1 and is not taken by magnitude here, unlike in normalize.
    EXPECT_EQ(bars[10].rect.height(), 4) << "a negative sample stands at the minimum height";

    // Beyond the end the waveform scrolls past its end.
    scrubber.setCurrentTime(150);
    // The time is not held to the duration: 150 of 100 gives the offset 150 - 750 = -600, and the
    // last bar ends left of the view.
    EXPECT_TRUE(scrubber.bars(300, 40).isEmpty());
    EXPECT_TRUE(WaveformScrubber({}, 10, Color::systemBlue()).bars(300, 40).isEmpty());
}

TEST(WaveformScrubberTest, DragsMoveTheWaveformWithThePointer)
{
    WaveformScrubber scrubber(QList<float>(100, 0.5f), 100, Color::systemBlue());
    scrubber.setCurrentTime(50);
    scrubber.appear(300);
    QStringList events;
    scrubber.onSeek = [&](double t) { events.append(QStringLiteral("seek %1").arg(t)); };
    scrubber.onDraggingChanged = [&](bool d) { events.append(d ? "drag" : "release"); };

    // The argument is the distance moved since the press, not a position. Moving 20 to the left
    // adds 20 / 500 of the 100 s, so 50 becomes 54.
    scrubber.dragChanged(-20);
    scrubber.dragChanged(-50);
    // The distance is counted from the 50 s at which the drag began; counting it from the last
    // step's 54 would give 64.
    EXPECT_DOUBLE_EQ(scrubber.currentTime(), 60) << "the anchor stays while dragging";
    scrubber.dragEnded();
    EXPECT_EQ(events, QStringList({"drag", "seek 54", "seek 60", "release"})) << "the end does not seek";

    events.clear();
    // This gesture starts from the 60 s the last one left, and 300 / 500 of the duration takes it
    // back to 0.
    scrubber.dragChanged(300);
    scrubber.dragEnded();
    EXPECT_EQ(events, QStringList({"drag", "seek 0", "release"}));

    // Without a duration every step writes 0; without samples nothing is sought.
    WaveformScrubber timeless(QList<float>(10, 0.5f), 0, Color::systemBlue());
    QList<double> written;
    timeless.currentTimeWritten = [&](double t) { written.append(t); };
    timeless.setCurrentTime(3);
    timeless.dragChanged(-10);
    timeless.dragChanged(-20);
    // The second 0 is written although nothing changed, unlike in the static row. Setting the time
    // to 3 from outside is not reported as a write.
    EXPECT_EQ(written, QList<double>({0, 0}));
    WaveformScrubber empty({}, 10, Color::systemBlue());
    QStringList emptyEvents;
    empty.onSeek = [&](double) { emptyEvents.append("seek"); };
    empty.onDraggingChanged = [&](bool d) { emptyEvents.append(d ? "drag" : "release"); };
    empty.dragChanged(-10);
    empty.dragEnded();
    EXPECT_EQ(emptyEvents, QStringList({"drag", "release"}));
}
