/*
 * Decides when the conversation view should scroll to its end and asks for it by signal. A message
 * change either asks at once or, when one answer grew in place, leaves a step owed, because the
 * new text has not been measured yet. The next report of the content's end then settles that step
 * against nearness to the end, the budget and the clock. So the list change has to arrive before
 * the measurement it causes.
 */
#include "chat/AIChatScrollFollower.h"

#include "chat/AIChatMessageListModel.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace orvix {

AIChatScrollFollower::AIChatScrollFollower(QObject* parent)
    : QObject(parent)
    , m_now([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
{
}

// A null source is allowed: the old connection goes, and both signals still go out because the
// getters behind them read the source.
void AIChatScrollFollower::setMessages(AIChatMessageListModel* source)
{
    if (source == m_source)
        return;
    if (m_sourceConnection)
        disconnect(m_sourceConnection);
    m_source = source;
    if (source) {
        m_sourceConnection = connect(source, &AIChatMessageListModel::messagesReplaced, this,
            [this](const QList<AIChatMessage>& before, const QList<AIChatMessage>& after) {
                // The stream state is settled first, so whoever handles the signals sees it in
                // step with the new list. measurementsChanged is needed too, as the button depends
                // on whether the list is empty.
                handleMessagesChange(before, after);
                emit messagesChanged();
                emit measurementsChanged();
            });
    }
    emit messagesChanged();
    emit measurementsChanged();
}

void AIChatScrollFollower::setViewportHeight(double height)
{
    if (height == m_viewportHeight)
        return;
    m_viewportHeight = height;
    emit measurementsChanged();
}

void AIChatScrollFollower::setComposerInsetHeight(double height)
{
    if (height == m_composerInsetHeight)
        return;
    m_composerInsetHeight = height;
    emit measurementsChanged();
}

int AIChatScrollFollower::lastUserRow() const
{
    if (!m_source)
        return -1;
    const QList<AIChatMessage>& messages = m_source->messages();
    for (qsizetype row = messages.size() - 1; row >= 0; --row) {
        if (messages[row].role == AIChatRole::user)
            return int(row);
    }
    return -1;
}

void AIChatScrollFollower::reportRow(const QString& id, bool isUser, double height, double minY)
{
    const QUuid uuid = QUuid::fromString(id);
    // Either value being NaN drops the row, so a height is not kept without a position.
    if (std::isnan(height) || std::isnan(minY)) {
        m_metrics.remove(uuid);
        return;
    }
    m_metrics.insert(uuid, {isUser ? AIChatRole::user : AIChatRole::assistant, height, minY});
}

bool AIChatScrollFollower::showsScrollToBottomButton() const
{
    if (!m_source || m_source->messages().isEmpty())
        return false;
    return m_bottomAnchorMinY - m_viewportHeight > scrollToBottomButtonThreshold;
}

// Near means that the end lies no further below the viewport than the height left above the
// composer. With a viewport of 800 and an inset of 200, an end at 1400 still counts and one at
// 1401 does not.
bool AIChatScrollFollower::isScrolledNearBottom() const
{
    if (!m_source || m_source->messages().isEmpty())
        return false;
    if (m_viewportHeight <= m_composerInsetHeight)
        return true;
    return m_bottomAnchorMinY - m_viewportHeight <= std::max(0.0, m_viewportHeight - m_composerInsetHeight);
}

std::optional<AIChatMessageLayoutMetrics> AIChatScrollFollower::lastUserMetrics() const
{
    if (!m_source)
        return std::nullopt;
    const QList<AIChatMessage>& messages = m_source->messages();
    for (qsizetype row = messages.size() - 1; row >= 0; --row) {
        if (messages[row].role != AIChatRole::user)
            continue;
        const auto found = m_metrics.constFind(messages[row].id);
        // An unmeasured last question gives nothing. Falling back to an older question would work
        // out the budget from the wrong row.
        if (found == m_metrics.cend())
            return std::nullopt;
        return *found;
    }
    return std::nullopt;
}

double AIChatScrollFollower::visibleRoomBelowLastUserMessage() const
{
    if (m_viewportHeight <= m_composerInsetHeight)
        return 0;
    const double visible = m_viewportHeight - m_composerInsetHeight;
    const std::optional<AIChatMessageLayoutMetrics> question = lastUserMetrics();
    // The question is cut to the visible height, so the result stays between 0 and that height. A
    // viewport of 800, an inset of 200 and a question of 150 leave 450; an unmeasured question
    // leaves the full 600.
    const double height = std::min(visible, std::max(question ? question->height : 0.0, 0.0));
    return std::max(visible - height, 0.0);
}

bool AIChatScrollFollower::userMessageWasAppended(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after)
{
    const qsizetype grown = after.size() - before.size();
    // A send adds the question, with or without a row for its answer. A list that goes from 0 to
    // 10 rows is not taken for a send, though it holds questions.
    if (grown != 1 && grown != 2)
        return false;
    for (qsizetype row = before.size(); row < after.size(); ++row) {
        if (after[row].role == AIChatRole::user)
            return true;
    }
    return false;
}

std::optional<QUuid> AIChatScrollFollower::streamingMessageID(
    const QList<AIChatMessage>& before, const QList<AIChatMessage>& after)
{
    if (before.size() != after.size() || after.isEmpty())
        return std::nullopt;
    qsizetype differing = -1;
    for (qsizetype row = 0; row < after.size(); ++row) {
        if (before[row] == after[row])
            continue;
        // A second differing row means more than one answer growing, so the caller treats it as a
        // general change.
        if (differing >= 0)
            return std::nullopt;
        differing = row;
    }
    if (differing < 0)
        return std::nullopt;
    const AIChatMessage& was = before[differing];
    const AIChatMessage& now = after[differing];
    if (was.id != now.id || now.role != AIChatRole::assistant)
        return std::nullopt;
    if (was.text == now.text && was.stableText == now.stableText && was.streamingTail == now.streamingTail
        && was.isLoading == now.isLoading)
        return std::nullopt;
    return now.id;
}

void AIChatScrollFollower::handleMessagesChange(const QList<AIChatMessage>& before, const QList<AIChatMessage>& after)
{
    if (after.isEmpty()) {
        resetStreamAutoScroll();
        return;
    }
    // Tested before the general case below, which scrolls only when the user is near the end; a
    // sent question scrolls from anywhere.
    if (userMessageWasAppended(before, after)) {
        resetStreamAutoScroll();
        emit scrollToBottomRequested();
        return;
    }
    const std::optional<QUuid> id = streamingMessageID(before, after);
    if (!id) {
        resetStreamAutoScroll();
        if (isScrolledNearBottom())
            emit scrollToBottomRequested();
        return;
    }
    // The budget is set once per tracked answer, and later chunks go on using it up. A question
    // 100 high has a threshold of 35: with its top at 300 the budget is 300, with its top at 20 it
    // is the room below. The clamp gives a question 400 high a threshold of 72, not 140.
    if (id != m_trackedID) {
        m_trackedID = id;
        m_scrolledDistance = 0;
        const std::optional<AIChatMessageLayoutMetrics> question = lastUserMetrics();
        const double top = std::max(question ? question->minY : 0.0, 0.0);
        const double threshold = std::clamp(0.35 * (question ? question->height : 0.0), 24.0, 72.0);
        m_budget = top >= threshold ? top : visibleRoomBelowLastUserMessage();
    }
    m_pendingID = id;
}

void AIChatScrollFollower::bottomAnchorMoved(double minY)
{
    if (minY != m_bottomAnchorMinY) {
        m_bottomAnchorMinY = minY;
        emit measurementsChanged();
    }
    // Runs even when the end has not moved, so a repeated report can retry a step that the
    // interval held back.
    performPendingStreamAutoScroll();
}

void AIChatScrollFollower::performPendingStreamAutoScroll()
{
    if (!m_pendingID)
        return;
    // Taken out before the checks, so a refused step is dropped; only the interval branch at the
    // end puts it back.
    const QUuid pending = *std::exchange(m_pendingID, std::nullopt);
    if (m_trackedID != pending)
        return;
    if (!isScrolledNearBottom())
        return;
    if (m_viewportHeight <= 0) {
        emit scrollToBottomRequested();
        return;
    }
    const double overflow = m_bottomAnchorMinY - m_viewportHeight;
    if (overflow <= 0)
        return;
    const double remaining = m_budget - m_scrolledDistance;
    // A step is taken whole or not at all. With a budget of 300 and 260 used, 40 remain, so an
    // overflow of 50 is refused.
    if (remaining <= 0 || remaining < overflow)
        return;
    const double now = m_now();
    if (now - m_lastScrollTime >= streamAutoScrollMinimumInterval) {
        m_lastScrollTime = now;
        m_scrolledDistance += overflow;
        emit scrollToBottomRequested();
    } else {
        m_pendingID = pending;
    }
}

void AIChatScrollFollower::jumpToBottom()
{
    resetStreamAutoScroll();
    emit scrollToBottomRequested();
}

void AIChatScrollFollower::resetStreamAutoScroll()
{
    // Without a tracked id, the next chunk starts a new budget, even for the same answer.
    m_trackedID.reset();
    m_scrolledDistance = 0;
    m_budget = 0;
    m_pendingID.reset();
    m_lastScrollTime = 0;
}

} // namespace orvix
