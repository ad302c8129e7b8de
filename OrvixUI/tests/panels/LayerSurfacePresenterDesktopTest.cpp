// A window's content drawn offscreen for a layer surface: the frames hold the content's pixels, come again only
// when the scene changes, follow the window's place and size; the surface's pointer reaches the items; and a lost
// surface gives the items back to their window. Runs in a desktop session of its own, whose X server gives OpenGL
// (the test "LayerSurfacePresenterDesktopTest.InAPrivateDesktop").
#include "panels/LayerSurfacePresenter.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// A surface that keeps what it is given.
class RecordingLayerSurface final : public LayerSurface {
public:
    QList<LayerSurfacePlacement> placements;
    QList<QImage> frames;
    int hides = 0;
    bool shown = false;

    void present(const QImage& frame, const LayerSurfacePlacement& placement) override
    {
        placements.append(placement);
        frames.append(frame);
        shown = true;
    }
    void hide() override
    {
        ++hides;
        shown = false;
    }
    bool isShown() const override { return shown; }
};

constexpr const char* layerPresenterWindowQml = R"(import QtQuick
import QtQuick.Window
Window {
    width: 120
    height: 40
    color: "transparent"
    property int clicks: 0
    property alias fill: body.color
    Rectangle {
        id: body
        objectName: "body"
        anchors.fill: parent
        radius: 20
        color: "#ff0000"
        MouseArea {
            objectName: "area"
            anchors.fill: parent
            hoverEnabled: true
            onClicked: clicks++
        }
    }
})";

bool inLayerPresenterDesktop()
{
    return test::inItsOwnDesktop("ORVIX_LAYER_PRESENTER_DESKTOP");
}

struct LayerPresenterFixture {
    test::QmlHarness qml;
    QQuickWindow* window = nullptr;
    RecordingLayerSurface* surface = nullptr;
    std::unique_ptr<LayerSurfacePresenter> presenter;

    LayerPresenterFixture()
    {
        window = qobject_cast<QQuickWindow*>(qml.load(layerPresenterWindowQml));
        if (!window)
            return;
        window->setGeometry(200, 300, 120, 40);
        auto made = std::make_unique<RecordingLayerSurface>();
        surface = made.get();
        presenter = std::make_unique<LayerSurfacePresenter>(*window, std::move(made));
    }
    QQuickItem* body() const { return window->findChild<QQuickItem*>(QStringLiteral("body")); }
};

} // namespace

