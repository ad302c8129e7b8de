#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <optional>

namespace orvix {

// A closed range [lower, upper] of the overlay's settings.
struct AmbientRange {
    double lower = 0;
    double upper = 0;
    bool operator==(const AmbientRange&) const = default;
};

struct AmbientIconSettings {
    double iconSize = 24;
    int maxVisibleIcons = 10;
    AmbientRange spawnInterval{0.35, 1.1}; // seconds between passes, from emptiest to fullest
    AmbientRange lifetime{3, 6}; // seconds
    AmbientRange driftDistance{30, 90}; // points
    AmbientRange wanderDistance{8, 24}; // points
    AmbientRange opacityRange{0.15, 0.4};
    AmbientRange scaleRange{0.7, 1.2};
    bool operator==(const AmbientIconSettings&) const = default;
};

struct AmbientParticle {
    double bornAt = 0; // seconds on the emitter's clock
    double lifetime = 1;
    QPointF origin; // layer coordinates, y downwards
    QPointF drift; // displacement at the end of life
    double curveAmplitude = 0;
    double phase = 0;
    double curveFrequency = 1;
    double peakOpacity = 1;
    double startScale = 1;
    double endScale = 1;
    double baseRotation = 0; // degrees; drawn at birth, not applied
    double rotationDelta = 0;
};

struct AmbientParticleAppearance {
    QPointF position;
    double scale = 1;
    double opacity = 0;
};

// A particle's look at a moment, in closed form; none before its birth or after its lifetime (an age equal to
// the lifetime is still drawn, at opacity 0).
std::optional<AmbientParticleAppearance> renderState(
    const AmbientParticle& particle, double now, const AmbientRange& scaleRange);

// The ambient overlay's emitter: keeps up to `maxVisibleIcons` particles alive, born in bursts of a quarter of
// that, on an injected clock (seconds) and random source (uniform in [0, 1]).
class AmbientIconEmitter {
public:
    using Clock = std::function<double()>;
    using Random = std::function<double()>;

    // At most one pass per frame at 30 frames a second, whatever the spawn interval says: an interval of 0 or
    // less would otherwise run pass after pass on the main thread.
    static constexpr double minimumWait = 1.0 / 30.0;

    AmbientIconEmitter(Clock clock, Random random);

    void setSettings(const AmbientIconSettings& settings) { m_settings = settings; }
    const AmbientIconSettings& settings() const { return m_settings; }
    const QList<AmbientParticle>& particles() const { return m_particles; }
    void clear() { m_particles.clear(); }

    // One pass for an area: prunes the dead, adds a burst, and returns the seconds to wait before the next.
    double pass(const QSizeF& area);
    AmbientParticle makeParticle(const QSizeF& area);
    double now() const { return m_clock(); }

private:
    double uniform(double lower, double upper) { return lower + (upper - lower) * m_random(); }
    double uniform(const AmbientRange& range) { return uniform(range.lower, range.upper); }
    void makeMotion(int style, AmbientParticle& particle);

    Clock m_clock;
    Random m_random;
    AmbientIconSettings m_settings;
    QList<AmbientParticle> m_particles;
};

} // namespace orvix
