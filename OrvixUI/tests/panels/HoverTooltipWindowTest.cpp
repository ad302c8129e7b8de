/*
 * Hovers items in a QML scene and checks when their tooltip windows appear, where they stand and
 * when they go, along with the accessible names and the copy button's confirmation. Delays run on
 * a fake clock given to the shared TooltipStateManager, so a test moves time forward itself and
 * only window exposure, drawing and deletion take real time. The manager outlives each test, so
 * the fixture sets its clock and clears its last dismissal time before and after.
 */
#include "panels/HoverTooltip.h"
#include "panels/TooltipStateManager.h"
#include "style/ColorScheme.h"
#include "style/Theme.h"

#include "QmlTestHarness.h"
#include "TestSupport.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHoverEvent>
#include <QImage>
#include <QQmlProperty>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Symbols are drawn by another part of the kit; here any name gives a blank image.
class TooltipBlankSymbolProvider final : public QQuickImageProvider {
public:
    // The Image type makes the engine call requestImage, so that is the one override needed.
    TooltipBlankSymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }
    QImage requestImage(const QString&, QSize* size, const QSize& requested) override
    {
        // An invalid requested size means that the caller set none, and 16 by 16 is used instead.
        // The size is reported through the pointer only when one is given.
        const QSize side = requested.isValid() ? requested : QSize(16, 16);
        if (size)
            *size = side;
        QImage image(side, QImage::Format_ARGB32);
        // A new QImage holds uninitialized pixels, so without this the symbol would show random
        // data.
        image.fill(Qt::transparent);
        return image;
    }
};

} // namespace

// The clock is declared before the harness and so is destroyed after it, which keeps it alive
// while the scene's items are torn down.
struct TooltipWindowFixture : ::testing::Test {
    FakeTooltipClock clock;
    test::QmlHarness qml;
    void SetUp() override
    {
        // The engine takes ownership of the provider, so it is not deleted here.
        qml.engine().addImageProvider(QStringLiteral("symbol"), new TooltipBlankSymbolProvider);
        TooltipStateManager::shared().setClock(&clock);
        TooltipStateManager::shared().setLastDismissalTime(std::nullopt);
    }
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the shared manager drops its pointer
        // while the clock still exists.
        TooltipStateManager::shared().setClock(nullptr);
        TooltipStateManager::shared().setLastDismissalTime(std::nullopt);
    }
    // Sends the event straight to the item, so the result does not depend on where the real
    // pointer is. Entering gives an old position outside the item, as a real entry would.
    static void hover(QQuickItem* item, bool enter)
    {
        QHoverEvent event(enter ? QEvent::HoverEnter : QEvent::HoverLeave, QPointF(2, 2), QPointF(2, 2),
            enter ? QPointF(-1, -1) : QPointF(2, 2));
        QGuiApplication::sendEvent(item, &event);
    }
    static HoverTooltipAttached* tooltipOf(QQuickItem* item)
    {
        // With false, no attached object is created. An item whose QML sets no Tooltip property
        // gives null instead of an empty tooltip, which the callers' checks catch.
        return qobject_cast<HoverTooltipAttached*>(qmlAttachedPropertiesObject<HoverTooltip>(item, false));
    }
};

using HoverTooltipWindowTest = TooltipWindowFixture;

