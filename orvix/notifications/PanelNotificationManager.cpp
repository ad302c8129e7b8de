#include "notifications/PanelNotificationManager.h"

#include "settings/defaults/UserDefaults.h"
#include "shell/LogCategories.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace orvix {

namespace {

const QString keyPrefix = QStringLiteral("PanelNotifications.");

std::optional<PanelNotificationConfiguration::Position> positionNamed(const QString& name)
{
    using P = PanelNotificationConfiguration::Position;
    static const QHash<QString, P> names{{"topRight", P::topRight}, {"topLeft", P::topLeft},
        {"bottomRight", P::bottomRight}, {"bottomLeft", P::bottomLeft}, {"topCenter", P::topCenter},
        {"bottomCenter", P::bottomCenter}};
    if (auto it = names.constFind(name); it != names.constEnd())
        return *it;
    return std::nullopt;
}

} // namespace

PanelNotificationConfiguration::PanelNotificationConfiguration(const UserDefaults& defaults)
{
    auto read = [&](const char* field) { return defaults.object(keyPrefix + QLatin1StringView(field)); };
    auto number = [](const QVariant& value, double fallback) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return value.isValid() && ok && value.typeId() != QMetaType::QString ? v : fallback;
    };
    if (const QVariant v = read("isEnabled"); v.typeId() == QMetaType::Bool)
        isEnabled = v.toBool();
    if (const QVariant v = read("position"); v.typeId() == QMetaType::QString)
        position = positionNamed(v.toString()).value_or(position);
    autoDismissInterval = number(read("autoDismissInterval"), autoDismissInterval);
    maxNotifications = std::max(1, int(number(read("maxNotifications"), maxNotifications)));
    stackSpacing = number(read("stackSpacing"), stackSpacing);
    screenMargin = number(read("screenMargin"), screenMargin);
    notificationWidth = number(read("notificationWidth"), notificationWidth);
    notificationMinHeight = number(read("notificationMinHeight"), notificationMinHeight);
    for (auto [field, member] : {std::pair{"pauseOnHover", &PanelNotificationConfiguration::pauseOnHover},
             {"showProgressBar", &PanelNotificationConfiguration::showProgressBar},
             {"useBlurBackground", &PanelNotificationConfiguration::useBlurBackground},
             {"hasShadow", &PanelNotificationConfiguration::hasShadow}}) {
        const QVariant v = read(field);
        this->*member = v.typeId() == QMetaType::Bool ? v.toBool() : true;
    }
}

QPointF PanelNotificationConfiguration::origin(const QRectF& frame, QSizeF size, int index) const
{
    // Each further panel moves away from the edge it is anchored to.
    const double offset = index * (size.height() + stackSpacing);
    const double left = frame.left() + screenMargin;
    const double right = frame.right() - screenMargin - size.width();
    const double centreX = frame.center().x() - size.width() / 2;
    const double top = frame.top() + screenMargin + offset;
    const double bottom = frame.bottom() - screenMargin - size.height() - offset;
    switch (position) {
    case Position::topRight:
        return {right, top};
    case Position::topLeft:
        return {left, top};
    case Position::bottomRight:
        return {right, bottom};
    case Position::bottomLeft:
        return {left, bottom};
    case Position::topCenter:
        return {centreX, top};
    case Position::bottomCenter:
        return {centreX, bottom};
    }
    return {right, top};
}

namespace {

qint64 panelClockNow()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

PanelNotificationPanelModel::PanelNotificationPanelModel(
    PanelNotificationData notification, PanelNotificationConfiguration configuration, Clock clock, QObject* parent)
    : QObject(parent)
    , m_notification(std::move(notification))
    , m_configuration(configuration)
    , m_clock(clock ? std::move(clock) : Clock(panelClockNow))
{
    m_progress = summarizerProgress() ? 0.0 : 1.0;
    m_dismissTimer.setSingleShot(true);
    m_progressTimer.setInterval(progressInterval);
    connect(&m_dismissTimer, &QTimer::timeout, this, &PanelNotificationPanelModel::dismissBySelf);
    connect(&m_progressTimer, &QTimer::timeout, this, &PanelNotificationPanelModel::updateProgress);
    panelNotificationPanelLog().info(QStringLiteral("🔔 Creating notification: ") + m_notification.title);
}

QString PanelNotificationPanelModel::kind() const
{
    static const char* kinds[] = {"success", "error", "info", "warning"};
    return QString::fromLatin1(kinds[int(m_notification.type)]);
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
    static const char* names[] = {"created", "slidingIn", "onScreen", "slidingOut", "closed"};
    return QString::fromLatin1(names[int(m_phase)]);
}

bool PanelNotificationPanelModel::summarizerProgress() const
{
    return m_notification.progressBarStyle == PanelNotificationProgressBarStyle::summarizer;
}

double PanelNotificationPanelModel::duration() const
{
    return m_notification.duration.value_or(m_configuration.autoDismissInterval);
}

void PanelNotificationPanelModel::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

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
    if (m_phase != Phase::slidingIn)
        return;
    setPhase(Phase::onScreen);
    startDismissTimer();
}

