#include "effects/AmbientIconEmitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvix {

namespace {

constexpr double ambientPi = std::numbers::pi;

} // namespace

std::optional<AmbientParticleAppearance> renderState(
    const AmbientParticle& particle, double now, const AmbientRange& scaleRange)
{
    const double age = now - particle.bornAt;
    if (age < 0 || age > particle.lifetime || particle.lifetime <= 0)
        return std::nullopt;
    const double t = age / particle.lifetime;
    const double a = ambientPi * t;
    const double s = t * t * (3 - 2 * t);
    const double e = std::pow(t, 1.65);
    const double wave = std::sin(particle.curveFrequency * a + particle.phase) * particle.curveAmplitude
        * (0.85 * std::sin(a) + 0.15);
    const double length = std::hypot(particle.drift.x(), particle.drift.y());
    const QPointF normal = QPointF(-particle.drift.y(), particle.drift.x()) / std::max(0.001, length);
    AmbientParticleAppearance out;
    out.position = particle.origin + particle.drift * e + normal * wave;
    const double scale = (particle.startScale + (particle.endScale - particle.startScale) * s)
        * (1 + 0.06 * std::sin(2 * a + particle.phase));
    out.scale = std::clamp(scale, scaleRange.lower, std::max(scaleRange.lower, scaleRange.upper));
    out.opacity = std::max(0.0, std::sin(a) * particle.peakOpacity);
    return out;
}

AmbientIconEmitter::AmbientIconEmitter(Clock clock, Random random)
    : m_clock(std::move(clock))
    , m_random(std::move(random))
{
}

double AmbientIconEmitter::pass(const QSizeF& area)
{
    const double now = m_clock();
    m_particles.removeIf([now](const AmbientParticle& p) { return now - p.bornAt >= p.lifetime; });
    const int maximum = m_settings.maxVisibleIcons;
    const int missing = maximum - int(m_particles.size());
    if (missing > 0) {
        const int burst = maximum < 4 ? 1 : std::min(maximum / 4, missing);
        for (int i = 0; i < burst; ++i)
            m_particles.append(makeParticle(area));
    }
    double fill = 1;
    if (maximum > 0) {
        const double ratio = double(m_particles.size()) / maximum;
        fill = ratio <= 0 ? 0 : std::min(ratio, 1.0);
    }
    const AmbientRange& interval = m_settings.spawnInterval;
    const double wait = (interval.lower + fill * (interval.upper - interval.lower)) * uniform(0.9, 1.1);
    return std::isfinite(wait) ? std::max(minimumWait, wait) : minimumWait;
}

AmbientParticle AmbientIconEmitter::makeParticle(const QSizeF& area)
{
    const double width = area.width();
    const double height = area.height();
    const double margin
        = std::min(std::max(2.0, 0.16 * std::min(width, height)), std::max(2.0, 0.35 * m_settings.iconSize));
    AmbientParticle particle;
    particle.origin = QPointF(
        uniform(margin, std::max(margin, width - margin)), uniform(margin, std::max(margin, height - margin)));
    const double u = m_random();
    makeMotion(u < 0.34 ? 0 : u < 0.68 ? 1 : 2, particle);
    particle.bornAt = m_clock();
    particle.lifetime = uniform(m_settings.lifetime);
    particle.phase = uniform(0, 2 * ambientPi);
    particle.peakOpacity = uniform(m_settings.opacityRange);
    const double lo = m_settings.scaleRange.lower;
    const double hi = m_settings.scaleRange.upper;
    particle.startScale = uniform(lo, std::min(hi, std::max(1.0, lo)));
    particle.endScale = uniform(std::max(lo, std::min(0.9, hi)), hi);
    particle.baseRotation = uniform(-20, 20);
    particle.rotationDelta = uniform(-24, 24);
    return particle;
}

void AmbientIconEmitter::makeMotion(int style, AmbientParticle& particle)
{
    const AmbientRange& wander = m_settings.wanderDistance;
    const double length = uniform(m_settings.driftDistance);
    switch (style) {
    case 0: { // rise
        const double theta = uniform(-0.82 * ambientPi, -0.18 * ambientPi);
        const double k = uniform(0.35, 1.0);
        particle.drift = QPointF(length * std::cos(theta) * k, length * std::sin(theta));
        particle.curveAmplitude = uniform(std::max(1.0, 0.14 * wander.lower), std::max(2.0, 0.32 * wander.upper));
        particle.curveFrequency = uniform(0.65, 1.05);
        break;
    }
    case 1: { // sideways
        const double theta = m_random() < 0.5 ? uniform(0.86 * ambientPi, 1.14 * ambientPi)
                                              : uniform(-0.14 * ambientPi, 0.14 * ambientPi);
        const double stretched = length * uniform(0.75, 1.05);
        const double v = uniform(0.45, 0.85);
        particle.drift = QPointF(stretched * std::cos(theta), stretched * std::sin(theta) * v);
        particle.curveAmplitude = uniform(std::max(1.0, 0.2 * wander.lower), std::max(2.0, 0.42 * wander.upper));
        particle.curveFrequency = uniform(0.8, 1.25);
        break;
    }
    default: { // wander
        const double theta = uniform(0, 2 * ambientPi);
        const double v = uniform(0.45, 0.9);
        particle.drift = QPointF(length * v * std::cos(theta), length * v * std::sin(theta));
        particle.curveAmplitude = uniform(std::max(1.0, 0.28 * wander.lower), std::max(2.0, 0.75 * wander.upper));
        particle.curveFrequency = uniform(0.95, 1.6);
        break;
    }
    }
}

} // namespace orvix
