/*
 * Holds the title and callback for a one-button prompt, names the QML file that draws it, and runs
 * the callback when that QML calls startRecording().
 */
#include "notifications/MeetingDetectionPromptView.h"

namespace orvix {

MeetingDetectionPromptView::MeetingDetectionPromptView(
    QString startRecordingTitle, std::function<void()> onStartRecording, QObject* parent)
    : QObject(parent)
    , m_startRecordingTitle(std::move(startRecordingTitle))
    , m_onStartRecording(std::move(onStartRecording))
{
}

QUrl MeetingDetectionPromptView::component()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Orvix/Notifications/MeetingDetectionPromptView.qml"));
}

void MeetingDetectionPromptView::startRecording()
{
    // An empty callback makes the click do nothing; calling an empty std::function would throw.
    if (m_onStartRecording)
        m_onStartRecording();
}

} // namespace orvix
