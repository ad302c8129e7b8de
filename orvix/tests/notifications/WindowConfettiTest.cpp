// Where the confetti emitters stand around a window and which way they throw, and the overlay that fires all
// eight at each trigger.
#include "notifications/ConfettiWindowManager.h"
#include "notifications/WindowConfettiLayout.h"

#include "TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <numbers>

using namespace orvix;

TEST(WindowConfettiTest, EightEmittersStandOutsideTheWindowsEdges)
{
    constexpr double pi = std::numbers::pi;
    // A window of 800 × 600 whose top is 100 below the top of a 1440 × 900 screen, 100 from its left edge.
    const QList<ConfettiEmitterPlacement> emitters
        = windowConfettiEmitters(QRectF(100, 100, 800, 600), QRectF(0, 0, 1440, 900), 90);
    const QList<ConfettiEmitterPlacement> expected = {
        {{300, 10}, pi, 2 * pi},
        {{300, 790}, 0, pi},
        {{10, 250}, pi / 2, 3 * pi / 2},
        {{990, 250}, 3 * pi / 2, 5 * pi / 2},
        {{700, 10}, pi, 3 * pi / 2},
        {{700, 790}, 3 * pi / 2, 2 * pi},
        {{10, 550}, pi / 2, pi},
        {{990, 550}, 0, pi / 2},
    };
    EXPECT_EQ(emitters, expected);

    // On a second screen the overlay's own coordinates count; a window near the top puts the upper emitters above
    // the overlay, where they stay.
    const QList<ConfettiEmitterPlacement> high
        = windowConfettiEmitters(QRectF(1540, 40, 800, 600), QRectF(1440, 0, 1920, 1080), 90);
    EXPECT_EQ(high.at(0).centre, QPointF(300, -50));
    EXPECT_EQ(high.at(3).centre, QPointF(990, 190));
}

TEST(WindowConfettiTest, ASpreadBecomesTheParticlesDirectionInDegreesClockwiseWithYDown)
{
    constexpr double pi = std::numbers::pi;
    struct Case {
        const char* name;
        double opening;
        double closing;
        double angle;
        double variation;
    };
    const Case cases[] = {
        {"up, from left to right over the top", 0, pi, 270, 90},
        {"down", pi, 2 * pi, 90, 90},
        {"right, across a full turn", 3 * pi / 2, 5 * pi / 2, 0, 90},
        {"up and right", 0, pi / 2, 315, 45},
        {"a closing angle below the opening one lies a turn further", 3 * pi / 2, pi / 2, 0, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfettiParticleDirection direction = confettiParticleDirection(c.opening, c.closing);
        EXPECT_NEAR(direction.angleDegrees, c.angle, 1e-9);
        EXPECT_NEAR(direction.angleVariationDegrees, c.variation, 1e-9);
    }
    EXPECT_EQ(confettiColors().size(), 7);
}

// The application's overlay: nothing flies before the first trigger; each trigger adds one to every emitter's
// count, so two quick ones burst every emitter twice.
TEST(WindowConfettiTest, EachTriggerBurstsEveryEmitterOnce)
{
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const QQmlError& warning : list)
            warnings << warning.toString();
    });
    ConfettiWindowManager confetti({.makePanel = [&]() -> QWindow* {
                                        QQmlComponent component(
                                            &engine, QUrl("qrc:/qt/qml/Orvix/Notifications/ConfettiPanel.qml"));
                                        if (!component.isReady())
                                            warnings << component.errorString();
                                        return qobject_cast<QWindow*>(component.create());
                                    },
        .triggerDelayMs = 60'000});
    QWindow target;
    target.setGeometry(100, 100, 400, 300);
    target.show();
    confetti.showConfetti(&target);
    auto* panel = qobject_cast<QQuickWindow*>(confetti.panel());
    ASSERT_NE(panel, nullptr);
    const QVariantList emitters = panel->property("emitters").toList();
    ASSERT_EQ(emitters.size(), 8);
    const QRectF frame = QRectF(target.frameGeometry()).translated(-QPointF(target.screen()->geometry().topLeft()));
    EXPECT_DOUBLE_EQ(emitters.at(0).toMap().value("x").toDouble(), frame.left() + 0.25 * frame.width());
    EXPECT_DOUBLE_EQ(emitters.at(0).toMap().value("y").toDouble(), frame.top() - 90);
    EXPECT_EQ(panel->property("counters").toList(), QVariantList(8, 0)) << "nothing moves before a trigger";

    // The emitters, made by a Repeater, are visual children of the panel's content.
    QList<QQuickItem*> emitterItems;
    ASSERT_TRUE(test::waitUntil([&] {
        emitterItems.clear();
        for (int i = 0; i < 8; ++i) {
            for (QQuickItem* child : panel->contentItem()->childItems()) {
                if (child->objectName() == QStringLiteral("confettiEmitter%1").arg(i))
                    emitterItems << child;
            }
        }
        return emitterItems.size() == 8;
    }));
    EXPECT_EQ(emitterItems.at(7)->x(), emitters.at(7).toMap().value("x").toDouble());

    QMetaObject::invokeMethod(panel, "trigger");
    QMetaObject::invokeMethod(panel, "trigger");
    EXPECT_EQ(panel->property("counters").toList(), QVariantList(8, 2));
    for (QQuickItem* emitter : emitterItems)
        EXPECT_EQ(emitter->property("counter").toInt(), 2) << emitter->objectName().toStdString();
    confetti.tearDownConfettiPanel();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}