TEST_F(HoverTooltipWindowTest, ATooltipWindowAppearsAfterItsDelayBelowItsItem)
{
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Item {
    Rectangle { objectName: "target"; x: 100; y: 100; width: 40; height: 20
        Tooltip.text: "Delete"; Tooltip.edge: Qt.BottomEdge; Tooltip.delay: 1.0 }
}
)");
    ASSERT_TRUE(root);
    QQuickItem* target = qml.find(QStringLiteral("target"));
    ASSERT_TRUE(target);
    HoverTooltipAttached* tooltip = tooltipOf(target);
    ASSERT_TRUE(tooltip);
    EXPECT_EQ(QQmlProperty::read(target, QStringLiteral("Accessible.description"), qmlContext(target)).toString(),
        QStringLiteral("Delete"));

    hover(target, true);
    clock.advance(0.5);
    EXPECT_FALSE(tooltip->tooltipWindow());
    // The two halves add up to exactly the 1.0 s delay, so the window has to be there when the
    // delay is reached and not before.
    clock.advance(0.5);
    QQuickWindow* window = tooltip->tooltipWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->flags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_TRUE(test::waitUntil([&] { return window->isExposed(); }));
    // Moves the item's rectangle from the scene to the screen. With the main window at (300, 200)
    // the item spans (400, 300) to (440, 320), so the tooltip belongs at y = 328, centred on x =
    // 420. The tolerance of 1 covers rounding to whole pixels.
    const QRectF source = target->mapRectToScene(QRectF(0, 0, 40, 20)).translated(qml.window()->position());
    EXPECT_NEAR(window->y(), source.bottom() + 8, 1.0);
    EXPECT_NEAR(window->x() + window->width() / 2.0, source.center().x(), 1.0);
    // The screenshots of a tooltip in both schemes, when asked for.
    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
            // The spy is connected before the scheme changes, so the frame drawn for the change
            // cannot be missed.
            QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
            qml.theme().setScheme(scheme);
            test::waitForSignal(drawn);
            // The tooltip fades in over 0.15 s: the picture waits for it (a picture only; nothing is asserted on
            // the time).
            QTest::qWait(400);
            EXPECT_TRUE(window->grabWindow().save(QDir(folder).filePath(
                QStringLiteral("floating-tooltip-%1.png")
                    .arg(scheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light")))));
        }
    }

    // Taken while the window exists, because the attached object forgets it as soon as the hover
    // ends, whereas the window is deleted somewhat later.
    QPointer<QQuickWindow> shown(window);
    hover(target, false);
    EXPECT_FALSE(tooltip->tooltipWindow());
    ASSERT_TRUE(test::waitUntil([&] { return !shown; }));
}

TEST_F(HoverTooltipWindowTest, MenuLabelsNameTheirSymbolWithoutATooltipAndCopyConfirmsOnce)
{
    QQuickItem* root = qml.show(R"(
import QtQuick
import OrvixUI
Row {
    property int copies: 0
    MenuIconLabel { objectName: "plain"; symbol: "ellipsis"; fontSize: 12; buttonSize: 24; outerPadding: 0; hoverCornerRadius: 6 }
    MenuIconLabel { objectName: "named"; symbol: "ellipsis"; tooltip: "Template actions"; fontSize: 14 }
    CopyIconButton { objectName: "copy"; copyTooltip: "Copy transcript"; onCopy: parent.copies++ }
}
)");
    ASSERT_TRUE(root);
    QQuickItem* plain = qml.find(QStringLiteral("plain"));
    QQuickItem* named = qml.find(QStringLiteral("named"));
    QQuickItem* copy = qml.find(QStringLiteral("copy"));
    ASSERT_TRUE(plain && named && copy);
    auto accessibleName = [](QQuickItem* item) {
        return QQmlProperty::read(item, QStringLiteral("Accessible.name"), qmlContext(item)).toString();
    };
    // Without a tooltip text the symbol's name serves as the accessible name, so the button is
    // never left unnamed.
    EXPECT_EQ(accessibleName(plain), QStringLiteral("ellipsis"));
    EXPECT_EQ(accessibleName(named), QStringLiteral("Template actions"));
    ASSERT_TRUE(tooltipOf(plain));
    EXPECT_FALSE(tooltipOf(plain)->isEnabled());
    EXPECT_TRUE(tooltipOf(named)->isEnabled());
    EXPECT_DOUBLE_EQ(tooltipOf(named)->delay(), 1.0);

    hover(plain, true);
    // Two seconds is well past the default delay of 1.0 s, so the missing window is due to the
    // missing text and not to the time.
    clock.advance(2);
    EXPECT_FALSE(tooltipOf(plain)->tooltipWindow()) << "no tooltip without a text";

    QQuickItem* square = qml.find(QStringLiteral("iconButtonSquare"), copy);
    ASSERT_TRUE(square);
    EXPECT_EQ(accessibleName(square), QStringLiteral("Copy transcript"));
    // Emits the signal directly, with no pointer event, and its handlers run before the call
    // returns.
    QMetaObject::invokeMethod(square, "clicked");
    EXPECT_EQ(root->property("copies").toInt(), 1);
    EXPECT_EQ(copy->property("symbol").toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(accessibleName(square), QStringLiteral("Copied"));
    clock.advance(1);
    QMetaObject::invokeMethod(square, "clicked");
    clock.advance(0.5);
    EXPECT_EQ(root->property("copies").toInt(), 2);
    // The second click copies again, but half a second later, 1.5 s after the first, the usual
    // symbol and name are back. Clicking repeatedly therefore does not hold the checkmark beyond
    // that.
    EXPECT_EQ(copy->property("symbol").toString(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(accessibleName(square), QStringLiteral("Copy transcript"));
}
