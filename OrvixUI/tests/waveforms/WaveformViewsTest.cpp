#include "waveforms/WaveformViews.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// A window of the given size whose content is the view, shown and exposed so that pointer events reach it.
template <class View>
struct ShownWaveform {
    QQuickWindow window;
    View* view = nullptr;

    ShownWaveform(int width, int height, const std::function<void(View&)>& configure)
    {
        window.resize(width + 100, height); // room to drag past the right end
        view = new View(window.contentItem());
        view->setSize(QSizeF(width, height));
        configure(*view);
        // As the QML engine finishes making an item.
        static_cast<QQmlParserStatus*>(view)->classBegin();
        static_cast<QQmlParserStatus*>(view)->componentComplete();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QImage painted() const
    {
        QImage image(qRound(view->width()), qRound(view->height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view->paint(&painter);
        return image;
    }
};

// Whether a column of the image holds the colour (its centre row, where every bar passes).
bool columnHas(const QImage& image, int x, QColor color)
{
    return image.pixelColor(x, image.height() / 2).rgb() == color.rgb()
        && image.pixelColor(x, image.height() / 2).alpha() > 200;
}

} // namespace

TEST(WaveformViewsTest, TheStaticScrubberPaintsPlayedAndUnplayedBarsAndAClickSeeksThere)
{
    // Width 98: 20 bars, 3 wide, 2 apart... of width 100 minus the last gap.
    ShownWaveform<StaticWaveformScrubberView> shown(98, 40, [](StaticWaveformScrubberView& view) {
        QList<float> samples;
        for (int i = 0; i < 200; ++i)
            samples.append(1.0F);
        view.setWaveformSamples(samples);
        view.setDuration(10);
        view.setCurrentTime(5);
        view.setPlayedColor(Qt::red);
        view.setUnplayedColor(Qt::blue);
    });
    StaticWaveformScrubberView& view = *shown.view;
    ASSERT_TRUE(view.scrubber().modelInUse());
    EXPECT_EQ(view.scrubber().modelInUse()->barCount, 20);
    const QImage image = shown.painted();
    EXPECT_TRUE(columnHas(image, 1, Qt::red)); // the first bar: played
    EXPECT_TRUE(columnHas(image, 96, Qt::blue)); // the last: not
    EXPECT_FALSE(columnHas(image, 4, Qt::red)); // a gap

    QList<QString> events;
    QObject::connect(&view, &StaticWaveformScrubberView::draggingChanged,
        [&](bool dragging) { events << (dragging ? QStringLiteral("start") : QStringLiteral("end")); });
    QObject::connect(&view, &StaticWaveformScrubberView::seek,
        [&](double seconds) { events << QStringLiteral("seek %1").arg(seconds, 0, 'f', 2); });
    QTest::mouseClick(&shown.window, Qt::LeftButton, {}, QPoint(49, 20));
    EXPECT_EQ(events, (QList<QString>{"start", "seek 5.00", "seek 5.00", "end"}));
    EXPECT_DOUBLE_EQ(view.currentTime(), 5.0);

    // A drag past the right end seeks to the end and says so once; the colours follow the new position.
    QSignalSpy boundaries(&view, &StaticWaveformScrubberView::seekBoundaryReached);
    QTest::mousePress(&shown.window, Qt::LeftButton, {}, QPoint(10, 20));
    QTest::mouseMove(&shown.window, QPoint(150, 20));
    QTest::mouseMove(&shown.window, QPoint(160, 20));
    QTest::mouseRelease(&shown.window, Qt::LeftButton, {}, QPoint(160, 20));
    EXPECT_DOUBLE_EQ(view.currentTime(), 10.0);
    ASSERT_EQ(boundaries.size(), 1);
    EXPECT_EQ(boundaries[0][0].value<StaticWaveformScrubberView::SeekBoundary>(),
        StaticWaveformScrubberView::SeekBoundary::End);
    EXPECT_FALSE(view.isDragging());
    EXPECT_TRUE(columnHas(shown.painted(), 96, Qt::red));
}

TEST(WaveformViewsTest, TheStaticScrubberRebuildsForANewBarCountAndKeepsItsColoursAcrossNewOnes)
{
    ShownWaveform<StaticWaveformScrubberView> shown(98, 40, [](StaticWaveformScrubberView& view) {
        view.setWaveformSamples({0.2F, 1.0F, 0.5F});
        view.setDuration(3);
        view.setSpeakerRegions(
            {QVariantMap{{"id", "a"}, {"startTime", 0.0}, {"endTime", 3.0}, {"color", QColor(Qt::green)}}});
    });
    StaticWaveformScrubberView& view = *shown.view;
    EXPECT_EQ(view.scrubber().modelInUse()->barCount, 20);
    // Not played: the speaker's colour at 0.35.
    const QColor atLeft = shown.painted().pixelColor(1, 20);
    EXPECT_EQ(atLeft.green(), 255);
    EXPECT_NEAR(atLeft.alphaF(), 0.35, 0.02);

    view.setWidth(48); // 10 bars
    ASSERT_TRUE(view.scrubber().modelInUse());
    EXPECT_EQ(view.scrubber().modelInUse()->barCount, 10);
    // A new played colour makes a new row, which prepares its bars again at once.
    view.setPlayedColor(Qt::magenta);
    ASSERT_TRUE(view.scrubber().modelInUse());
    EXPECT_EQ(view.scrubber().modelInUse()->barCount, 10);
}

TEST(WaveformViewsTest, TheFixedPlayheadScrubberDrawsTheLineAndADragMovesThePosition)
{
    ShownWaveform<WaveformScrubberView> shown(300, 40, [](WaveformScrubberView& view) {
        QList<float> samples(100, 1.0F);
        view.setWaveformSamples(samples);
        view.setDuration(100);
        view.setCurrentTime(50);
        view.setPrimaryColor(Qt::black);
        view.setPlayheadColor(Qt::blue);
    });
    WaveformScrubberView& view = *shown.view;
    const QImage image = shown.painted();
    EXPECT_TRUE(columnHas(image, 149, Qt::blue)); // the playhead
    EXPECT_EQ(image.pixelColor(1, 20).alpha(), 153); // sample 20's bar at x = 0, at opacity 0.6

    QSignalSpy seeks(&view, &WaveformScrubberView::seek);
    QSignalSpy dragging(&view, &WaveformScrubberView::draggingChanged);
    QTest::mousePress(&shown.window, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseMove(&shown.window, QPoint(150, 20));
    QTest::mouseRelease(&shown.window, Qt::LeftButton, {}, QPoint(150, 20));
    ASSERT_FALSE(seeks.isEmpty());
    EXPECT_DOUBLE_EQ(seeks.last()[0].toDouble(), 60.0); // 50 to the left: 0.6 of the duration
    EXPECT_DOUBLE_EQ(view.currentTime(), 60.0);
    ASSERT_EQ(dragging.size(), 2);
    EXPECT_TRUE(dragging[0][0].toBool());
    EXPECT_FALSE(dragging[1][0].toBool());
}

TEST(WaveformViewsTest, TheScrollingMeterPaintsTheNewestLevelsFromTheRingsOldest)
{
    // Room for 4 bars (step 3 in 12): levels at positions 9, 0, 1 and 2 of a ring starting at 3.
    ShownWaveform<ScrollingWaveformView> shown(12, 20, [](ScrollingWaveformView& view) {
        QList<float> levels(10, 0.0F);
        levels[9] = 1.0F; // the oldest shown: the first bar, full height
        view.setSamples(levels);
        view.setRingStartIndex(3);
        view.setBarWidth(2);
        view.setBarSpacing(1);
        view.setCornerRadius(0);
        view.setColor(Qt::black);
    });
    const QImage image = shown.painted();
    EXPECT_GT(image.pixelColor(0, 2).alpha(), 200); // full height at the first bar
    EXPECT_EQ(image.pixelColor(3, 2).alpha(), 0); // the next: 2 high, in the middle only
    EXPECT_GT(image.pixelColor(3, 10).alpha(), 200);
}
