#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

// The content of a panel with one action under its title (meeting detection's Start Recording, the download a
// dictation in an unrecognised language is offered): one full-width primary button whose title and action come
// from the caller. The title is shown as given, never looked up for translation.
class MeetingDetectionPromptView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the meeting detection makes it")
    Q_PROPERTY(QString startRecordingTitle READ startRecordingTitle CONSTANT)
public:
    MeetingDetectionPromptView(
        QString startRecordingTitle, std::function<void()> onStartRecording, QObject* parent = nullptr);

    // The QML file that draws it; its root takes this view as `view`.
    static QUrl component();

    QString startRecordingTitle() const { return m_startRecordingTitle; }
    // The button was clicked.
    Q_INVOKABLE void startRecording();

private:
    QString m_startRecordingTitle;
    std::function<void()> m_onStartRecording;
};

} // namespace orvix
