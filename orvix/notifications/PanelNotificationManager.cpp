/*
 * Shows, stacks, times and removes notification panels. The manager turns a notification into a
 * panel model, has the configuration work out its origin, hands it to the presenter and then
 * starts it. The model moves from created through slidingIn, onScreen and slidingOut to closed,
 * counting down while on screen, and its last step leads back to removeNotification(). The active
 * list, the panel map and the placements are keyed by the same notification id and are cleared
 * together there. The configuration is read from stored defaults, after older toast keys have been
 * moved over.
 */
#include "notifications/PanelNotificationManager.h"

#include "dictation/DelayScheduler.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/LogCategories.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <array>
#include <cmath>
#include <utility>

namespace orvix {

namespace {

const QString panelKeyPrefix = QStringLiteral("PanelNotifications.");
const QString legacyToastKeyPrefix = QStringLiteral("ToastNotifications.");

// Matching is exact and case-sensitive. A value that is not a string, or a name not in the table,
// gives nullopt, which lets the caller keep the value it already has.
template <typename Enum, size_t N>
std::optional<Enum> panelEnumNamed(const QVariant& value, const std::array<std::pair<const char*, Enum>, N>& names)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    for (const auto& [name, member] : names) {
        if (text == QLatin1StringView(name))
            return member;
    }
    return std::nullopt;
}

// These are the spellings found in stored settings, so renaming one makes saved choices
// unreadable. The table is also searched backwards by panelPositionName() for the log.
constexpr std::array panelPositionNames{
    std::pair{"topRight", PanelNotificationConfiguration::Position::topRight},
    std::pair{"topLeft", PanelNotificationConfiguration::Position::topLeft},
    std::pair{"bottomRight", PanelNotificationConfiguration::Position::bottomRight},
    std::pair{"bottomLeft", PanelNotificationConfiguration::Position::bottomLeft},
    std::pair{"topCenter", PanelNotificationConfiguration::Position::topCenter},
    std::pair{"bottomCenter", PanelNotificationConfiguration::Position::bottomCenter},
};

constexpr std::array panelAnimationStyleNames{
    std::pair{"slide", PanelNotificationConfiguration::AnimationStyle::slide},
    std::pair{"fade", PanelNotificationConfiguration::AnimationStyle::fade},
    std::pair{"scale", PanelNotificationConfiguration::AnimationStyle::scale},
};

QString panelPositionName(PanelNotificationConfiguration::Position position)
{
    for (const auto& [name, member] : panelPositionNames) {
        if (member == position)
            return QString::fromLatin1(name);
    }
    return {};
}

QString panelRectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString panelSizeText(QSizeF size)
{
    return QStringLiteral("(%1, %2)").arg(size.width()).arg(size.height());
}

QString panelPointText(QPointF point)
{
    return QStringLiteral("(%1, %2)").arg(point.x()).arg(point.y());
}

} // namespace

// Members start from their declared defaults, and loading replaces only those for which it finds a
// usable value, apart from the Booleans, which are always assigned.
PanelNotificationConfiguration::PanelNotificationConfiguration(DefaultsAccess& defaults)
{
    loadFromDefaults(defaults);
}

