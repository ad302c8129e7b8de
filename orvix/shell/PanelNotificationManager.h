#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvix {

class UserDefaults;
class MouseTrackingManager;

enum class PanelNotificationType { success, error, info, warning };
enum class PanelNotificationProgressBarStyle { standard, summarizer };

// One in-app notification shown as a small floating panel.
struct PanelNotificationData {
    QUuid id = QUuid::createUuid();
    PanelNotificationType type = PanelNotificationType::info;
    QString title;
    QString message;
    std::optional<QString> icon{};
    std::optional<double> duration{}; // seconds; none: the configured auto-dismiss interval
    bool staysVisibleOnDeactivate = false;
    PanelNotificationProgressBarStyle progressBarStyle = PanelNotificationProgressBarStyle::standard;
};

// How panels look and behave: defaults, overridden by the defaults keys "PanelNotifications.<field>".
struct PanelNotificationConfiguration {
    enum class Position { topRight, topLeft, bottomRight, bottomLeft, topCenter, bottomCenter };

    bool isEnabled = true;
    Position position = Position::topRight;
    double autoDismissInterval = 5.0;
    int maxNotifications = 3;
    double stackSpacing = 30;
    double screenMargin = 20;
    double notificationWidth = 320;
    double notificationMinHeight = 60;

    PanelNotificationConfiguration() = default;
    explicit PanelNotificationConfiguration(const UserDefaults& defaults);

    // The origin (top left) of the `index`-th stacked panel of `size` on a display's visible frame.
    QPointF origin(const QRectF& visibleFrame, QSizeF size, int index) const;
};

// Puts panels on screen and takes them away; the application's is a QML window per panel.
class PanelNotificationPresenter {
public:
    virtual ~PanelNotificationPresenter() = default;
    virtual void present(const PanelNotificationData& notification, QPointF origin, QSizeF size) = 0;
    virtual void dismiss(const QUuid& id) = 0;
};

// Shows panel notifications: at most `maxNotifications` at once (the oldest goes first), never the same
// title twice at once, each gone after its duration.
class PanelNotificationManager : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<PanelNotificationConfiguration()> configuration;
        // The visible frame of the display for panels; none when there is no display.
        std::function<std::optional<QRectF>()> displayFrame;
    };

    explicit PanelNotificationManager(Dependencies dependencies, QObject* parent = nullptr);
    // Installed by the application once its windows can be made; until then panels are only logged.
    void setPresenter(PanelNotificationPresenter* presenter) { m_presenter = presenter; }

    void show(const PanelNotificationData& notification);
    void showError(const QString& title, const QString& message);
    void showInfo(const QString& title, const QString& message);
    void showWarning(const QString& title, const QString& message);
    void dismiss(const QUuid& id);

    QList<PanelNotificationData> activeNotifications() const { return m_active; }

private:
    void showOfType(PanelNotificationType type, const QString& title, const QString& message);

    Dependencies m_deps;
    PanelNotificationPresenter* m_presenter = nullptr;
    QList<PanelNotificationData> m_active;
};

} // namespace orvix