TEST(LayerSurfacePresenterDesktopTest, DrawsTheContentWhenItChangesWhereTheWindowIs)
{
    if (!inLayerPresenterDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (LayerSurfacePresenterDesktopTest.InAPrivateDesktop)";
    LayerPresenterFixture f;
    ASSERT_NE(f.window, nullptr);
    ASSERT_TRUE(f.presenter->isUsable()) << "no offscreen renderer";
    EXPECT_EQ(f.body()->window(), f.presenter->stage()) << "the items were not moved to the offscreen window";
    f.presenter->show();
    ASSERT_EQ(f.surface->frames.size(), 1) << "the first frame is drawn at once";
    const QImage first = f.surface->frames.last();
    ASSERT_EQ(first.size(), QSize(120, 40));
    // The content's colour in the middle, premultiplied transparency in the rounded corner.
    EXPECT_EQ(first.pixel(60, 20), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    ASSERT_FALSE(f.surface->placements.isEmpty());
    EXPECT_EQ(f.surface->placements.last().size, QSize(120, 40));

    // Nothing changed: no frame. A change of the scene: one frame, of the new colour.
    test::handlePostedEvents(3);
    EXPECT_EQ(f.surface->frames.size(), 1);
    f.window->setProperty("fill", QColor(0, 0, 255));
    ASSERT_TRUE(waitUntil([&] { return f.surface->frames.size() == 2; }));
    EXPECT_EQ(f.surface->frames.last().pixel(60, 20), qRgba(0, 0, 255, 255));

    // A move shows the same frame at the new place; a resize draws at the new size; a fade is the content's
    // opacity.
    const LayerSurfacePlacement before = f.surface->placements.last();
    f.window->setPosition(260, 300);
    EXPECT_NE(f.surface->placements.last().margins, before.margins);
    EXPECT_EQ(f.surface->frames.last().cacheKey(), f.surface->frames.at(1).cacheKey()) << "a move drew again";
    f.window->resize(160, 40);
    ASSERT_TRUE(waitUntil([&] { return f.surface->frames.last().size() == QSize(160, 40); }));
    EXPECT_EQ(f.surface->placements.last().size, QSize(160, 40));
    f.presenter->setOpacity(0.5);
    ASSERT_TRUE(waitUntil([&] { return qAlpha(f.surface->frames.last().pixel(80, 20)) < 200; }));
    EXPECT_NEAR(qAlpha(f.surface->frames.last().pixel(80, 20)), 128, 2);

    // Hidden: no frames until shown again.
    f.presenter->hide();
    EXPECT_EQ(f.surface->hides, 1);
    const qsizetype framesWhileHidden = f.surface->frames.size();
    f.window->setProperty("fill", QColor(0, 255, 0));
    test::handlePostedEvents(3);
    EXPECT_EQ(f.surface->frames.size(), framesWhileHidden);
    f.presenter->show();
    EXPECT_EQ(qGreen(f.surface->frames.last().pixel(80, 20)), qAlpha(f.surface->frames.last().pixel(80, 20)));
}

TEST(LayerSurfacePresenterDesktopTest, ThePointerOverTheSurfaceReachesTheItemsAndALostSurfaceGivesThemBack)
{
    if (!inLayerPresenterDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (LayerSurfacePresenterDesktopTest.InAPrivateDesktop)";
    LayerPresenterFixture f;
    ASSERT_NE(f.window, nullptr);
    ASSERT_TRUE(f.presenter->isUsable()) << "no offscreen renderer";
    f.presenter->show();
    auto* area = f.window->findChild<QQuickItem*>(QStringLiteral("area"));
    ASSERT_NE(area, nullptr);

    emit f.surface->pointerEntered(QPointF(30, 20));
    EXPECT_TRUE(area->property("containsMouse").toBool()) << "the entry did not reach the hover";
    emit f.surface->pointerButton(Qt::LeftButton, true);
    emit f.surface->pointerButton(Qt::LeftButton, false);
    EXPECT_EQ(f.window->property("clicks").toInt(), 1);
    // A press that the surface's leave interrupts clicks nothing.
    emit f.surface->pointerMoved(QPointF(40, 20));
    emit f.surface->pointerButton(Qt::LeftButton, true);
    emit f.surface->pointerLeft();
    EXPECT_FALSE(area->property("containsMouse").toBool());
    EXPECT_FALSE(area->property("pressed").toBool());
    EXPECT_EQ(f.window->property("clicks").toInt(), 1);

    int lost = 0;
    QObject::connect(f.presenter.get(), &LayerSurfacePresenter::lost, [&] { ++lost; });
    emit f.surface->lost();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(f.presenter->isShown());
    EXPECT_EQ(f.body()->window(), f.window) << "the items did not go back to their window";
    // The surface goes on a later turn: it may be the one telling.
    test::handlePostedEvents();
}

TEST(LayerSurfacePresenterDesktopTest, AChangeOfTheScreensGeometryPlacesTheSurfaceAgainOnThatScreensOutput)
{
    if (!inLayerPresenterDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (LayerSurfacePresenterDesktopTest.InAPrivateDesktop)";
    LayerPresenterFixture f;
    ASSERT_NE(f.window, nullptr);
    ASSERT_TRUE(f.presenter->isUsable()) << "no offscreen renderer";
    QScreen* screen = f.window->screen();
    ASSERT_NE(screen, nullptr);
    const QRect geometry = screen->geometry();
    f.presenter->show();
    ASSERT_FALSE(f.surface->placements.isEmpty());
    // The placement names the window's screen and where it is, for the surface to go to that output.
    EXPECT_EQ(f.surface->placements.last().output, screen->name());
    EXPECT_EQ(f.surface->placements.last().outputGeometry, geometry);

    // The screen grows to the left as the display server tells it (the window stays): the surface is placed again
    // from the new geometry, the same frame shown.
    struct ScreenGeometry {
        QScreen* screen;
        static void set(QScreen* screen, const QRect& rect)
        {
            QWindowSystemInterface::handleScreenGeometryChange(screen->handle()->screen(), rect, rect);
            QWindowSystemInterface::flushWindowSystemEvents();
        }
        ~ScreenGeometry() { set(screen, screen->handle()->geometry()); }
    } restored{screen};
    const qsizetype frames = f.surface->frames.size();
    const QRect grown = geometry.adjusted(-100, 0, 0, 0);
    ScreenGeometry::set(screen, grown);
    ASSERT_EQ(screen->geometry(), grown);
    ASSERT_EQ(f.window->geometry(), QRect(200, 300, 120, 40));
    const LayerSurfacePlacement placed = f.surface->placements.last();
    EXPECT_EQ(placed.outputGeometry, grown) << "the surface was not placed again";
    EXPECT_EQ(placed, layerSurfacePlacement(QRect(200, 300, 120, 40), grown, screen->name()));
    EXPECT_EQ(f.surface->frames.size(), frames + 1);
    EXPECT_EQ(f.surface->frames.last().cacheKey(), f.surface->frames.at(frames - 1).cacheKey()) << "a move drew again";
    EXPECT_TRUE(f.presenter->isCurrent());
}

// A surface the compositor closed (its output went away) is given the content again on a later turn, which makes it
// anew: the items stay on the stage and nothing tells the owner to show the window instead. A hidden panel's closed
// surface waits for the next show.
TEST(LayerSurfacePresenterDesktopTest, AClosedSurfaceIsGivenTheContentAgainAndThePanelStaysOnTheLayer)
{
    if (!inLayerPresenterDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (LayerSurfacePresenterDesktopTest.InAPrivateDesktop)";
    LayerPresenterFixture f;
    ASSERT_NE(f.window, nullptr);
    ASSERT_TRUE(f.presenter->isUsable()) << "no offscreen renderer";
    int lost = 0;
    QObject::connect(f.presenter.get(), &LayerSurfacePresenter::lost, [&] { ++lost; });
    f.presenter->show();
    ASSERT_TRUE(waitUntil([&] { return f.presenter->isCurrent(); }));
    const qsizetype frames = f.surface->frames.size();

    // As the compositor does: the surface is gone from the output.
    f.surface->shown = false;
    emit f.surface->closed();
    ASSERT_TRUE(waitUntil([&] { return f.surface->frames.size() > frames; })) << "the surface was not given a frame";
    EXPECT_TRUE(f.surface->shown);
    EXPECT_EQ(f.surface->frames.last().size(), QSize(120, 40));
    EXPECT_EQ(f.surface->frames.last().pixel(60, 20), qRgba(255, 0, 0, 255)) << "the frame is not the content's";
    EXPECT_EQ(f.surface->placements.last(),
        layerSurfacePlacement(f.window->geometry(), f.window->screen()->geometry(), f.window->screen()->name()));
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(f.presenter->isShown());
    EXPECT_EQ(f.body()->window(), f.presenter->stage()) << "the items went back to their window";
    EXPECT_FALSE(f.window->isVisible());

    f.presenter->hide();
    const qsizetype hidden = f.surface->frames.size();
    emit f.surface->closed();
    test::handlePostedEvents();
    EXPECT_EQ(f.surface->frames.size(), hidden) << "a hidden panel was shown again";
    f.presenter->show();
    EXPECT_EQ(f.surface->frames.size(), hidden + 1);
}