void PanelNotificationConfiguration::loadFromDefaults(DefaultsAccess& defaults)
{
    // Must come before the reads below, so that values copied from the old keys are picked up in
    // this same load.
    migrateLegacyToastSettings(defaults);
    const auto key = [](const char* field) { return panelKeyPrefix + QLatin1StringView(field); };
    // Anything but a stored Boolean reads as true, whatever the member held before. The numbers
    // and names below instead keep the member's current value.
    const auto boolean = [&](const char* field) {
        const QVariant v = defaults.object(key(field));
        return v.typeId() == QMetaType::Bool ? v.toBool() : true;
    };
    // Zero, negative and NaN values all fail the test and leave the member alone, so a stored 0
    // cannot be used to turn off auto-dismissal or the margin.
    const auto positive = [&](const char* field, double& member) {
        if (const double v = defaults.real(key(field)); v > 0)
            member = v;
    };
    isEnabled = boolean("isEnabled");
    position = panelEnumNamed(defaults.object(key("position")), panelPositionNames).value_or(position);
    animationStyle
        = panelEnumNamed(defaults.object(key("animationStyle")), panelAnimationStyleNames).value_or(animationStyle);
    positive("autoDismissInterval", autoDismissInterval);
    positive("screenMargin", screenMargin);
    positive("notificationWidth", notificationWidth);
    if (const qint64 v = defaults.integer(key("maxNotifications")); v > 0)
        maxNotifications = v;
    // A positive value below the minimum is raised to it rather than rejected, which keeps stacked
    // panels from being squeezed closer than minimumStackSpacing.
    if (const double v = defaults.real(key("stackSpacing")); v > 0)
        stackSpacing = std::max(v, minimumStackSpacing);
    pauseOnHover = boolean("pauseOnHover");
    showProgressBar = boolean("showProgressBar");
    useBlurBackground = boolean("useBlurBackground");
    hasShadow = boolean("hasShadow");
}

// Runs until the completion flag is stored, then never copies again. The order is copy, flag,
// remove: if it is cut short before the flag, the old keys are still there to copy from next time;
// if after it, the leftovers are merely ignored.
void PanelNotificationConfiguration::migrateLegacyToastSettings(DefaultsAccess& defaults)
{
    const QString completedKey = panelKeyPrefix + QStringLiteral("migrationCompleted");
    if (const QVariant done = defaults.object(completedKey); done.typeId() == QMetaType::Bool && done.toBool())
        return;
    panelNotificationConfigurationLog().info(
        QStringLiteral("🔔 Migrating legacy Toast settings to PanelNotification settings"));
    enum class Kind { boolean, text, real, integer };
    struct Copy {
        const char* from;
        const char* to;
        Kind kind;
    };
    // Most fields keep their name under the new prefix; maxToasts becomes maxNotifications and
    // toastWidth becomes notificationWidth. The kind decides which test a stored value must pass
    // to be copied.
    static constexpr Copy copies[] = {
        {"isEnabled", "isEnabled", Kind::boolean},
        {"position", "position", Kind::text},
        {"animationStyle", "animationStyle", Kind::text},
        {"autoDismissInterval", "autoDismissInterval", Kind::real},
        {"maxToasts", "maxNotifications", Kind::integer},
        {"stackSpacing", "stackSpacing", Kind::real},
        {"screenMargin", "screenMargin", Kind::real},
        {"toastWidth", "notificationWidth", Kind::real},
        {"pauseOnHover", "pauseOnHover", Kind::boolean},
        {"showProgressBar", "showProgressBar", Kind::boolean},
        {"useBlurBackground", "useBlurBackground", Kind::boolean},
        {"hasShadow", "hasShadow", Kind::boolean},
    };
    for (const Copy& copy : copies) {
        const QString from = legacyToastKeyPrefix + QLatin1StringView(copy.from);
        const QString to = panelKeyPrefix + QLatin1StringView(copy.to);
        const QVariant stored = defaults.object(from);
        // A value that passes its test overwrites whatever the new key already holds. One that
        // fails is skipped, so the new key stays as it was and the loader's fallback applies.
        switch (copy.kind) {
        case Kind::boolean:
            if (stored.typeId() == QMetaType::Bool)
                defaults.setObject(to, stored.toBool());
            break;
        case Kind::text:
            if (stored.typeId() == QMetaType::QString)
                defaults.setObject(to, stored.toString());
            break;
        case Kind::real:
            if (const double v = defaults.real(from); v > 0)
                defaults.setObject(to, v);
            break;
        case Kind::integer:
            if (const qint64 v = defaults.integer(from); v > 0)
                defaults.setObject(to, v);
            break;
        }
    }
    defaults.setObject(completedKey, true);
    // Every listed old key goes, including those whose value was not copied.
    for (const Copy& copy : copies)
        defaults.removeObject(legacyToastKeyPrefix + QLatin1StringView(copy.from));
    panelNotificationConfigurationLog().info(QStringLiteral("🔔 Migration completed successfully"));
}

