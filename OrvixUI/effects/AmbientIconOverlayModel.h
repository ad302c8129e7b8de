#pragma once

#include "effects/AmbientIconEmitter.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvix {

// The ambient overlay's state for QML: the emitter runs while enabled, motion is not reduced and the area has a
// size; the frame is recomputed at most 30 times a second from the particles' stored fields. Ranges are points
// (x the lower bound, y the upper).
class AmbientIconOverlayModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY activeChanged)
    // The desktop's "reduce motion" (animations turned off); false when the desktop does not say.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY activeChanged)
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(QSizeF area READ area WRITE setArea NOTIFY areaChanged)
    Q_PROPERTY(double iconSize READ iconSize WRITE setIconSize NOTIFY settingsChanged)
    Q_PROPERTY(int maxVisibleIcons READ maxVisibleIcons WRITE setMaxVisibleIcons NOTIFY settingsChanged)
    Q_PROPERTY(QPointF spawnInterval READ spawnInterval WRITE setSpawnInterval NOTIFY settingsChanged)
    Q_PROPERTY(QPointF lifetime READ lifetime WRITE setLifetime NOTIFY settingsChanged)
    Q_PROPERTY(QPointF driftDistance READ driftDistance WRITE setDriftDistance NOTIFY settingsChanged)
    Q_PROPERTY(QPointF wanderDistance READ wanderDistance WRITE setWanderDistance NOTIFY settingsChanged)
    Q_PROPERTY(QPointF opacityRange READ opacityRange WRITE setOpacityRange NOTIFY settingsChanged)
    Q_PROPERTY(QPointF scaleRange READ scaleRange WRITE setScaleRange NOTIFY settingsChanged)
    // The kit's "AccentColor": the tint when the caller gives none.
    Q_PROPERTY(QColor defaultTint READ defaultTint CONSTANT)
    Q_PROPERTY(int particleCount READ particleCount NOTIFY frameChanged)
    // Moves with every frame computed.
    Q_PROPERTY(int frame READ frame NOTIFY frameChanged)
public:
    using Scheduler = std::function<void(double seconds, std::function<void()> work)>;
    static constexpr double frameInterval = 1.0 / 30.0;

    explicit AmbientIconOverlayModel(QObject* parent = nullptr);
    // A clock in seconds, a uniform random source in [0, 1] and a one-shot timer; a test moves all three.
    AmbientIconOverlayModel(AmbientIconEmitter::Clock clock, AmbientIconEmitter::Random random, Scheduler schedule,
        QObject* parent = nullptr);
    ~AmbientIconOverlayModel() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);
    bool isActive() const { return m_enabled && !m_reduceMotion; }
    QSizeF area() const { return m_area; }
    void setArea(const QSizeF& area);
    double iconSize() const { return m_emitter.settings().iconSize; }
    void setIconSize(double size);
    int maxVisibleIcons() const { return m_emitter.settings().maxVisibleIcons; }
    void setMaxVisibleIcons(int count);
    QPointF spawnInterval() const { return point(m_emitter.settings().spawnInterval); }
    void setSpawnInterval(const QPointF& range);
    QPointF lifetime() const { return point(m_emitter.settings().lifetime); }
    void setLifetime(const QPointF& range);
    QPointF driftDistance() const { return point(m_emitter.settings().driftDistance); }
    void setDriftDistance(const QPointF& range);
    QPointF wanderDistance() const { return point(m_emitter.settings().wanderDistance); }
    void setWanderDistance(const QPointF& range);
    QPointF opacityRange() const { return point(m_emitter.settings().opacityRange); }
    void setOpacityRange(const QPointF& range);
    QPointF scaleRange() const { return point(m_emitter.settings().scaleRange); }
    void setScaleRange(const QPointF& range);
    QColor defaultTint() const;
    int particleCount() const { return int(m_emitter.particles().size()); }
    int frame() const { return m_frameNumber; }
    const QList<AmbientParticle>& particles() const { return m_emitter.particles(); }

    // Starts emitting afresh (the view appeared) or stops and empties (it disappeared).
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    // Called on every frame the scene draws: recomputes the appearances when a 30th of a second has passed.
    Q_INVOKABLE void advanceFrame();
    // The particle's look at the last frame: {"visible", "x", "y", "scale", "opacity"}; later ones draw above.
    Q_INVOKABLE QVariantMap appearance(int index) const;
    // The emitter's pending pass, for a test: whether one is scheduled and after how many seconds.
    bool passScheduled() const { return m_pending != nullptr; }
    double scheduledWait() const { return m_scheduledWait; }

signals:
    void activeChanged();
    void areaChanged();
    void settingsChanged();
    void frameChanged();

private:
    static QPointF point(const AmbientRange& range) { return {range.lower, range.upper}; }
    static AmbientRange range(const QPointF& point) { return {point.x(), point.y()}; }
    void changeSettings(const std::function<void(AmbientIconSettings&)>& change);
    void restartEmitter();
    void stopEmitter(bool clearParticles);
    void runPass(const QSizeF& area);
    void renderFrame(double now);

    AmbientIconEmitter m_emitter;
    Scheduler m_schedule;
    bool m_enabled = true;
    bool m_reduceMotion = false;
    bool m_shown = false;
    QSizeF m_area;
    // The pass in flight: a cancelled one finds its token gone and does nothing.
    std::shared_ptr<int> m_pending;
    double m_scheduledWait = 0;
    double m_lastFrame = -1;
    int m_frameNumber = 0;
    QList<std::optional<AmbientParticleAppearance>> m_frame;
};

} // namespace orvix
