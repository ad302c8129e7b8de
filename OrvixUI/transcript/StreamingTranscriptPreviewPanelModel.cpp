/*
 * Keeps the panel's inputs and scroll state, and tells the view when to scroll to the end. Input
 * setters ignore equal values, announce a change and, for transcript content, ask to follow it.
 * Reports from the two scroll areas go through m_transcript and m_chat, which call back with the
 * user's activity; that drives the indicators and their delayed hiding. The appeared and
 * disappeared calls bracket each area's time in view, and content changes request scrolls only
 * between them.
 */
#include "transcript/StreamingTranscriptPreviewPanelModel.h"

#include "panels/TooltipClock.h"

#include <QPointer>
#include <QVariantMap>

namespace orvix {

namespace {

// These are the values handed to the tab picker and compared with the selected tab, so both sides
// must use the same spelling.
const QString panelTranscriptTab = QStringLiteral("transcript");
const QString panelNotesTab = QStringLiteral("notes");
const QString panelChatTab = QStringLiteral("aiChat");

} // namespace

// The callbacks capture this and are passed to members of the model, one for each scroll area, so
// the two report separately.
StreamingTranscriptPreviewPanelModel::StreamingTranscriptPreviewPanelModel(QObject* parent)
    : QObject(parent)
    , m_transcript(transcriptNearBottomThreshold, [this](bool active) { transcriptActivity(active); })
    , m_chat([this](bool active) { chatActivity(active); })
{
}

StreamingTranscriptPreviewPanelModel::~StreamingTranscriptPreviewPanelModel() = default;

TooltipClock& StreamingTranscriptPreviewPanelModel::clock() const
{
    // Looked up at each scheduling, so a clock set later applies from the next activity report
    // onwards.
    return m_clock ? *m_clock : TooltipClock::system();
}

// MARK: - Inputs

void StreamingTranscriptPreviewPanelModel::setConfirmedText(const QString& text)
{
    if (text == m_confirmedText)
        return;
    m_confirmedText = text;
    emit inputsChanged();
    // The "Jump to latest" state depends on whether there is visible content but is announced
    // through this signal, so content setters must emit both. Both go out before the scroll
    // request, so that bindings already have the new text by then.
    emit scrollStateChanged();
    followTranscriptChange();
}

void StreamingTranscriptPreviewPanelModel::setPendingText(const QString& text)
{
    if (text == m_pendingText)
        return;
    m_pendingText = text;
    emit inputsChanged();
    emit scrollStateChanged();
    followTranscriptChange();
}

void StreamingTranscriptPreviewPanelModel::setSpeakerSegments(const QVariantList& segments)
{
    if (segments == m_speakerSegments)
        return;
    m_speakerSegments = segments;
    emit inputsChanged();
    emit scrollStateChanged();
    followTranscriptChange();
}

void StreamingTranscriptPreviewPanelModel::setPrefersSpeakerLabeledLayout(bool prefers)
{
    if (prefers == m_prefersSpeakerLabeledLayout)
        return;
    m_prefersSpeakerLabeledLayout = prefers;
    // The layout preference leaves the transcript's content as it is, so nothing is followed here.
    emit inputsChanged();
}

void StreamingTranscriptPreviewPanelModel::setSelectedTab(const QString& tab)
{
    if (tab == m_selectedTab)
        return;
    m_selectedTab = tab;
    emit inputsChanged();
    // If the chat is not in view yet, the request is left to chatAppeared(), which makes the same
    // jump without animation.
    if (tab == panelChatTab && m_chatInView)
        emit scrollChatToBottom(false);
}

void StreamingTranscriptPreviewPanelModel::setHasNotesContent(bool has)
{
    if (has == m_hasNotesContent)
        return;
    m_hasNotesContent = has;
    emit inputsChanged();
}

void StreamingTranscriptPreviewPanelModel::setHasBottomAccessory(bool has)
{
    if (has == m_hasBottomAccessory)
        return;
    m_hasBottomAccessory = has;
    emit inputsChanged();
}

// MARK: - Derived values

bool StreamingTranscriptPreviewPanelModel::usesTabbedLayout() const
{
    // Speaker segments alone switch to tabs, even when the host did not ask for that layout.
    return m_prefersSpeakerLabeledLayout || !m_speakerSegments.isEmpty();
}

QString StreamingTranscriptPreviewPanelModel::shownTab() const
{
    if (!usesTabbedLayout())
        return panelTranscriptTab;
    if (m_selectedTab == panelNotesTab || m_selectedTab == panelChatTab)
        return m_selectedTab;
    return panelTranscriptTab;
}

QVariantList StreamingTranscriptPreviewPanelModel::tabPickerItems() const
{
    QVariantList items{
        QVariantMap{{QStringLiteral("value"), panelTranscriptTab}, {QStringLiteral("title"), tr("Transcript")}}};
    if (m_hasNotesContent)
        items.append(QVariantMap{{QStringLiteral("value"), panelNotesTab}, {QStringLiteral("title"), tr("Notes")}});
    items.append(QVariantMap{{QStringLiteral("value"), panelChatTab}, {QStringLiteral("title"), tr("AI Chat")}});
    return items;
}

bool StreamingTranscriptPreviewPanelModel::hasVisibleTranscriptContent() const
{
    // Text made up only of whitespace, such as a space and a line break, counts as empty, while a
    // non-empty segment list counts without a look at its entries.
    return !m_confirmedText.trimmed().isEmpty() || !m_pendingText.trimmed().isEmpty() || !m_speakerSegments.isEmpty();
}

bool StreamingTranscriptPreviewPanelModel::showsBottomBar() const
{
    return m_hasBottomAccessory || m_selectedTab == panelChatTab;
}

bool StreamingTranscriptPreviewPanelModel::showsComposer() const
{
    // The plain layout has no chat, whatever is selected.
    return usesTabbedLayout() && showsBottomBar() && m_selectedTab == panelChatTab;
}

double StreamingTranscriptPreviewPanelModel::accessoryBottomInset() const
{
    // Directly above the composer, closer.
    return showsComposer() ? 2 : 4;
}

// MARK: - The transcript's scrolling

void StreamingTranscriptPreviewPanelModel::changeFlags(const TranscriptScrollTracking::Flags& before)
{
    // Compares whole flag sets, so callers can pass on every report and QML is notified only when
    // a flag differs.
    if (before != m_transcript.flags())
        emit scrollStateChanged();
}

void StreamingTranscriptPreviewPanelModel::transcriptAppeared()
{
    m_transcriptInView = true;
    // Plain auto drops the reference that flags() returns, making this a copy. A reference would
    // change along with the tracker, and the comparison in changeFlags() would never find a
    // difference.
    const auto before = m_transcript.flags();
    auto flags = before;
    flags.autoFollowStreaming = true;
    m_transcript.setFlags(flags);
    changeFlags(before);
    emit scrollTranscriptToBottom(false);
}

void StreamingTranscriptPreviewPanelModel::transcriptDisappeared()
{
    m_transcriptInView = false;
    // A negative height means that none is known, so the first geometry after the area returns is
    // not mistaken for growth.
    m_lastContentHeight = -1;
    m_transcript.reset();
    // Done after the tracker's reset, so that a hide scheduled by a report during that reset would
    // be let go as well. The indicator is then hidden right here instead of after the delay.
    m_transcriptHideTask.reset();
    if (std::exchange(m_showsTranscriptIndicators, false))
        emit scrollStateChanged();
}

void StreamingTranscriptPreviewPanelModel::transcriptGeometryChanged(
    double contentHeight, double offset, double viewportHeight)
{
    const auto before = m_transcript.flags();
    m_transcript.geometryChanged(contentHeight, offset, viewportHeight);
    changeFlags(before);
    // New text is laid out after the change that brought it (a positioner's layout comes later than the deferred
    // scroll): content that grows past the end while following is scrolled to once more.
    const bool grew = m_lastContentHeight >= 0 && contentHeight > m_lastContentHeight;
    // Stored before the signal below, because a slot that scrolls at once may report geometry
    // again, and that report must be compared with this height.
    m_lastContentHeight = contentHeight;
    const auto& flags = m_transcript.flags();
    // The flags are read after the tracker has taken in this geometry, so its latest decision
    // about following applies. A remaining distance of 0.5 or less counts as being at the end and
    // requests no scroll.
    if (grew && m_transcriptInView && flags.autoFollowStreaming && !flags.userIsDraggingScroll
        && TranscriptScrollTracking::distanceToBottom(contentHeight, offset, viewportHeight) > 0.5)
        emit scrollTranscriptToBottom(true);
}

void StreamingTranscriptPreviewPanelModel::transcriptPhaseChanged(ScrollPhase::Value phase)
{
    const auto before = m_transcript.flags();
    m_transcript.phaseChanged(phase);
    changeFlags(before);
}

void StreamingTranscriptPreviewPanelModel::jumpToLatest()
{
    const auto before = m_transcript.flags();
    auto flags = before;
    // Set ahead of the actual scroll, so that the "Jump to latest" offer disappears at once and
    // not when the animation arrives.
    flags.isNearBottom = true;
    flags.autoFollowStreaming = true;
    // The press ends a wheel gesture whose end has not been told yet: words laid out after this scroll are then
    // followed too, not taken for the user's own scrolling.
    flags.userIsDraggingScroll = false;
    m_transcript.setFlags(flags);
    changeFlags(before);
    emit scrollTranscriptToBottom(true);
}

void StreamingTranscriptPreviewPanelModel::followTranscriptChange()
{
    // Changes before the scroll area is in view are its first content, which its appearance scrolls to.
    if (!m_transcriptInView)
        return;
    const auto& flags = m_transcript.flags();
    // A gesture under way wins over following, so new text does not pull the view from under the
    // user. The follow flag is left alone, and if it is still set after the gesture, the next
    // change scrolls again.
    if (flags.userIsDraggingScroll)
        return;
    if (flags.autoFollowStreaming)
        emit scrollTranscriptToBottom(true);
}

// MARK: - The chat's scrolling

void StreamingTranscriptPreviewPanelModel::chatAppeared()
{
    m_chatInView = true;
    // Unlike the transcript, the chat has no follow flag to restore; appearing simply shows its
    // end.
    emit scrollChatToBottom(false);
}

void StreamingTranscriptPreviewPanelModel::chatDisappeared()
{
    m_chatInView = false;
    m_chat.reset();
    m_chatHideTask.reset();
    if (std::exchange(m_showsChatIndicators, false))
        emit scrollStateChanged();
}

void StreamingTranscriptPreviewPanelModel::chatContentChanged()
{
    if (m_chatInView)
        emit scrollChatToBottom(true);
}

void StreamingTranscriptPreviewPanelModel::chatOffsetChanged(double offset)
{
    // Only the offset is passed on, since it serves the indicator alone and chat scrolling does
    // not depend on nearness to the end.
    m_chat.offsetChanged(offset);
}

void StreamingTranscriptPreviewPanelModel::chatPhaseChanged(ScrollPhase::Value phase)
{
    m_chat.phaseChanged(phase);
}

// MARK: - Scroll indicators

void StreamingTranscriptPreviewPanelModel::transcriptActivity(bool active)
{
    // Each area hands over its own flag and hide handle, so activity in one does not prolong the
    // other's indicator.
    indicatorActivity(active, m_showsTranscriptIndicators, m_transcriptHideTask);
}

void StreamingTranscriptPreviewPanelModel::chatActivity(bool active)
{
    indicatorActivity(active, m_showsChatIndicators, m_chatHideTask);
}

// The end of activity does not hide the indicator at once; it only restarts the wait. With the
// delay of 2 seconds, activity reported at 0 and its end at 1.5 hide it at 3.5.
void StreamingTranscriptPreviewPanelModel::indicatorActivity(bool active, bool& shows, std::shared_ptr<void>& hideTask)
{
    hideTask.reset();
    // The exchange sets the flag and returns its former value, so repeated activity reports notify
    // QML only once.
    if (active && !std::exchange(shows, true))
        emit scrollStateChanged();
    // Every report, of activity or of its end, starts the delay again.
    QPointer<StreamingTranscriptPreviewPanelModel> self(this);
    // Both pointers lead to members of this model and are valid only while it lives, which is why
    // the callback checks self before using them.
    bool* flag = &shows;
    std::shared_ptr<void>* task = &hideTask;
    hideTask = clock().schedule(scrollIndicatorHideDelaySeconds, [self, flag, task] {
        if (!self)
            return;
        task->reset();
        if (std::exchange(*flag, false))
            emit self->scrollStateChanged();
    });
}

} // namespace orvix