ScreenPosition PanelNotificationConfiguration::screenPosition(Position position)
{
    using K = ScreenPosition::Kind;
    switch (position) {
    case Position::topRight:
        return {K::topRight};
    case Position::topLeft:
        return {K::topLeft};
    case Position::bottomRight:
        return {K::bottomRight};
    case Position::bottomLeft:
        return {K::bottomLeft};
    case Position::topCenter:
        return {K::topCenter};
    case Position::bottomCenter:
        return {K::bottomCenter};
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return {K::topRight};
}

QPointF PanelNotificationConfiguration::calculatePosition(const DisplayInfo& display, int index, QSizeF size) const
{
    const Logger& log = panelNotificationConfigurationLog();
    log.debug(QStringLiteral("🔔 Calculating notification position for:"));
    log.debug(QStringLiteral("🔔   Screen frame: ") + panelRectText(display.frame));
    log.debug(QStringLiteral("🔔   Screen visibleFrame: ") + panelRectText(display.visibleFrame()));
    log.debug(QStringLiteral("🔔   Notification size: ") + panelSizeText(size));
    log.debug(QStringLiteral("🔔   Position: ") + panelPositionName(position));
    log.debug(QStringLiteral("🔔   Index: %1").arg(index));
    // Places the panel inside the visible frame rather than the full one; the full frame is only
    // logged. The index is the panel's slot in the stack, with 0 nearest the edge.
    const QPointF origin = resolveOrigin(screenPosition(position), display.visibleFrame(), size, screenMargin, index);
    log.debug(QStringLiteral("🔔 Final calculated position: ") + panelPointText(origin));
    return origin;
}

QPointF PanelNotificationConfiguration::resolveOrigin(
    ScreenPosition where, const QRectF& v, QSizeF size, double margin, int index) const
{
    const Logger& log = panelNotificationConfigurationLog();
    log.debug(QStringLiteral("🔔 Calculating position for screen with visibleFrame: ") + panelRectText(v));
    log.debug(QStringLiteral("🔔 Notification size: %1, position: %2, margin: %3, index: %4")
                  .arg(panelSizeText(size), where.name())
                  .arg(margin)
                  .arg(index));
    const double w = size.width();
    const double h = size.height();
    // The stack grows away from its corner: downwards from the top, upwards from the bottom (Qt's y grows down).
    const double offset = index * stackSpacing;
    // Take a visible frame at (0, 25) of 1440 by 875, a 300 by 80 panel, margin 20, stackSpacing
    // 100 and index 1. Then right is 1440 - 300 - 20 = 1120, top is 25 + 20 + 100 = 145 and bottom
    // is 900 - 80 - 20 - 100 = 700. The spacing runs from origin to origin, so it has to cover the
    // panel's height as well as the gap.
    const double right = v.right() - w - margin;
    const double left = v.left() + margin;
    const double centreX = v.center().x() - w / 2;
    const double top = v.top() + margin + offset;
    const double bottom = v.bottom() - h - margin - offset;
    using K = ScreenPosition::Kind;
    QPointF origin;
    switch (where.kind) {
    case K::topRight:
        origin = {right, top};
        break;
    case K::topLeft:
        origin = {left, top};
        break;
    case K::bottomRight:
        origin = {right, bottom};
        break;
    case K::bottomLeft:
        origin = {left, bottom};
        break;
    case K::topCenter:
        origin = {centreX, top};
        break;
    case K::bottomCenter:
        origin = {centreX, bottom};
        break;
    case K::center:
        // Neither the margin nor the stack offset is applied to the centre, nor to a custom point.
        origin = {centreX, v.center().y() - h / 2};
        break;
    case K::custom:
        origin = where.point;
        break;
    }
    log.debug(QStringLiteral("🔔 Calculated final position: ") + panelPointText(origin));
    return origin;
}

namespace {

// Milliseconds since the first call, not a time of day: only the difference between two readings
// means anything.
qint64 panelClockNow()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// One scheduler shared by the panels that are given none of their own; being static, it outlives
// the call that first asks for it.
DelayScheduler& panelTimerScheduler()
{
    static TimerDelayScheduler scheduler;
    return scheduler;
}

} // namespace

PanelNotificationPanelModel::PanelNotificationPanelModel(
    PanelNotificationData notification, PanelNotificationConfiguration configuration, Timing timing, QObject* parent)
    : QObject(parent)
    , m_notification(std::move(notification))
    , m_configuration(configuration)
    , m_scheduler(timing.scheduler ? *timing.scheduler : panelTimerScheduler())
    , m_clock(timing.clock ? std::move(timing.clock) : Clock(panelClockNow))
{
    // A summarizer bar starts empty and fills as progress is announced, while the other styles
    // start full and drain with the countdown.
    m_progress = summarizerProgress() ? 0.0 : 1.0;
    panelNotificationPanelLog().info(QStringLiteral("🔔 Creating notification: ") + m_notification.title);
}

QString PanelNotificationPanelModel::kind() const
{
    // Indexed by the type's value, so the names must follow the order of PanelNotificationType.
    static const char* kinds[] = {"success", "error", "info", "warning"};
    return QString::fromLatin1(kinds[int(m_notification.type)]);
}

QString PanelNotificationPanelModel::defaultSymbol(PanelNotificationType type)
{
    switch (type) {
    case PanelNotificationType::success:
        return QStringLiteral("checkmark.circle.fill");
    case PanelNotificationType::error:
        return QStringLiteral("xmark.circle.fill");
    case PanelNotificationType::info:
        return QStringLiteral("info.circle.fill");
    case PanelNotificationType::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    return QStringLiteral("info.circle.fill");
}

QString PanelNotificationPanelModel::symbol() const
{
    // An icon that is set but empty counts as no icon, and the type's own symbol is used.
    if (m_notification.icon && !m_notification.icon->isEmpty())
        return *m_notification.icon;
    return defaultSymbol(m_notification.type);
}

QUrl PanelNotificationPanelModel::appIconSource() const
{
    if (!m_notification.appIcon || m_notification.appIcon->isEmpty())
        return {};
    return QUrl::fromLocalFile(*m_notification.appIcon);
}

QUrl PanelNotificationPanelModel::customContentSource() const
{
    return m_notification.customContent ? m_notification.customContent->component : QUrl();
}

QObject* PanelNotificationPanelModel::customContentView() const
{
    return m_notification.customContent ? m_notification.customContent->view.get() : nullptr;
}

QString PanelNotificationPanelModel::phaseName() const
{
    // Same order as the Phase enumeration, which indexes it.
    static const char* names[] = {"created", "slidingIn", "onScreen", "slidingOut", "closed"};
    return QString::fromLatin1(names[int(m_phase)]);
}

bool PanelNotificationPanelModel::summarizerProgress() const
{
    return m_notification.progressBarStyle == PanelNotificationProgressBarStyle::summarizer;
}

// Only an absent duration takes the default. An explicit zero or negative one is passed on and
// means that no countdown starts.
double PanelNotificationPanelModel::duration() const
{
    return m_notification.duration.value_or(defaultDuration);
}

// The new phase is stored before the signal, so a listener that reads the phase or calls back into
// the model sees the new state.
void PanelNotificationPanelModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

// Works once per panel. With animation on, the phase stays at slidingIn until slideInFinished() is
// called; without it, both steps happen inside this call.
void PanelNotificationPanelModel::show()
{
    if (m_phase != Phase::created)
        return;
    setPhase(Phase::slidingIn);
    if (!m_animatesSlides)
        slideInFinished();
}

void PanelNotificationPanelModel::slideInFinished()
{
    // A slide-in that reports its end after the panel has been dismissed is ignored; otherwise a
    // leaving panel would return to onScreen and start counting.
    if (m_phase != Phase::slidingIn)
        return;
    setPhase(Phase::onScreen);
    startDismissTimer();
}

void PanelNotificationPanelModel::startDismissTimer()
{
    const double d = duration();
    // Written as a negation so that NaN is caught along with zero and negative durations.
    if (!(d > 0))
        return; // stays until dismissed
    m_startTime = m_clock();
    m_pausedProgress = 0;
    setProgress(1.0);
    startTimers(d);
}

void PanelNotificationPanelModel::startTimers(double seconds)
{
    // Waits still pending belong to an older generation and do nothing when they fall due.
    const quint64 generation = ++m_timerGeneration;
    m_countingDown = true;
    // Has to follow the increment above, because the tick remembers the generation current when it
    // is scheduled.
    scheduleProgressTick();
    // Seconds become whole milliseconds, so 2.5 gives 2500; the lower bound keeps the delay from
    // going negative.
    const auto delay = std::chrono::milliseconds(std::max<qint64>(0, std::llround(seconds * 1000)));
    m_scheduler.after(delay, this, [this, generation] {
        if (generation == m_timerGeneration)
            dismissBySelf();
    });
}

// Each tick schedules the next, so the chain runs until stopTimers() or a new startTimers()
// changes the generation, at which point the pending tick ends it.
void PanelNotificationPanelModel::scheduleProgressTick()
{
    const quint64 generation = m_timerGeneration;
    m_scheduler.after(std::chrono::milliseconds(progressInterval), this, [this, generation] {
        if (generation != m_timerGeneration)
            return;
        updateProgress();
        scheduleProgressTick();
    });
}

void PanelNotificationPanelModel::stopTimers()
{
    // Nothing is cancelled in the scheduler. Pending waits still fire, find a different generation
    // and return.
    ++m_timerGeneration;
    m_countingDown = false;
}

void PanelNotificationPanelModel::updateProgress()
{
    if (!m_startTime)
        return;
    // Computed from the clock rather than by counting ticks, so late ticks do not add up to an
    // error. After 1500 ms of a 5 second duration the progress is 1 - 1.5 / 5 = 0.7.
    const double elapsed = double(m_clock() - *m_startTime) / 1000.0;
    setProgress(std::max(0.0, 1.0 - elapsed / duration()));
}

void PanelNotificationPanelModel::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    // qFuzzyCompare is relative and does not work when one side is 0, so both sides are shifted by
    // 1. Changes too small to matter send no signal.
    if (qFuzzyCompare(m_progress + 1.0, progress + 1.0))
        return;
    m_progress = progress;
    emit progressChanged();
}

void PanelNotificationPanelModel::pointerEntered()
{
    if (m_configuration.pauseOnHover)
        pauseDismissTimer();
}

void PanelNotificationPanelModel::pointerExited()
{
    if (m_configuration.pauseOnHover)
        resumeDismissTimer();
}

void PanelNotificationPanelModel::pauseDismissTimer()
{
    if (m_isHovered)
        return;
    m_isHovered = true;
    emit isHoveredChanged();
    // The share already used is recorded only while a countdown is running; otherwise the earlier
    // value stands. Two seconds into a 5 second duration it becomes 2 / 5 = 0.4. It must be taken
    // before stopTimers(), which clears m_countingDown.
    if (m_startTime && m_countingDown)
        m_pausedProgress = double(m_clock() - *m_startTime) / 1000.0 / duration();
    stopTimers();
    panelNotificationPanelLog().debug(QStringLiteral("🔔 Paused dismiss timer at progress: %1").arg(m_pausedProgress));
}

void PanelNotificationPanelModel::resumeDismissTimer()
{
    if (!m_isHovered)
        return;
    m_isHovered = false;
    emit isHoveredChanged();
    const double d = duration();
    // The hover flag is cleared in any case, but a panel without a duration, or one still sliding
    // in or already leaving, has no countdown to resume.
    if (!(d > 0) || m_phase != Phase::onScreen)
        return;
    // Continuing the case of 0.4 used out of 5 seconds, 3 seconds remain. The start time is set
    // 2000 ms before now, so the next progress reading goes on from about 0.6 instead of jumping
    // back to 1.
    const double remaining = (1.0 - m_pausedProgress) * d;
    // The pointer arrived just as the time ran out, and pausing made the pending dismissal void,
    // so the panel has to be sent away here.
    if (!(remaining > 0)) {
        dismissBySelf();
        return;
    }
    // Moved back so that the elapsed time carries on from where it stopped.
    m_startTime = m_clock() - qint64(std::llround(d * m_pausedProgress * 1000));
    startTimers(remaining);
    panelNotificationPanelLog().debug(
        QStringLiteral("🔔 Resumed dismiss timer with %1 seconds remaining").arg(remaining));
}

void PanelNotificationPanelModel::click()
{
    if (m_phase == Phase::slidingOut || m_phase == Phase::closed)
        return;
    // The tap action runs first. If it dismisses this panel itself, the request below is dropped
    // by slideOut().
    if (m_notification.onTap)
        m_notification.onTap();
    dismissBySelf();
}

// Used when the panel leaves through its timer or a click. Unlike dismiss(), it runs the
// notification's own onDismiss hook as well as the panel's.
void PanelNotificationPanelModel::dismissBySelf()
{
    QPointer<PanelNotificationPanelModel> self(this);
    slideOut([self] {
        if (!self)
            return;
        // The panel's own hook (the manager forgets it) may release the panel; the notification's comes after.
        const std::function<void()> notificationHook = self->m_notification.onDismiss;
        if (self->m_onDismiss)
            self->m_onDismiss();
        if (notificationHook)
            notificationHook();
    });
}

// For a removal asked for from outside: only the given completion runs, not the notification's
// onDismiss hook.
void PanelNotificationPanelModel::dismiss(std::function<void()> completion)
{
    slideOut(std::move(completion));
}

void PanelNotificationPanelModel::slideOut(std::function<void()> finalStep)
{
    // A panel leaves once: a second request while it slides out is dropped.
    if (m_phase == Phase::slidingOut || m_phase == Phase::closed)
        return;
    stopTimers();
    // Stored before the phase changes, because a listener to phaseChanged may call
    // slideOutFinished() at once and would otherwise find no step to run.
    m_afterSlideOut = std::move(finalStep);
    setPhase(Phase::slidingOut);
    if (!m_animatesSlides)
        slideOutFinished();
}

void PanelNotificationPanelModel::slideOutFinished()
{
    if (m_phase != Phase::slidingOut)
        return;
    setPhase(Phase::closed);
    // Moving the step into a local leaves the member empty and keeps the function alive while it
    // runs, even if it leads to the panel's release. Nothing of the panel is touched afterwards.
    if (auto step = std::exchange(m_afterSlideOut, {}))
        step();
}

PanelNotificationManager::PanelNotificationManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_configuration(m_deps.configuration ? m_deps.configuration() : PanelNotificationConfiguration())
{
    // A display that changes, comes or goes moves the panels to their corner of it (or of the one that remains). The
    // change is looked at a turn later, once the screens' list and geometries are all as they are now.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The manager is the context object of these connections, so they end with it, and the
        // captured pointer is not used after its destruction.
        auto follow = [this](QScreen* screen) {
            connect(screen, &QScreen::geometryChanged, this, &PanelNotificationManager::placePanelsAgainSoon);
            connect(screen, &QScreen::availableGeometryChanged, this, &PanelNotificationManager::placePanelsAgainSoon);
        };
        // Screens already present send no screenAdded, so they are followed here; later ones are
        // picked up by the connection below.
        for (QScreen* screen : QGuiApplication::screens())
            follow(screen);
        connect(application, &QGuiApplication::screenAdded, this, [this, follow](QScreen* screen) {
            follow(screen);
            placePanelsAgainSoon();
        });
        connect(application, &QGuiApplication::screenRemoved, this, &PanelNotificationManager::placePanelsAgainSoon);
    }
    panelNotificationViewLog().debug(QStringLiteral("🔔 PanelNotificationManager initialized"));
}

