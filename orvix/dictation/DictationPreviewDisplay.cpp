/*
 * Holds the preview state that observers read through properties and drives a window through two
 * optional callbacks. A session begins with empty text and a shown window, each update replaces
 * the content whole, and the end hides the window. Setters store the new value before they signal,
 * so an observer reading back sees the current state.
 */
#include "dictation/DictationPreviewDisplay.h"

namespace orvix {

DictationPreviewDisplay::DictationPreviewDisplay(Window window, QObject* parent)
    : QObject(parent)
    , m_window(std::move(window))
{
}

QString DictationPreviewDisplay::previewText() const
{
    if (m_pendingText.isEmpty())
        return m_confirmedText;
    if (m_confirmedText.isEmpty())
        return m_pendingText;
    // Confirmed "good morning" and pending "every" give "good morning every"; with either part
    // empty no stray space appears.
    return m_confirmedText + QLatin1Char(' ') + m_pendingText;
}

void DictationPreviewDisplay::setSelectedTab(Tab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
}

QString DictationPreviewDisplay::selectedTabName() const
{
    switch (m_selectedTab) {
    case Tab::transcript:
        return QStringLiteral("transcript");
    case Tab::notes:
        return QStringLiteral("notes");
    case Tab::aiChat:
        return QStringLiteral("aiChat");
    }
    return QStringLiteral("transcript");
}

// An unknown name matches no branch and leaves the selection as it was.
void DictationPreviewDisplay::setSelectedTabName(const QString& name)
{
    if (name == QStringLiteral("notes"))
        setSelectedTab(Tab::notes);
    else if (name == QStringLiteral("aiChat"))
        setSelectedTab(Tab::aiChat);
    else if (name == QStringLiteral("transcript"))
        setSelectedTab(Tab::transcript);
}

void DictationPreviewDisplay::setWindowVisible(bool visible)
{
    if (m_isWindowVisible == visible)
        return;
    m_isWindowVisible = visible;
    emit windowVisibleChanged(visible);
}

void DictationPreviewDisplay::hideWindow()
{
    setWindowVisible(false);
    // Called even if the window already counted as hidden; only the signal is limited to real
    // changes.
    if (m_window.hide)
        m_window.hide();
}

void DictationPreviewDisplay::beginSession(bool usesSpeakerLabels)
{
    m_confirmedText.clear();
    m_pendingText.clear();
    m_speakerSegments.clear();
    m_usesSpeakerLabeledLayout = usesSpeakerLabels;
    // Beginning again during a running session clears the text and shows the window, but does not
    // announce the session a second time.
    const bool changed = !m_isSessionActive;
    m_isSessionActive = true;
    if (changed)
        emit sessionActiveChanged();
    emit previewChanged();
    setWindowVisible(true);
    if (m_window.show)
        m_window.show();
}

void DictationPreviewDisplay::updatePreview(const QString& confirmedText, const QString& pendingText,
    const std::optional<QList<DictationStreamingSpeakerSegment>>& speakerSegments)
{
    m_confirmedText = confirmedText;
    m_pendingText = pendingText;
    // An update without segments clears the earlier ones instead of keeping them.
    m_speakerSegments = speakerSegments.value_or(QList<DictationStreamingSpeakerSegment>());
    emit previewChanged();
}

// Confirmed and pending text survive; only the speaker segments go, and the transcript tab comes
// forward.
void DictationPreviewDisplay::resetAfterStreamingFailure()
{
    setSelectedTab(Tab::transcript);
    m_speakerSegments.clear();
    emit previewChanged();
}

void DictationPreviewDisplay::endSession()
{
    // A repeated end does nothing. The last text stays readable after the end, until the next
    // session begins.
    if (!m_isSessionActive)
        return;
    m_isSessionActive = false;
    emit sessionActiveChanged();
    hideWindow();
}

} // namespace orvix
