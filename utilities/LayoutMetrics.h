#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QProperty>

#include <functional>
#include <memory>

namespace orvix {

// Shared measures of the user interface, in points.
namespace LayoutMetrics {
inline constexpr double spacingSmall = 8;
inline constexpr double spacingMedium = 16;
inline constexpr double spacingLarge = 24;
inline constexpr double spacingXLarge = 32;
inline constexpr double cornerRadiusSmall = 6;
inline constexpr double cornerRadiusMedium = 8;
inline constexpr double cornerRadiusLarge = 10;
inline constexpr double sidebarMinWidth = 170;
inline constexpr double sidebarMaxWidth = 210;
inline constexpr double contentMinWidth = 520;
} // namespace LayoutMetrics

namespace detail {
template <class T>
class ObservationTracker : public QObject {
public:
    ObservationTracker(std::function<T()> of, std::function<void(T)> execute, QObject* parent)
        : QObject(parent)
        , m_execute(std::move(execute))
    {
        m_value.setBinding(std::move(of));
        m_notifier = m_value.addNotifier([this] { scheduleRerun(); });
        m_execute(m_value.value());
    }

private:
    // However many changes arrive before the next turn of the event loop, the
    // expression is evaluated and `execute` called once for them.
    void scheduleRerun()
    {
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scheduled = false;
                m_execute(m_value.value());
            },
            Qt::QueuedConnection);
    }

    QProperty<T> m_value;
    QPropertyNotifier m_notifier;
    std::function<void(T)> m_execute;
    bool m_scheduled = false;
};
} // namespace detail

// Evaluates `of` while recording the bindable properties (QProperty,
// Q_OBJECT_BINDABLE_PROPERTY) it reads, passes the value to `execute`, and
// re-runs both on an event-loop turn after any recorded property changes. The
// cycle lives as long as `context` (the application object by default).
template <class F, class E>
void withObservationTracking(F of, E execute, QObject* context = QCoreApplication::instance())
{
    using T = std::invoke_result_t<F>;
    new detail::ObservationTracker<T>(
        std::function<T()>(std::move(of)), std::function<void(T)>(std::move(execute)), context);
}

} // namespace orvix