void PanelNotificationManager::placePanelsAgainSoon()
{
    // One change of display can raise several signals. The first sets the flag and queues a pass;
    // the others find it set and return.
    if (std::exchange(m_placingAgain, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before placing, so that a change arriving during the pass queues another
            // one.
            m_placingAgain = false;
            placePanelsAgain();
        },
        Qt::QueuedConnection);
}

void PanelNotificationManager::placePanelsAgain()
{
    if (!m_presenter)
        return;
    const QList<DisplayInfo> displays = m_deps.displays ? m_deps.displays() : QList<DisplayInfo>();
    for (auto placed = m_placements.begin(); placed != m_placements.end(); ++placed) {
        PanelNotificationPanelModel* panel = m_panels.value(placed.key());
        if (!panel)
            continue;
        // The display it was shown on, as it is now; where that one has gone, the one panels go on now.
        std::optional<DisplayInfo> display;
        for (const DisplayInfo& candidate : displays) {
            if (candidate.id == placed->display.id)
                display = candidate;
        }
        // The display has gone, so the panel moves to the one new panels would use. If there is
        // none, the placement is left untouched and is tried again at the next change.
        if (!display && m_deps.display)
            display = m_deps.display();
        if (!display)
            continue;
        // Slot and size are those recorded when the panel was shown, so the remaining panels do
        // not close up when another one leaves.
        const QPointF origin = m_configuration.calculatePosition(*display, placed->index, placed->size);
        // Stored even when the origin is the same, since the panel may now belong to a display
        // with another id.
        placed->display = *display;
        if (origin == placed->origin)
            continue;
        placed->origin = origin;
        m_presenter->place(*panel, origin);
    }
}

