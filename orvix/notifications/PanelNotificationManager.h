#pragma once

#include "ScreenProvider.h"
#include "windows/MouseTrackingManager.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class DefaultsAccess;
class DelayScheduler;

enum class PanelNotificationType { success, error, info, warning };
enum class PanelNotificationProgressBarStyle { standard, summarizer };

// What a panel shows under its title besides the message: a QML component whose root takes `view`, and
// that view (its state and its one action). The panel keeps the view alive while it is shown.
struct PanelNotificationCustomContent {
    QUrl component;
    std::shared_ptr<QObject> view;
};

// One in-app notification shown as a small floating panel.
struct PanelNotificationData {
    QUuid id = QUuid::createUuid();
    PanelNotificationType type = PanelNotificationType::info;
    QString title;
    QString message;
    // A symbol's name, drawn in place of the type's symbol and still in the type's colour.
    std::optional<QString> icon{};
    // An application's icon file, shown in place of any symbol.
    std::optional<QString> appIcon{};
    std::optional<double> duration{}; // seconds; none: 5 s; 0 or less: no time-out
    std::optional<PanelNotificationCustomContent> customContent{};
    // Run when the panel itself is clicked, before it leaves.
    std::function<void()> onTap{};
    // Run after a dismissal the panel started itself (time-out, click, hover ending with no time left), not
    // when the manager retires it.
    std::function<void()> onDismiss{};
    bool staysVisibleOnDeactivate = false;
    PanelNotificationProgressBarStyle progressBarStyle = PanelNotificationProgressBarStyle::standard;
};

// How panels look and behave: the defaults below, overridden by the user's keys "PanelNotifications.<field>"
// (once, from the older "ToastNotifications." keys). Fields without a key keep their defaults.
struct PanelNotificationConfiguration {
    enum class Position { topRight, topLeft, bottomRight, bottomLeft, topCenter, bottomCenter };
    // Kept with its key; every panel slides.
    enum class AnimationStyle { slide, fade, scale };

    bool isEnabled = true;
    Position position = Position::topRight;
    AnimationStyle animationStyle = AnimationStyle::slide;
    double autoDismissInterval = 5.0; // what a caller passes as a duration when it wants the user's interval
    qint64 maxNotifications = 3;
    double stackSpacing = 30; // never less than 30 once loaded
    double screenMargin = 20;
    double notificationWidth = 320;
    double notificationMinHeight = 60;
    double animationDuration = 0.3; // seconds of each slide
    bool pauseOnHover = true;
    bool showProgressBar = true; // kept with its key; every panel draws its bar
    double progressBarHeight = 3;
    double cornerRadius = 12;
    bool useBlurBackground = true;
    bool hasShadow = true;
    double shadowRadius = 8;
    float shadowOpacity = 0.15f; // kept; the card's shadow colour is fixed

    static constexpr double minimumStackSpacing = 30;

    PanelNotificationConfiguration() = default;
    // The defaults with the saved keys applied, after the one-time migration of the older keys.
    explicit PanelNotificationConfiguration(DefaultsAccess& defaults);

    // Overwrites fields from the saved keys; wrong kinds, unknown names and numbers not above 0 are ignored.
    void loadFromDefaults(DefaultsAccess& defaults);
    // Copies the older "ToastNotifications." keys once, then removes them all.
    static void migrateLegacyToastSettings(DefaultsAccess& defaults);

    // The origin (top left, Qt's coordinates) of the `index`-th stacked panel of `size` on `display`, at this
    // configuration's position.
    QPointF calculatePosition(const DisplayInfo& display, int index, QSizeF size) const;
    // The placement rule on a visible frame: corners and edge centres `margin` in from the edges, each further
    // index `stackSpacing` further from the corner (so taller panels overlap); `center` ignores margin and
    // index, `custom` is its own point.
    QPointF resolveOrigin(
        ScreenPosition position, const QRectF& visibleFrame, QSizeF size, double margin, int index) const;
    static ScreenPosition screenPosition(Position position);
};

// What a panel's countdown waits with and reads the time from (monotonic milliseconds); empty members mean Qt's
// timers and a monotonic clock. Tests pass a `ManualDelayScheduler` and its `now()`.
struct PanelNotificationTiming {
    using Clock = std::function<qint64()>;
    DelayScheduler* scheduler = nullptr;
    Clock clock = {};
};

