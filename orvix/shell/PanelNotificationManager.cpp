/*
 * Decides which in-app notifications are on show, places their panels and ends them after a time.
 * show() filters a new notification, makes room for it, hands it to the presenter with a computed
 * origin and starts a timer that ends in dismiss(). Both work on m_active, which stays in order of
 * arrival, so its first entry is the oldest. Without a presenter the list, the log and the timers
 * work the same. The configuration checks each stored value by itself, so one bad value costs only
 * its own field.
 */
#include "PanelNotificationManager.h"

#include "LogCategories.h"
#include "defaults/UserDefaults.h"

#include <QTimer>

namespace orvix {

namespace {

const QString keyPrefix = QStringLiteral("PanelNotifications.");

// The match is exact and case-sensitive: "topLeft" is found, "topleft" gives nothing and the
// caller keeps its default.
std::optional<PanelNotificationConfiguration::Position> positionNamed(const QString& name)
{
    using P = PanelNotificationConfiguration::Position;
    static const QHash<QString, P> names{{"topRight", P::topRight},       {"topLeft", P::topLeft},
                                         {"bottomRight", P::bottomRight}, {"bottomLeft", P::bottomLeft},
                                         {"topCenter", P::topCenter},     {"bottomCenter", P::bottomCenter}};
    if (auto it = names.constFind(name); it != names.constEnd())
        return *it;
    return std::nullopt;
}

} // namespace

PanelNotificationConfiguration::PanelNotificationConfiguration(const UserDefaults& defaults)
{
    auto read = [&](const char* field) { return defaults.object(keyPrefix + QLatin1StringView(field)); };
    // A missing value, one that does not convert and any string, even "5", give the fallback.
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
    // The fraction is cut off and the result kept at 1 or more: 2.9 becomes 2, and 0 or -4 becomes
    // 1. show() relies on this, as with a limit of 0 its eviction loop would go on to an empty
    // list.
    maxNotifications = std::max(1, int(number(read("maxNotifications"), maxNotifications)));
    stackSpacing = number(read("stackSpacing"), stackSpacing);
    screenMargin = number(read("screenMargin"), screenMargin);
    notificationWidth = number(read("notificationWidth"), notificationWidth);
    notificationMinHeight = number(read("notificationMinHeight"), notificationMinHeight);
}

// With the default sizes on a 1920x1080 frame at (0, 0), the panel of index 1 is offset by 60 + 30
// = 90: topRight gives (1920 - 20 - 320, 20 + 90) = (1580, 110), and a bottom position gives y =
// 1080 - 20 - 60 - 90 = 910.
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

PanelNotificationManager::PanelNotificationManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

void PanelNotificationManager::show(const PanelNotificationData& notification)
{
    // Asked for on each call, so changed defaults count from the next notification on.
    const PanelNotificationConfiguration configuration = m_deps.configuration();
    if (!configuration.isEnabled)
        return;
    // Only titles are compared: a second message under a listed title is dropped, and the first
    // one's timer is not extended. Doing this before the eviction keeps a duplicate from pushing
    // out another entry.
    for (const PanelNotificationData& active : std::as_const(m_active)) {
        if (active.title == notification.title)
            return;
    }
    // A loop, because the limit may have been lowered since the last call: with three entries and
    // a new limit of 1, all three go.
    while (m_active.size() >= configuration.maxNotifications)
        dismiss(m_active.first().id);
    m_active.append(notification);
    qCInfo(lcPanelNotificationPanel).noquote() << "Showing notification:" << notification.title;
    if (m_presenter) {
        const QSizeF size(configuration.notificationWidth, configuration.notificationMinHeight);
        const QRectF frame = m_deps.displayFrame ? m_deps.displayFrame().value_or(QRectF()) : QRectF();
        m_presenter->present(notification, configuration.origin(frame, size, int(m_active.size()) - 1), size);
    }
    const double seconds = notification.duration.value_or(configuration.autoDismissInterval);
    // The timer runs without a presenter too, or the title would stay listed and block later ones.
    // It holds a copy of the id, and with `this` as context it does not fire once the manager is
    // gone.
    QTimer::singleShot(int(seconds * 1000), this, [this, id = notification.id] { dismiss(id); });
}

// An id that is no longer listed is ignored; the timer of an entry dismissed early ends here.
void PanelNotificationManager::dismiss(const QUuid& id)
{
    const auto it = std::find_if(m_active.begin(), m_active.end(), [&](const auto& n) { return n.id == id; });
    if (it == m_active.end())
        return;
    m_active.erase(it);
    if (m_presenter)
        m_presenter->dismiss(id);
}

void PanelNotificationManager::showOfType(PanelNotificationType type, const QString& title, const QString& message)
{
    PanelNotificationData data;
    data.type = type;
    data.title = title;
    data.message = message;
    show(data);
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