PanelNotificationManager::~PanelNotificationManager()
{
    // Panels are created without a parent, so the ones still in the map belong to the manager and
    // are deleted here.
    qDeleteAll(m_panels);
}

PanelNotificationPanelModel* PanelNotificationManager::panel(const QUuid& id) const
{
    return m_panels.value(id);
}

void PanelNotificationManager::show(const PanelNotificationData& notification)
{
    if (!m_configuration.isEnabled)
        return;
    // A title that is already active blocks a second panel, whatever its message or type, unless
    // the new one has custom content. A panel still sliding out counts as active, as it stays in
    // the list until removed.
    for (const PanelNotificationData& active : std::as_const(m_active)) {
        if (!notification.customContent && active.title == notification.title)
            return;
    }
    // Without any display there is nowhere to put a panel: the notification is dropped, not parked off screen.
    const std::optional<DisplayInfo> display = m_deps.display ? m_deps.display() : std::nullopt;
    if (!display) {
        panelNotificationViewLog().warning(
            QStringLiteral("🔔 No screen to show the notification on; dropped: ") + notification.title);
        return;
    }
    // One retired per call; it stays listed until its panel has left.
    if (!m_active.isEmpty() && m_active.size() >= m_configuration.maxNotifications)
        dismissNotification(m_active.first().id);
    m_active.append(notification);

    const QUuid id = notification.id;
    auto* panel = new PanelNotificationPanelModel(notification, m_configuration, m_deps.timing);
    QPointer<PanelNotificationManager> self(this);
    // Runs when the panel leaves by itself. A close request goes through dismissNotification()
    // instead, and both routes end in removeNotification().
    panel->setOnDismiss([self, id] {
        if (self)
            self->removeNotification(id);
    });
    connect(panel, &PanelNotificationPanelModel::closeRequested, this, [this, id] { dismissNotification(id); });
    // Must be in the map before the panel is presented or shown, because dismissal and progress
    // find it by id.
    m_panels.insert(id, panel);

    if (m_presenter) {
        const double fitting = m_presenter->prepare(*panel, m_configuration.notificationWidth);
        // The width is fixed by the configuration, and prepare() supplies the height for it. If 48
        // fits and the minimum is 64, the panel is 64 high.
        const QSizeF size(m_configuration.notificationWidth, std::max(m_configuration.notificationMinHeight, fitting));
        // The list holds the new one: it goes (count - 1) slots from the corner, the leaving ones counted.
        const int index = std::max(0, int(m_active.size()) - 1);
        const QPointF origin = m_configuration.calculatePosition(*display, index, size);
        m_placements.insert(id, Placement{index, size, *display, origin});
        // Handed over while still in the created phase, so the presenter has the panel before
        // show() starts the slide-in. Without a presenter, the model still goes through its phases
        // and countdown.
        m_presenter->present(*panel, origin, size);
    }
    panel->show();
    panelNotificationViewLog().debug(QStringLiteral("🔔 Showing notification: ") + notification.title);
}

