/*
 * Works out whether the user is scrolling a view and whether a transcript should keep following
 * its growing text. One class derives a phase from a Flickable's properties, its wheel events and
 * a programmatic flag; the two trackers take phases and offsets and report activity through a
 * callback. A tracker reports movement only while the last phase marked it active, so the phase
 * has to arrive before the movement it belongs to.
 */
#include "transcript/ScrollActivityTracking.h"

#include <QEvent>
#include <QMetaProperty>

#include <cmath>
#include <utility>

namespace orvix {

namespace {

// Movements this small are the scroll view settling on whole pixels, not the user scrolling.
constexpr double scrollActivityMinimumMove = 0.5;

} // namespace

// MARK: - The transcript's following rules

TranscriptScrollTracking::TranscriptScrollTracking(double nearBottomThreshold, ActivityReport report)
    : m_threshold(nearBottomThreshold)
    , m_report(std::move(report))
{
}

double TranscriptScrollTracking::distanceToBottom(double contentHeight, double offset, double viewportHeight)
{
    // Content of 1000 at offset 300 in a viewport of 600 leaves 100 below. Past the end the result
    // is negative, which a threshold of 0 or more still counts as near.
    return contentHeight - offset - viewportHeight;
}

void TranscriptScrollTracking::geometryChanged(double contentHeight, double offset, double viewportHeight)
{
    const bool near = m_threshold >= distanceToBottom(contentHeight, offset, viewportHeight);
    // The first geometry is only a baseline: it changes no flag and is not reported as a move,
    // whatever its offset.
    if (!m_hasGeometry) {
        m_hasGeometry = true;
        m_near = near;
        m_offset = offset;
        return;
    }
    // Only crossing the threshold acts here. Arriving near the bottom turns the following on, even
    // in the middle of a drag; leaving turns it off only while the user scrolls.
    if (near != m_near) {
        m_near = near;
        m_flags.isNearBottom = near;
        if (near)
            m_flags.autoFollowStreaming = true;
        else if (m_flags.userIsDraggingScroll)
            m_flags.autoFollowStreaming = false;
        // Text growing below the viewport while nobody scrolls leaves the following on.
    }
    // The stored offset moves on even when nothing is reported, so each call is measured against
    // the one before: a run of 0.4 steps reports nothing, however far it goes.
    const double old = std::exchange(m_offset, offset);
    if (m_activityActive && std::abs(offset - old) > scrollActivityMinimumMove && m_report)
        m_report(true);
}

void TranscriptScrollTracking::phaseChanged(ScrollPhase::Value phase)
{
    switch (phase) {
    case ScrollPhase::tracking:
    case ScrollPhase::interacting:
        m_activityActive = true;
        m_flags.userIsDraggingScroll = true;
        m_flags.autoFollowStreaming = false;
        break;
    // Unlike a drag, this leaves the following alone, so a fling that has just reached the bottom
    // and turned it on does not lose it again.
    case ScrollPhase::decelerating:
        m_activityActive = true;
        m_flags.userIsDraggingScroll = true;
        break;
    case ScrollPhase::idle:
    case ScrollPhase::animating:
        m_activityActive = false;
        m_flags.userIsDraggingScroll = false;
        // A drag that never left the bottom area switched the following off without crossing the
        // threshold, so it has to be resumed here.
        if (m_flags.isNearBottom)
            m_flags.autoFollowStreaming = true;
        break;
    }
    if (m_report)
        m_report(ScrollPhase::isUserGesture(phase));
}

void TranscriptScrollTracking::reset()
{
    m_activityActive = false;
    // The next geometry becomes a new baseline, so a jump to other content is not reported as
    // scrolling. The flags keep their values.
    m_hasGeometry = false;
}

// MARK: - The chat's reports

PanelScrollIndicatorTracking::PanelScrollIndicatorTracking(ActivityReport report) : m_report(std::move(report)) { }

void PanelScrollIndicatorTracking::offsetChanged(double offset)
{
    if (!m_hasOffset) {
        m_hasOffset = true;
        m_offset = offset;
        return;
    }
    const double old = std::exchange(m_offset, offset);
    if (m_activityActive && std::abs(offset - old) > scrollActivityMinimumMove && m_report)
        m_report(true);
}

void PanelScrollIndicatorTracking::phaseChanged(ScrollPhase::Value phase)
{
    m_activityActive = ScrollPhase::isUserGesture(phase);
    if (m_report)
        m_report(m_activityActive);
}

void PanelScrollIndicatorTracking::reset()
{
    m_activityActive = false;
    m_hasOffset = false;
}

// MARK: - A Flickable's phase

FlickableScrollPhase::FlickableScrollPhase(QObject* parent) : QObject(parent)
{
    m_wheelRest.setSingleShot(true);
    m_wheelRest.setInterval(wheelRestMs);
    connect(&m_wheelRest, &QTimer::timeout, this, [this] {
        m_wheeling = false;
        update();
    });
}

// The order of the tests is the priority. A dragged Flickable is usually moving too, so dragging
// comes first, and a programmatic scroll must be caught before movement would make it look like a
// fling.
ScrollPhase::Value FlickableScrollPhase::phaseFor(bool dragging, bool wheeling, bool moving, bool programmatic)
{
    if (dragging)
        return ScrollPhase::tracking;
    if (wheeling)
        return ScrollPhase::interacting;
    if (programmatic)
        return ScrollPhase::animating;
    if (moving)
        return ScrollPhase::decelerating;
    return ScrollPhase::idle;
}

void FlickableScrollPhase::setFlickable(QQuickItem* flickable)
{
    if (flickable == m_flickable)
        return;
    // The old item is let go first, or its signals and wheel events would go on driving this
    // object's phase.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (m_flickable)
        m_flickable->removeEventFilter(this);
    m_flickable = flickable;
    if (m_flickable) {
        // Wheel events reach the Flickable through its event filters first.
        m_flickable->installEventFilter(this);
        const QMetaObject* meta = m_flickable->metaObject();
        // The properties are looked up by name at run time, so their signals are connected through
        // QMetaMethod. This needs update() to stay visible to the meta-object, as a slot or an
        // invokable method.
        const int updateIndex = metaObject()->indexOfMethod("update()");
        for (const char* name : {"dragging", "moving"}) {
            const QMetaProperty property = meta->property(meta->indexOfProperty(name));
            if (property.hasNotifySignal())
                m_connections.append(
                    connect(m_flickable, property.notifySignal(), this, metaObject()->method(updateIndex)));
        }
    }
    emit flickableChanged();
    update();
}

void FlickableScrollPhase::setProgrammaticScrolling(bool scrolling)
{
    if (scrolling == m_programmatic)
        return;
    m_programmatic = scrolling;
    emit programmaticScrollingChanged();
    update();
}

bool FlickableScrollPhase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_flickable && event->type() == QEvent::Wheel) {
        m_wheeling = true;
        // Each wheel event restarts the single-shot timer, so the wheel phase lasts until
        // wheelRestMs pass without another one.
        m_wheelRest.start();
        update();
    }
    // The event is only observed: returning false lets it go on to the Flickable, which does the
    // scrolling.
    return false;
}

void FlickableScrollPhase::update()
{
    const bool dragging = m_flickable && m_flickable->property("dragging").toBool();
    const bool moving = m_flickable && m_flickable->property("moving").toBool();
    const ScrollPhase::Value phase = phaseFor(dragging, m_wheeling, moving, m_programmatic);
    // Several inputs can change without changing the outcome, such as moving during a drag, so the
    // signal is sent only for a new phase.
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

} // namespace orvix
