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
    return m_confirmedText + QLatin1Char(' ') + m_pendingText;
}

void DictationPreviewDisplay::beginSession(bool usesSpeakerLabels)
{
    m_confirmedText.clear();
    m_pendingText.clear();
    m_speakerSegments.clear();
    m_usesSpeakerLabeledLayout = usesSpeakerLabels;
    const bool changed = !m_isSessionActive;
    m_isSessionActive = true;
    if (changed)
        emit sessionActiveChanged();
    emit previewChanged();
    if (m_window.show)
        m_window.show();
}

void DictationPreviewDisplay::updatePreview(const QString& confirmedText, const QString& pendingText,
    const std::optional<QList<DictationStreamingSpeakerSegment>>& speakerSegments)
{
    m_confirmedText = confirmedText;
    m_pendingText = pendingText;
    m_speakerSegments = speakerSegments.value_or(QList<DictationStreamingSpeakerSegment>());
    emit previewChanged();
}

void DictationPreviewDisplay::resetAfterStreamingFailure()
{
    m_speakerSegments.clear();
    emit previewChanged();
}

void DictationPreviewDisplay::endSession()
{
    if (!m_isSessionActive)
        return;
    m_isSessionActive = false;
    emit sessionActiveChanged();
    if (m_window.hide)
        m_window.hide();
}

} // namespace orvix
