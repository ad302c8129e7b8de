#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QEvent;

namespace orvix {

// Which mouse buttons count as back, and whether a matched event is swallowed.
struct MouseButtonPressConfiguration {
    QSet<int> buttonNumbers;
    bool consumeEvent = true;
    bool operator==(const MouseButtonPressConfiguration&) const = default;
};

// A screen's go-back trigger: a back button of the mouse (numbered as the desktop's global input events number
// them: 2 middle, 3 back, 4 forward), Ctrl+[ alone, or the platform's Back key sequence (Alt+Left). It filters
// the events of the screen's window only while the screen is shown. X11 has no trackpad swipe events to offer
// here, so a back swipe is not watched.
class BackNavigationMonitor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<int> buttonNumbers READ buttonNumbers WRITE setButtonNumbers NOTIFY configurationChanged)
    Q_PROPERTY(bool consumeEvent READ consumeEvent WRITE setConsumeEvent NOTIFY configurationChanged)
    // The screen is on display: the filter is on its window exactly while this holds.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool monitoring READ isMonitoring NOTIFY monitoringChanged)
public:
    enum class Decision { none, consume, passThrough };
    struct Match {
        Decision decision = Decision::none;
        QString trigger; // "standard back shortcut", "button 3"
    };

    // The X11 lock bit of the native modifiers: Caps Lock on.
    static constexpr quint32 nativeLockMask = 0x2;

    explicit BackNavigationMonitor(QObject* parent = nullptr);
    ~BackNavigationMonitor() override;

    // How one event of the window is decided under a configuration.
    static Match match(const QEvent* event, const MouseButtonPressConfiguration& configuration);
    // The number a Qt mouse button has among the extra buttons; none for left, right and no button.
    static std::optional<int> buttonNumber(Qt::MouseButton button);

    MouseButtonPressConfiguration configuration() const { return m_configuration; }
    void setConfiguration(const MouseButtonPressConfiguration& configuration);
    QList<int> buttonNumbers() const;
    void setButtonNumbers(const QList<int>& numbers);
    bool consumeEvent() const { return m_configuration.consumeEvent; }
    void setConsumeEvent(bool consume);
    bool isActive() const { return m_active; }
    void setActive(bool active);
    QWindow* window() const { return m_window.data(); }
    void setWindow(QWindow* window);
    bool isMonitoring() const { return m_monitoredWindow != nullptr; }

    // The action is read when a trigger fires, so a new one takes effect at once.
    void setAction(std::function<void()> action) { m_action = std::move(action); }

signals:
    // After the event's dispatch, once per match, in order.
    void triggered();
    void configurationChanged();
    void activeChanged();
    void windowChanged();
    void monitoringChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reconcile();
    void install(QWindow* window);
    void remove();
    void fire();

    MouseButtonPressConfiguration m_configuration{{}, true};
    bool m_active = false;
    QPointer<QWindow> m_window;
    QPointer<QWindow> m_monitoredWindow;
    QMetaObject::Connection m_visibility;
    QSet<int> m_swallowedButtons;
    std::function<void()> m_action;
};

} // namespace orvix
