/*
 * Drives the floating icon particles from a clock and a random source the tests own, so births,
 * deaths and waits repeat from run to run. An emitter's pass drops expired particles, adds a burst
 * up to the maximum and returns the seconds until the next pass. The overlay model keeps such
 * passes going through a timer callback, and stops them while it is disabled, motion is reduced or
 * its area is empty. Some tests call the emitter directly and move the clock by the wait it
 * returns; others go through the fixture's model and its hand-fired timers.
 */
#include "effects/AmbientIconEmitter.h"
#include "effects/AmbientIconOverlayModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

using namespace orvix;

namespace {

// A seeded random source, a clock the test sets, and the overlay's timer fired by hand.
struct AmbientFixture {
    double now = 100;
    std::mt19937 engine{7};
    // Keyed by due time, so the first entry is the next one due; a multimap keeps two passes that
    // fall due at the same moment.
    std::multimap<double, std::function<void()>> timers;
    // Declared last because its callbacks use the clock, engine and timers above, which must exist
    // before it and outlive it.
    AmbientIconOverlayModel model{[this] { return now; },
        [this] { return std::uniform_real_distribution<double>(0, 1)(engine); },
        [this](double seconds, std::function<void()> work) { timers.emplace(now + seconds, std::move(work)); }};

    AmbientFixture()
    {
        model.setArea({200, 120});
        model.setMaxVisibleIcons(10);
        model.setSpawnInterval({0.5, 1.0});
        model.setLifetime({2, 3});
    }
    // Runs the next due pass, moving the clock to it.
    void nextPass()
    {
        ASSERT_FALSE(timers.empty());
        auto it = timers.begin();
        // A timer may already be overdue when the test has moved the clock past it; the clock must
        // not run backwards.
        now = std::max(now, it->first);
        // Taken out of the map before it runs, since the work may schedule the next pass into the
        // same map. What is left afterwards is only what still waits.
        auto work = std::move(it->second);
        timers.erase(it);
        work();
    }
};

// A particle that lives from 10 to 12 and drifts straight up. The drift is the way covered in the
// whole life, not per second: y goes from 40 to 10, not to -20.
AmbientParticle ambientSample()
{
    AmbientParticle p;
    p.bornAt = 10;
    p.lifetime = 2;
    p.origin = {50, 40};
    p.drift = {0, -30};
    p.curveAmplitude = 6;
    p.phase = 0.7;
    p.curveFrequency = 1.2;
    p.peakOpacity = 0.4;
    p.startScale = 0.8;
    p.endScale = 1.1;
    return p;
}

} // namespace

TEST(AmbientIconEmitterTest, RenderStateAtTheEdgesOfLife)
{
    const AmbientParticle p = ambientSample();
    const AmbientRange scale{0.7, 1.2};
    // Both ends of life still count as alive: 10 and 12 give a look, a thousandth outside them
    // gives none.
    EXPECT_FALSE(renderState(p, 9.999, scale));
    EXPECT_FALSE(renderState(p, 12.001, scale));
    const auto birth = renderState(p, 10, scale);
    const auto death = renderState(p, 12, scale);
    ASSERT_TRUE(birth && death);
    EXPECT_NEAR(birth->opacity, 0, 1e-12);
    EXPECT_NEAR(death->opacity, 0, 1e-12);
    EXPECT_NEAR(renderState(p, 11, scale)->opacity, 0.4, 1e-12);
    // Born at the origin moved along the normal by 0.15 · amplitude · sin(phase); the normal of an upward drift
    // points right.
    EXPECT_NEAR(birth->position.x(), 50 + 0.15 * 6 * std::sin(0.7), 1e-9);
    EXPECT_NEAR(birth->position.y(), 40, 1e-9);
    EXPECT_NEAR(death->position.y(), 10, 1e-9);

    // No drift: the particle stays in place and only pulses.
    AmbientParticle still = p;
    // Without a drift there is no normal to sway along, so the position must equal the origin
    // exactly, although the amplitude is still 6.
    still.drift = {};
    for (double t = 10; t <= 12; t += 0.25) {
        const auto look = renderState(still, t, scale);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->position, still.origin);
    }
    // The shown scale never leaves the range, whatever the pulse.
    AmbientParticle wide = p;
    // Start and end lie beyond both bounds of 0.7 to 1.2, so an unclamped scale would show.
    wide.startScale = 0.1;
    wide.endScale = 3;
    for (double t = 10; t <= 12; t += 0.01) {
        const double s = renderState(wide, t, scale)->scale;
        EXPECT_GE(s, 0.7);
        EXPECT_LE(s, 1.2);
    }
}