void PanelNotificationPanelModel::startDismissTimer()
{
    const double d = duration();
    if (!(d > 0))
        return; // stays until dismissed
    m_startTime = m_clock();
    m_pausedProgress = 0;
    setProgress(1.0);
    startTimers(d);
}

void PanelNotificationPanelModel::startTimers(double seconds)
{
    m_progressTimer.start();
    m_dismissTimer.start(std::max(0, int(std::ceil(seconds * 1000))));
}

void PanelNotificationPanelModel::stopTimers()
{
    m_dismissTimer.stop();
    m_progressTimer.stop();
}

void PanelNotificationPanelModel::updateProgress()
{
    if (!m_startTime)
        return;
    const double elapsed = double(m_clock() - *m_startTime) / 1000.0;
    setProgress(std::max(0.0, 1.0 - elapsed / duration()));
}

void PanelNotificationPanelModel::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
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
    if (m_startTime && m_dismissTimer.isActive())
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
    if (!(d > 0) || m_phase != Phase::onScreen)
        return;
    const double remaining = (1.0 - m_pausedProgress) * d;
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
    if (m_notification.onTap)
        m_notification.onTap();
    dismissBySelf();
}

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
    if (auto step = std::exchange(m_afterSlideOut, {}))
        step();
}

PanelNotificationManager::PanelNotificationManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    panelNotificationPanelLog().debug(QStringLiteral("🔔 PanelNotificationManager initialized"));
}

PanelNotificationManager::~PanelNotificationManager()
{
    qDeleteAll(m_panels);
}

PanelNotificationPanelModel* PanelNotificationManager::panel(const QUuid& id) const
{
    return m_panels.value(id);
}

void PanelNotificationManager::show(const PanelNotificationData& notification)
{
    const PanelNotificationConfiguration configuration = m_deps.configuration();
    if (!configuration.isEnabled)
        return;
    for (const PanelNotificationData& active : std::as_const(m_active)) {
        if (!notification.customContent && active.title == notification.title)
            return;
    }
    // One retired per call; it stays listed until its panel has left.
    if (!m_active.isEmpty() && m_active.size() >= configuration.maxNotifications)
        dismissNotification(m_active.first().id);
    m_active.append(notification);

    const QUuid id = notification.id;
    auto* panel = new PanelNotificationPanelModel(notification, configuration, m_deps.clock);
    QPointer<PanelNotificationManager> self(this);
    panel->setOnDismiss([self, id] {
        if (self)
            self->removeNotification(id);
    });
    connect(panel, &PanelNotificationPanelModel::closeRequested, this, [this, id] { dismissNotification(id); });
    m_panels.insert(id, panel);

    if (m_presenter) {
        const double fitting = m_presenter->prepare(*panel, configuration.notificationWidth);
        const QSizeF size(configuration.notificationWidth, std::max(configuration.notificationMinHeight, fitting));
        const QRectF frame = m_deps.displayFrame ? m_deps.displayFrame().value_or(QRectF()) : QRectF();
        m_presenter->present(*panel, configuration.origin(frame, size, std::max(0, int(m_active.size()) - 1)), size);
    }
    panel->show();
    panelNotificationPanelLog().debug(QStringLiteral("🔔 Showing notification: ") + notification.title);
}

void PanelNotificationManager::dismissNotification(const QUuid& id)
{
    PanelNotificationPanelModel* panel = m_panels.value(id);
    if (!panel)
        return;
    QPointer<PanelNotificationManager> self(this);
    panel->dismiss([self, id] {
        if (self)
            self->removeNotification(id);
    });
}

void PanelNotificationManager::removeNotification(const QUuid& id)
{
    QString title;
    for (qsizetype i = m_active.size() - 1; i >= 0; --i) {
        if (m_active.at(i).id == id) {
            title = m_active.at(i).title;
            m_active.removeAt(i);
        }
    }
    if (PanelNotificationPanelModel* panel = m_panels.take(id)) {
        if (m_presenter)
            m_presenter->dismiss(id);
        // Removal runs from inside the panel's own slide-out step.
        panel->deleteLater();
    }
    panelNotificationPanelLog().debug(QStringLiteral("🔔 Removed notification: ") + title);
}

void PanelNotificationManager::announceProgress(const QUuid& id, double progress)
{
    if (PanelNotificationPanelModel* panel = m_panels.value(id))
        panel->setProgress(progress);
}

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