// The state and countdown of one panel on screen: it slides in, counts its duration down while publishing
// the remaining fraction, pauses while the pointer is over it, and slides out on time-out, click or request.
// The window draws and animates; it reports the ends of its slides back (`slideInFinished`,
// `slideOutFinished`). Without a window that animates, the slides finish at once. Its waits go through a
// `DelayScheduler`, so tests move its time by hand.
class PanelNotificationPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the panel manager makes them")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QUrl appIconSource READ appIconSource CONSTANT)
    Q_PROPERTY(QUrl customContentSource READ customContentSource CONSTANT)
    Q_PROPERTY(QObject* customContentView READ customContentView CONSTANT)
    Q_PROPERTY(bool summarizerProgress READ summarizerProgress CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool isHovered READ isHovered NOTIFY isHoveredChanged)
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(int animationDuration READ animationDurationMs CONSTANT)
    Q_PROPERTY(double slideDistance READ slideDistance CONSTANT)
    Q_PROPERTY(double progressBarHeight READ progressBarHeight CONSTANT)
    Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(bool hasShadow READ hasShadow CONSTANT)
    Q_PROPERTY(double shadowRadius READ shadowRadius CONSTANT)
    Q_PROPERTY(bool useBlurBackground READ useBlurBackground CONSTANT)
public:
    enum class Phase { created, slidingIn, onScreen, slidingOut, closed };

    using Clock = PanelNotificationTiming::Clock;
    using Timing = PanelNotificationTiming;
    static constexpr int progressInterval = 50;
    // Seconds on screen of a notification without a duration of its own.
    static constexpr double defaultDuration = 5.0;

    PanelNotificationPanelModel(PanelNotificationData notification, PanelNotificationConfiguration configuration,
        Timing timing = {}, QObject* parent = nullptr);

    const PanelNotificationData& notification() const { return m_notification; }
    QString title() const { return m_notification.title; }
    QString message() const { return m_notification.message; }
    QString kind() const;
    // The symbol drawn: the notification's own, else its type's.
    QString symbol() const;
    static QString defaultSymbol(PanelNotificationType type);
    // The application icon's file as a URL; empty without one.
    QUrl appIconSource() const;
    // The custom content's component and view; empty and none without custom content.
    QUrl customContentSource() const;
    QObject* customContentView() const;
    bool summarizerProgress() const;
    double progress() const { return m_progress; }
    bool isHovered() const { return m_isHovered; }
    Phase phase() const { return m_phase; }
    QString phaseName() const;
    int animationDurationMs() const { return int(m_configuration.animationDuration * 1000); }
    double slideDistance() const { return m_configuration.screenMargin; }
    double progressBarHeight() const { return m_configuration.progressBarHeight; }
    double cornerRadius() const { return m_configuration.cornerRadius; }
    bool hasShadow() const { return m_configuration.hasShadow; }
    double shadowRadius() const { return m_configuration.shadowRadius; }
    bool useBlurBackground() const { return m_configuration.useBlurBackground; }
    // Seconds on screen: the notification's own, else 5; 0 or less never times out.
    double duration() const;
    double pausedProgress() const { return m_pausedProgress; }
    bool isCountingDown() const { return m_countingDown; }

    // Set by the window that shows the panel: its slides take time and it reports their ends.
    void setAnimatesSlides(bool animates) { m_animatesSlides = animates; }
    // Run after a dismissal the panel started itself, before the notification's own `onDismiss`.
    void setOnDismiss(std::function<void()> action) { m_onDismiss = std::move(action); }

    void show();
    // The dismissal asked for from outside: slides out, then runs `completion`; no dismiss actions run.
    void dismiss(std::function<void()> completion);
    Q_INVOKABLE void slideInFinished();
    Q_INVOKABLE void slideOutFinished();

    // The pointer entering and leaving the panel (the countdown pauses only when the configuration says so).
    Q_INVOKABLE void pointerEntered();
    Q_INVOKABLE void pointerExited();
    // A click on the panel body: runs `onTap`, then the panel leaves by itself.
    Q_INVOKABLE void click();
    // The close button: the owner retires the panel (`closeRequested`).
    Q_INVOKABLE void close() { emit closeRequested(); }

    // The remaining fraction, set by whoever drives this notification's bar (a summary in progress).
    void setProgress(double progress);
    void updateProgress();

signals:
    void progressChanged();
    void isHoveredChanged();
    void phaseChanged();
    void closeRequested();

