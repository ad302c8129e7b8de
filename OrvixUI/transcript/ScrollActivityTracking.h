#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

// What a scroll area is doing: the user's gestures (tracking a drag, interacting with the wheel, a fling
// decelerating), a programmatic scroll animating, or nothing.
namespace ScrollPhase {
Q_NAMESPACE
QML_ELEMENT
enum Value { idle, tracking, interacting, decelerating, animating };
Q_ENUM_NS(Value)

inline bool isUserGesture(Value phase)
{
    return phase == tracking || phase == interacting || phase == decelerating;
}
} // namespace ScrollPhase

// The transcript's following rules, fed by the scroll area's geometry and phases: whether the viewport is at the
// end (within the threshold), whether new text is scrolled into view, and whether the user's gesture is under
// way; and the reports of the user's scrolling that show the scroll indicator.
class TranscriptScrollTracking {
public:
    struct Flags {
        bool isNearBottom = true;
        bool autoFollowStreaming = true;
        bool userIsDraggingScroll = false;

        bool operator==(const Flags&) const = default;
    };
    // Called with true while the user scrolls and with false when the user's scrolling ends.
    using ActivityReport = std::function<void(bool)>;

    TranscriptScrollTracking(double nearBottomThreshold, ActivityReport report);

    // Negative when the content is shorter than the viewport.
    static double distanceToBottom(double contentHeight, double offset, double viewportHeight);

    // The scroll area's geometry. The first one only sets where the rules start from; the near-bottom rule acts
    // when nearness changes, the offset rule on every move.
    void geometryChanged(double contentHeight, double offset, double viewportHeight);
    void phaseChanged(ScrollPhase::Value phase);
    // The area left the view: the gesture state starts afresh when it comes back (the flags stay).
    void reset();

    const Flags& flags() const { return m_flags; }
    // The panel's own changes ("Jump to latest", the area coming into view).
    void setFlags(const Flags& flags) { m_flags = flags; }
    bool isUserScrollActivityActive() const { return m_activityActive; }

private:
    double m_threshold;
    ActivityReport m_report;
    Flags m_flags;
    bool m_activityActive = false;
    bool m_hasGeometry = false;
    bool m_near = true;
    double m_offset = 0;
};

// The chat's scroll area reports only its user's scrolling.
class PanelScrollIndicatorTracking {
public:
    using ActivityReport = TranscriptScrollTracking::ActivityReport;

    explicit PanelScrollIndicatorTracking(ActivityReport report);

    void offsetChanged(double offset);
    void phaseChanged(ScrollPhase::Value phase);
    void reset();
    bool isUserScrollActivityActive() const { return m_activityActive; }

private:
    ActivityReport m_report;
    bool m_activityActive = false;
    bool m_hasOffset = false;
    double m_offset = 0;
};

// A Flickable's scroll phase: a drag is tracking, a wheel step interacting (until the wheel rests), a fling or
// the return into bounds after a gesture decelerating, the caller's own scroll animation (`programmaticScrolling`)
// animating, and otherwise idle.
class FlickableScrollPhase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
    Q_PROPERTY(bool programmaticScrolling READ programmaticScrolling WRITE setProgrammaticScrolling NOTIFY
            programmaticScrollingChanged)
    Q_PROPERTY(orvix::ScrollPhase::Value phase READ phase NOTIFY phaseChanged)
public:
    // How long after its last step the wheel counts as resting.
    static constexpr int wheelRestMs = 150;

    explicit FlickableScrollPhase(QObject* parent = nullptr);

    QQuickItem* flickable() const { return m_flickable; }
    void setFlickable(QQuickItem* flickable);
    bool programmaticScrolling() const { return m_programmatic; }
    void setProgrammaticScrolling(bool scrolling);
    ScrollPhase::Value phase() const { return m_phase; }

    // The phase for the Flickable's state.
    static ScrollPhase::Value phaseFor(bool dragging, bool wheeling, bool moving, bool programmatic);

signals:
    void flickableChanged();
    void programmaticScrollingChanged();
    void phaseChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void update();

private:
    QPointer<QQuickItem> m_flickable;
    bool m_programmatic = false;
    bool m_wheeling = false;
    QTimer m_wheelRest;
    ScrollPhase::Value m_phase = ScrollPhase::idle;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace orvix
