#include "effects/AmbientIconOverlayModel.h"

#include "tiles/KitResources.h"

#include <QRandomGenerator>
#include <QTimer>

#include <cmath>

namespace orvix {

AmbientIconOverlayModel::AmbientIconOverlayModel(QObject* parent)
    : AmbientIconOverlayModel([timer = std::make_shared<QElapsedTimer>([] {
        QElapsedTimer t;
        t.start();
        return t;
    }())] { return double(timer->nsecsElapsed()) / 1e9; },
        [] { return QRandomGenerator::global()->generateDouble(); }, nullptr, parent)
{
    m_schedule = [this](double seconds, std::function<void()> work) {
        QTimer::singleShot(int(std::ceil(seconds * 1000)), Qt::PreciseTimer, this, std::move(work));
    };
}

AmbientIconOverlayModel::AmbientIconOverlayModel(
    AmbientIconEmitter::Clock clock, AmbientIconEmitter::Random random, Scheduler schedule, QObject* parent)
    : QObject(parent)
    , m_emitter(std::move(clock), std::move(random))
    , m_schedule(std::move(schedule))
{
}

AmbientIconOverlayModel::~AmbientIconOverlayModel() = default;

QColor AmbientIconOverlayModel::defaultTint() const
{
    return KitResources::accentColor();
}

void AmbientIconOverlayModel::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit activeChanged();
    if (m_shown)
        restartEmitter();
}

void AmbientIconOverlayModel::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    emit activeChanged();
    if (m_shown)
        restartEmitter();
}

void AmbientIconOverlayModel::setArea(const QSizeF& area)
{
    if (area == m_area)
        return;
    m_area = area;
    emit areaChanged();
    // Particles already born stay where they are, in the old area's coordinates.
    if (m_shown)
        restartEmitter();
}

void AmbientIconOverlayModel::changeSettings(const std::function<void(AmbientIconSettings&)>& change)
{
    AmbientIconSettings settings = m_emitter.settings();
    change(settings);
    if (settings == m_emitter.settings())
        return;
    m_emitter.setSettings(settings);
    emit settingsChanged();
}

void AmbientIconOverlayModel::setIconSize(double size)
{
    changeSettings([size](AmbientIconSettings& s) { s.iconSize = size; });
}

void AmbientIconOverlayModel::setMaxVisibleIcons(int count)
{
    changeSettings([count](AmbientIconSettings& s) { s.maxVisibleIcons = count; });
}

void AmbientIconOverlayModel::setSpawnInterval(const QPointF& r)
{
    changeSettings([r](AmbientIconSettings& s) { s.spawnInterval = range(r); });
}

void AmbientIconOverlayModel::setLifetime(const QPointF& r)
{
    changeSettings([r](AmbientIconSettings& s) { s.lifetime = range(r); });
}

void AmbientIconOverlayModel::setDriftDistance(const QPointF& r)
{
    changeSettings([r](AmbientIconSettings& s) { s.driftDistance = range(r); });
}

void AmbientIconOverlayModel::setWanderDistance(const QPointF& r)
{
    changeSettings([r](AmbientIconSettings& s) { s.wanderDistance = range(r); });
}

void AmbientIconOverlayModel::setOpacityRange(const QPointF& r)
{
    changeSettings([r](AmbientIconSettings& s) { s.opacityRange = range(r); });
}

void AmbientIconOverlayModel::setScaleRange(const QPointF& r)
{
    changeSettings([r](AmbientIconSettings& s) { s.scaleRange = range(r); });
}

void AmbientIconOverlayModel::appear()
{
    m_shown = true;
    restartEmitter();
}

void AmbientIconOverlayModel::disappear()
{
    m_shown = false;
    stopEmitter(true);
}

void AmbientIconOverlayModel::restartEmitter()
{
    if (!m_enabled) {
        stopEmitter(true);
        return;
    }
    stopEmitter(m_reduceMotion);
    if (m_reduceMotion)
        return;
    if (m_area.width() > 0 && m_area.height() > 0)
        runPass(m_area);
}

void AmbientIconOverlayModel::stopEmitter(bool clearParticles)
{
    m_pending.reset();
    if (clearParticles && !m_emitter.particles().isEmpty()) {
        m_emitter.clear();
        m_frame.clear();
        ++m_frameNumber;
        emit frameChanged();
    }
}

void AmbientIconOverlayModel::runPass(const QSizeF& area)
{
    const double wait = m_emitter.pass(area);
    renderFrame(m_emitter.now());
    auto token = std::make_shared<int>(0);
    m_pending = token;
    m_scheduledWait = wait;
    std::weak_ptr<int> weak = token;
    m_schedule(wait, [this, weak, area] {
        if (weak.expired() || weak.lock() != m_pending)
            return;
        runPass(area);
    });
}

void AmbientIconOverlayModel::advanceFrame()
{
    if (!isActive())
        return;
    const double now = m_emitter.now();
    if (m_lastFrame >= 0 && now - m_lastFrame < frameInterval * 0.95)
        return;
    renderFrame(now);
}

void AmbientIconOverlayModel::renderFrame(double now)
{
    m_lastFrame = now;
    const AmbientRange scale = m_emitter.settings().scaleRange;
    m_frame.clear();
    for (const AmbientParticle& particle : m_emitter.particles())
        m_frame.append(renderState(particle, now, scale));
    ++m_frameNumber;
    emit frameChanged();
}

QVariantMap AmbientIconOverlayModel::appearance(int index) const
{
    if (index < 0 || index >= m_frame.size() || !m_frame[index])
        return {{QStringLiteral("visible"), false}};
    const AmbientParticleAppearance& look = *m_frame[index];
    return {
        {QStringLiteral("visible"), true},
        {QStringLiteral("x"), look.position.x()},
        {QStringLiteral("y"), look.position.y()},
        {QStringLiteral("scale"), look.scale},
        {QStringLiteral("opacity"), look.opacity},
    };
}

} // namespace orvix