private:
    void setPhase(Phase phase);
    void startDismissTimer();
    void startTimers(double seconds);
    void stopTimers();
    void scheduleProgressTick();
    void pauseDismissTimer();
    void resumeDismissTimer();
    void dismissBySelf();
    void slideOut(std::function<void()> finalStep);

    PanelNotificationData m_notification;
    PanelNotificationConfiguration m_configuration;
    DelayScheduler& m_scheduler;
    Clock m_clock;
    // Each start and stop of the countdown makes the waits scheduled before it void.
    quint64 m_timerGeneration = 0;
    bool m_countingDown = false;
    std::optional<qint64> m_startTime;
    double m_pausedProgress = 0;
    double m_progress = 1.0;
    bool m_isHovered = false;
    bool m_animatesSlides = false;
    Phase m_phase = Phase::created;
    std::function<void()> m_onDismiss;
    std::function<void()> m_afterSlideOut;
};

// Puts panels on screen and takes them away; the application's is a QML window per panel.
class PanelNotificationPresenter {
public:
    virtual ~PanelNotificationPresenter() = default;
    // Makes the panel's window, off screen; gives the height its content needs (0 when unknown).
    virtual double prepare(PanelNotificationPanelModel& panel, double width) = 0;
    // Puts the prepared window on screen at `origin` (top left) with `size`.
    virtual void present(PanelNotificationPanelModel& panel, QPointF origin, QSizeF size) = 0;
    // Moves a panel on screen so that it rests at `origin` (its display changed); a slide under way ends there.
    virtual void place(PanelNotificationPanelModel& panel, QPointF origin)
    {
        (void)panel;
        (void)origin;
    }
    // The panel is gone: its window closes.
    virtual void dismiss(const QUuid& id) = 0;
};

// Shows panel notifications: never the same title twice at once (unless the new one brings content of its own); when
// `maxNotifications` are on screen the oldest is retired first; with no display at all a notification is dropped
// with a warning. Each panel counts itself down, and the manager forgets a notification once its panel has left.
// When a display comes, goes or changes its geometry, every panel goes to its place (its corner, its stack index) on
// the display it was shown on as that display is now, or on the display panels go on where that one has gone.
class PanelNotificationManager : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Read once, when the manager is made.
        std::function<PanelNotificationConfiguration()> configuration;
        // The display panels go on; none when there is no display at all.
        std::function<std::optional<DisplayInfo>()> display;
        PanelNotificationPanelModel::Timing timing = {};
        // The displays there are now, to find again the one a panel was shown on; without it panels go to `display`.
        std::function<QList<DisplayInfo>()> displays = {};
    };

    explicit PanelNotificationManager(Dependencies dependencies, QObject* parent = nullptr);
    ~PanelNotificationManager() override;
    // Installed by the application once its windows can be made; until then panels are only logged.
    void setPresenter(PanelNotificationPresenter* presenter) { m_presenter = presenter; }

    void show(const PanelNotificationData& notification);
    void showSuccess(const QString& title, const QString& message);
    void showError(const QString& title, const QString& message);
    void showInfo(const QString& title, const QString& message);
    void showWarning(const QString& title, const QString& message);
    // Slides the notification's panel out and then forgets it, without its `onDismiss`.
    void dismissNotification(const QUuid& id);
    void removeNotification(const QUuid& id);
    // Drives a notification's progress bar (0 to 1) from outside, as a summary in progress does.
    void announceProgress(const QUuid& id, double progress);

    // Each panel to its place on its display as the displays are now (the application's screens call it on their
    // changes, a turn after them).
    void placePanelsAgain();

    QList<PanelNotificationData> activeNotifications() const { return m_active; }
    PanelNotificationPanelModel* panel(const QUuid& id) const;
    const PanelNotificationConfiguration& configuration() const { return m_configuration; }

private:
    void showOfType(PanelNotificationType type, const QString& title, const QString& message);
    void placePanelsAgainSoon();

    Dependencies m_deps;
    PanelNotificationConfiguration m_configuration;
    PanelNotificationPresenter* m_presenter = nullptr;
    QList<PanelNotificationData> m_active;
    QHash<QUuid, PanelNotificationPanelModel*> m_panels;
    // Where each panel on screen was put: its stack index and size, the display and the origin there.
    struct Placement {
        int index = 0;
        QSizeF size;
        DisplayInfo display;
        QPointF origin;
    };
    QHash<QUuid, Placement> m_placements;
    bool m_placingAgain = false;
};

} // namespace orvix
