#pragma once

#include "logging/AppLogger.h"
#include "settings/ShortcutRecording.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// The control that picks the extra mouse button that starts and stops dictation: once started it takes the
// next press of the middle or a further button anywhere on the desktop, Orvix's own windows included, while
// the mouse-button trigger is suspended. The left and right buttons are never taken. The number is the
// caller's: `recorded` and `cleared` ask for it, and the caller writes what `buttonNumber` is bound to.
class MouseShortcutRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvix::ShortcutRecording* recording READ recording WRITE setRecording NOTIFY recordingChanged)
    // The button's number (2 middle, 3 and up the further ones), or null for none.
    Q_PROPERTY(QVariant buttonNumber READ buttonNumberValue WRITE setButtonNumberValue NOTIFY buttonNumberChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setIsRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString labelText READ labelText NOTIFY labelTextChanged)
public:
    explicit MouseShortcutRecorder(QObject* parent = nullptr);
    ~MouseShortcutRecorder() override;

    ShortcutRecording* recording() const { return m_recording; }
    void setRecording(ShortcutRecording* recording);
    std::optional<int> buttonNumber() const { return m_buttonNumber; }
    QVariant buttonNumberValue() const;
    void setButtonNumberValue(const QVariant& value);
    bool isEnabled() const { return m_isEnabled; }
    void setIsEnabled(bool enabled);
    bool isRecording() const { return m_isRecording; }
    void setIsRecording(bool recording);
    Q_INVOKABLE void toggle() { setIsRecording(!m_isRecording); }
    Q_INVOKABLE void clear();
    QString labelText() const;

    // One button press while recording.
    void handleMouseButton(int number);

signals:
    void recordingChanged();
    void buttonNumberChanged();
    void isEnabledChanged();
    void isRecordingChanged();
    void labelTextChanged();
    void recorded(int buttonNumber);
    void cleared();

private:
    void startRecording();
    void stopRecording();
    void endSuspension();

    QPointer<ShortcutRecording> m_recording;
    std::optional<int> m_buttonNumber;
    bool m_isEnabled = true;
    bool m_isRecording = false;
    QMetaObject::Connection m_buttons;
    // The recorded button, until it comes up.
    std::optional<int> m_releasePending;
    Logger m_log{QStringLiteral("MouseShortcutRecorder")};
};

} // namespace orvix
