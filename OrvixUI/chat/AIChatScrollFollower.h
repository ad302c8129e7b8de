#pragma once

#include "chat/AIChatMessage.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvix {

class AIChatMessageListModel;

// The measurement of one row of the message list: its role, height and top edge from the top of the visible
// area (negative once it has scrolled above it).
struct AIChatMessageLayoutMetrics {
    AIChatRole role = AIChatRole::user;
    double height = 0;
    double minY = 0;
    bool operator==(const AIChatMessageLayoutMetrics&) const = default;
};

// When the conversation view scrolls to its end: at once when the user sends; while an answer streams, after
// each move of the end, as long as the user stays near the end and the step fits in a budget worked out when
// the answer starts (the distance that brings the user's question to the top, or the room left below a question
// already near the top), at most once per 0.16 s (a refused step stays owed until the next move). The view feeds
// it the measurements and applies the scroll it asks for (`scrollToBottomRequested`).
class AIChatScrollFollower : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvix::AIChatMessageListModel* messages READ messages WRITE setMessages NOTIFY messagesChanged)
    // The conversation area's height, the composer's area below the list included, and that area's height.
    Q_PROPERTY(double viewportHeight READ viewportHeight WRITE setViewportHeight NOTIFY measurementsChanged)
    Q_PROPERTY(
        double composerInsetHeight READ composerInsetHeight WRITE setComposerInsetHeight NOTIFY measurementsChanged)
    // The end of the content, from the top of the visible area.
    Q_PROPERTY(double bottomAnchorMinY READ bottomAnchorMinY NOTIFY measurementsChanged)
    Q_PROPERTY(bool showsScrollToBottomButton READ showsScrollToBottomButton NOTIFY measurementsChanged)
    // The row of the last question, -1 for none (the view measures that row for `reportRow`).
    Q_PROPERTY(int lastUserRow READ lastUserRow NOTIFY messagesChanged)
public:
    static constexpr double streamAutoScrollMinimumInterval = 0.16;
    static constexpr double scrollToBottomButtonThreshold = 120;

    explicit AIChatScrollFollower(QObject* parent = nullptr);

    // Seconds of a clock that only moves forward (a test moves its own).
    void setClock(std::function<double()> now) { m_now = std::move(now); }

    AIChatMessageListModel* messages() const { return m_source; }
    void setMessages(AIChatMessageListModel* source);
    double viewportHeight() const { return m_viewportHeight; }
    void setViewportHeight(double height);
    double composerInsetHeight() const { return m_composerInsetHeight; }
    void setComposerInsetHeight(double height);
    double bottomAnchorMinY() const { return m_bottomAnchorMinY; }
    int lastUserRow() const;

    // A row's measurement (NaN height: not measured, forgotten).
    Q_INVOKABLE void reportRow(const QString& id, bool isUser, double height, double minY);
    void setRowMetrics(const QUuid& id, const AIChatMessageLayoutMetrics& metrics) { m_metrics.insert(id, metrics); }
    // The end moved; carries out an owed follow-up scroll when it may.
    Q_INVOKABLE void bottomAnchorMoved(double minY);
    // The jump button: following stops, and the view scrolls to its end.
    Q_INVOKABLE void jumpToBottom();

    bool showsScrollToBottomButton() const;
    bool isScrolledNearBottom() const;
    double visibleRoomBelowLastUserMessage() const;

    void handleMessagesChange(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after);
    static bool userMessageWasAppended(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after);
    static std::optional<QUuid> streamingMessageID(
        const QList<AIChatMessage>& before, const QList<AIChatMessage>& after);

    // The stream state, for tests.
    std::optional<QUuid> trackedStreamMessageID() const { return m_trackedID; }
    double autoScrolledDistance() const { return m_scrolledDistance; }
    double autoScrollBudget() const { return m_budget; }
    bool scrollOwed() const { return m_pendingID.has_value(); }

signals:
    void messagesChanged();
    void measurementsChanged();
    // Scroll so that the end of the content meets the bottom of the visible area (animated, 0.3 s).
    void scrollToBottomRequested();

private:
    void resetStreamAutoScroll();
    void performPendingStreamAutoScroll();
    std::optional<AIChatMessageLayoutMetrics> lastUserMetrics() const;

    QPointer<AIChatMessageListModel> m_source;
    QMetaObject::Connection m_sourceConnection;
    std::function<double()> m_now;
    double m_viewportHeight = 0;
    double m_bottomAnchorMinY = 0;
    double m_composerInsetHeight = 0;
    QHash<QUuid, AIChatMessageLayoutMetrics> m_metrics;
    std::optional<QUuid> m_trackedID;
    double m_scrolledDistance = 0;
    double m_budget = 0;
    std::optional<QUuid> m_pendingID;
    double m_lastScrollTime = 0;
};

} // namespace orvix