void PanelNotificationManager::dismissNotification(const QUuid& id)
{
    PanelNotificationPanelModel* panel = m_panels.value(id);
    if (!panel)
        return;
    QPointer<PanelNotificationManager> self(this);
    // The id is captured by value: show() passes a reference into the active list, and
    // removeNotification() deletes that very entry.
    panel->dismiss([self, id] {
        if (self)
            self->removeNotification(id);
    });
}

void PanelNotificationManager::removeNotification(const QUuid& id)
{
    QString title;
    // Runs from the end because removeAt() shifts the later entries down, which would make a
    // forward loop skip one.
    for (qsizetype i = m_active.size() - 1; i >= 0; --i) {
        if (m_active.at(i).id == id) {
            title = m_active.at(i).title;
            m_active.removeAt(i);
        }
    }
    m_placements.remove(id);
    // take() unlists the panel before the presenter is told, so a call made from there with this
    // id no longer finds it.
    if (PanelNotificationPanelModel* panel = m_panels.take(id)) {
        if (m_presenter)
            m_presenter->dismiss(id);
        // Removal runs from inside the panel's own slide-out step.
        panel->deleteLater();
    }
    panelNotificationViewLog().debug(QStringLiteral("🔔 Removed notification: ") + title);
}

void PanelNotificationManager::announceProgress(const QUuid& id, double progress)
{
    // An unknown id, such as that of a panel already removed, is ignored. setProgress() limits the
    // value to between 0 and 1, so 1.4 is shown as full.
    if (PanelNotificationPanelModel* panel = m_panels.value(id))
        panel->setProgress(progress);
}

// Fills in only type, title and message; the other fields keep the defaults of
// PanelNotificationData. show() may still drop the result, for instance when the title is already
// active.
void PanelNotificationManager::showOfType(PanelNotificationType type, const QString& title, const QString& message)
{
    PanelNotificationData data;
    data.type = type;
    data.title = title;
    data.message = message;
    show(data);
}

void PanelNotificationManager::showSuccess(const QString& title, const QString& message)
{
    showOfType(PanelNotificationType::success, title, message);
}

void PanelNotificationManager::showError(const QString& title, const QString& message)
{
    showOfType(PanelNotificationType::error, title, message);
}

void PanelNotificationManager::showInfo(const QString& title, const QString& message)
{
    showOfType(PanelNotificationType::info, title, message);
}

void PanelNotificationManager::showWarning(const QString& title, const QString& message)
{
    showOfType(PanelNotificationType::warning, title, message);
}

} // namespace orvix