TEST(AmbientIconEmitterTest, BurstsByMaximum)
{
    struct Case {
        int maximum;
        QList<int> countsAfterPasses;
    };
    // The burst depends on the maximum: two at a time for 10, one for 3. A full layer gains
    // nothing, and a maximum of zero or less stays empty.
    const Case cases[] = {
        {10, {2, 4, 6, 8, 10, 10}},
        {3, {1, 2, 3, 3}},
        {0, {0, 0}},
        {-2, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        double now = 0;
        std::mt19937 engine(3);
        AmbientIconEmitter emitter(
            [&] { return now; }, [&] { return std::uniform_real_distribution<double>(0, 1)(engine); });
        AmbientIconSettings settings;
        settings.maxVisibleIcons = c.maximum;
        // Lives of 50 seconds or more against intervals of about one: the counts show births
        // alone.
        settings.lifetime = {50, 60};
        settings.spawnInterval = {0.5, 1.0};
        emitter.setSettings(settings);
        for (int expected : c.countsAfterPasses) {
            const double wait = emitter.pass({100, 100});
            EXPECT_EQ(emitter.particles().size(), expected);
            if (c.maximum <= 0) {
                // An empty layer that never fills waits the upper bound, jittered.
                EXPECT_GE(wait, 0.9 - 1e-9);
                EXPECT_LE(wait, 1.1 + 1e-9);
            }
            now += wait;
        }
    }
}

TEST(AmbientIconEmitterTest, PrunesTheDeadAndNeverWaitsLessThanAFrame)
{
    double now = 0;
    std::mt19937 engine(5);
    AmbientIconEmitter emitter(
        [&] { return now; }, [&] { return std::uniform_real_distribution<double>(0, 1)(engine); });
    AmbientIconSettings settings;
    settings.maxVisibleIcons = 4;
    settings.lifetime = {1, 1};
    settings.spawnInterval = {0, 0};
    emitter.setSettings(settings);
    EXPECT_DOUBLE_EQ(emitter.pass({100, 100}), AmbientIconEmitter::minimumWait);
    // A maximum of 4 gives one birth a pass, so the particles are born at 0, 0.5 and 1.0. The
    // third pass removes the first and adds one, which leaves two.
    now = 0.5;
    emitter.pass({100, 100});
    EXPECT_EQ(emitter.particles().size(), 2);
    now = 1.0; // the first is exactly at its lifetime: gone
    emitter.pass({100, 100});
    ASSERT_EQ(emitter.particles().size(), 2);
    EXPECT_DOUBLE_EQ(emitter.particles().first().bornAt, 0.5);

    // A negative interval ends at the same floor as a zero one.
    settings.spawnInterval = {-3, -1};
    emitter.setSettings(settings);
    EXPECT_DOUBLE_EQ(emitter.pass({100, 100}), AmbientIconEmitter::minimumWait);
}

TEST(AmbientIconEmitterTest, ParticlesAreBornInsideTheMarginsWithScalesInRange)
{
    double now = 0;
    std::mt19937 engine(11);
    AmbientIconEmitter emitter(
        [&] { return now; }, [&] { return std::uniform_real_distribution<double>(0, 1)(engine); });
    AmbientIconSettings settings;
    settings.iconSize = 20;
    settings.scaleRange = {0.7, 1.2};
    emitter.setSettings(settings);
    const double margin = 7; // min(max(2, 0.16 · 100), max(2, 0.35 · 20))
    for (int i = 0; i < 500; ++i) {
        const AmbientParticle p = emitter.makeParticle({300, 100});
        EXPECT_GE(p.origin.x(), margin);
        EXPECT_LE(p.origin.x(), 300 - margin);
        EXPECT_GE(p.origin.y(), margin);
        EXPECT_LE(p.origin.y(), 100 - margin);
        // Start and end scales come from overlapping parts of the range: 0.7 to 1.0 and 0.9 to
        // 1.2.
        EXPECT_GE(p.startScale, 0.7);
        EXPECT_LE(p.startScale, 1.0);
        EXPECT_GE(p.endScale, 0.9);
        EXPECT_LE(p.endScale, 1.2);
        EXPECT_GE(p.phase, 0);
        EXPECT_LE(p.phase, 2 * std::numbers::pi);
        const double length = std::hypot(p.drift.x(), p.drift.y());
        EXPECT_LE(length, 90 * 1.05 + 1e-9);
    }
}

TEST(AmbientIconEmitterTest, OverlayStartsStopsAndEmpties)
{
    AmbientFixture f;
    f.model.appear();
    EXPECT_EQ(f.model.particleCount(), 2); // the first pass runs at once
    ASSERT_TRUE(f.model.passScheduled());
    f.nextPass();
    EXPECT_EQ(f.model.particleCount(), 4);

    f.model.setEnabled(false);
    EXPECT_EQ(f.model.particleCount(), 0);
    EXPECT_FALSE(f.model.passScheduled());
    // The fixture cannot take back a timer, so the cancelled pass is still in the map. When fired
    // it must neither add particles nor schedule a successor, hence exactly one timer fewer.
    const size_t stale = f.timers.size();
    f.nextPass(); // the cancelled pass finds nothing to do
    EXPECT_EQ(f.model.particleCount(), 0);
    EXPECT_EQ(f.timers.size(), stale - 1);

    f.model.setEnabled(true);
    EXPECT_EQ(f.model.particleCount(), 2);
    f.model.setReduceMotion(true);
    EXPECT_EQ(f.model.particleCount(), 0);
    EXPECT_FALSE(f.model.passScheduled());
    f.model.setReduceMotion(false);
    EXPECT_EQ(f.model.particleCount(), 2);

    // A new size keeps the particles born so far and starts a pass for the new area.
    f.model.setArea({400, 300});
    EXPECT_EQ(f.model.particleCount(), 4);
    // An area without width stops the passes but does not clear the layer; disabling, reduced
    // motion and disappearing do.
    f.model.setArea({0, 300});
    EXPECT_EQ(f.model.particleCount(), 4);
    EXPECT_FALSE(f.model.passScheduled());

    f.model.disappear();
    EXPECT_EQ(f.model.particleCount(), 0);
}

TEST(AmbientIconEmitterTest, FramesAtMostThirtyASecond)
{
    AmbientFixture f;
    f.model.appear();
    const QVariantMap first = f.model.appearance(0);
    ASSERT_TRUE(first.value(QStringLiteral("visible")).toBool());
    EXPECT_NEAR(first.value(QStringLiteral("opacity")).toDouble(), 0, 1e-12);
    // A frame lasts 1/30 s, about 0.033. After 0.01 s the look is unchanged; after 0.04 s in all
    // it is renewed, and the opacity has left zero.
    f.now += 0.01;
    f.model.advanceFrame(); // too soon: the frame stays
    EXPECT_EQ(f.model.appearance(0), first);
    f.now += 0.03;
    f.model.advanceFrame();
    EXPECT_GT(f.model.appearance(0).value(QStringLiteral("opacity")).toDouble(), 0);
    // An index past the last particle gives an invisible look.
    EXPECT_FALSE(f.model.appearance(99).value(QStringLiteral("visible")).toBool());
}
