#pragma once

#include "KeyboardGrab.h"
#include "dictation/GlobalShortcut.h"
#include "logging/AppLogger.h"
#include "settings/ShortcutRecording.h"
#include "shortcuts/GlobalKeyEvent.h"
#include "shortcuts/GlobalShortcutManager.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace orvix {

// The control that sets one global keyboard shortcut: it shows the shortcut as key caps and, once started,
// records the next acceptable chord, or a lone modifier key on its release. While it listens it holds the
// whole keyboard (so the chord reaches no other application) and suspends the application's own shortcuts;
// every way out (an accepted chord, a second click, cancel, the control going away) ends both.
//
// The shortcut is the caller's: an accepted one is asked for through `recorded`, a cleared one through
// `cleared`, and the caller writes what `shortcut` is bound to.
class GlobalShortcutRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvix::ShortcutRecording* recording READ recording WRITE setRecording NOTIFY recordingChanged)
    // {"keyCode", "display", "modifiers"}, or null for no shortcut.
    Q_PROPERTY(QVariant shortcut READ shortcutValue WRITE setShortcutValue NOTIFY shortcutChanged)
    // Whom the shortcut is for: an action's raw value ("toggleRecording"), "mode:<id>" or "tool:<id>"; empty
    // skips the conflict test.
    Q_PROPERTY(QString owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(bool isRecording READ isRecording WRITE setIsRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QStringList keyCaps READ keyCaps NOTIFY shortcutChanged)
    Q_PROPERTY(QString labelText READ labelText NOTIFY labelTextChanged)
public:
    explicit GlobalShortcutRecorder(QObject* parent = nullptr);
    ~GlobalShortcutRecorder() override;

    ShortcutRecording* recording() const { return m_recording; }
    void setRecording(ShortcutRecording* recording);
    std::optional<GlobalShortcut> shortcut() const { return m_shortcut; }
    void setShortcut(const std::optional<GlobalShortcut>& shortcut);
    QVariant shortcutValue() const;
    void setShortcutValue(const QVariant& value);
    QString owner() const { return m_owner; }
    void setOwner(const QString& owner);
    bool isRecording() const { return m_isRecording; }
    // Starting asks for the session's keys; without them (Wayland) it is refused with a toast.
    void setIsRecording(bool recording);
    Q_INVOKABLE void toggle() { setIsRecording(!m_isRecording); }
    // Asks for no shortcut; only while idle.
    Q_INVOKABLE void clear();

    QStringList keyCaps() const { return m_shortcut ? keyCapTexts(*m_shortcut) : QStringList(); }
    QString labelText() const;

    // One key event while recording; true when it was taken as the shortcut.
    bool handleEvent(const GlobalKeyEvent& event);
    // The key caps a shortcut shows: its side name alone for a lone modifier ("Right Alt"), else its
    // modifiers' names in the desktop's order and its key ("Ctrl", "Shift", "V").
    static QStringList keyCapTexts(const GlobalShortcut& shortcut);
    static std::optional<GlobalShortcutOwner> ownerFromString(const QString& owner);
    static QVariant toVariant(const std::optional<GlobalShortcut>& shortcut);
    static std::optional<GlobalShortcut> fromVariant(const QVariant& value);

    // Whether the keyboard is held, for tests.
    bool holdsKeyboard() const;
    bool isModifierPending() const { return m_pendingModifier.has_value(); }
    bool isIgnoringModifierRelease() const { return m_ignoreModifierRelease; }

signals:
    void recordingChanged();
    void shortcutChanged();
    void ownerChanged();
    void isRecordingChanged();
    void labelTextChanged();
    void recorded(const QVariant& shortcut);
    void cleared();

private:
    void startRecording();
    void stopRecording();
    bool handleModifierChange(const GlobalKeyEvent& event);
    bool isShortcutAllowed(const GlobalShortcut& candidate);
    void accept(const GlobalShortcut& shortcut);
    void onKeyChanged(quint32 keysym, bool down, const QString& text);

    QPointer<ShortcutRecording> m_recording;
    std::optional<GlobalShortcut> m_shortcut;
    QString m_owner;
    bool m_isRecording = false;
    bool m_listening = false;
    std::optional<GlobalShortcut> m_pendingModifier;
    bool m_ignoreModifierRelease = false;
    GlobalKeyEventBuilder m_builder;
    QMetaObject::Connection m_keys;
    std::unique_ptr<KeyboardGrabber::Grab> m_grab;
    Logger m_log{QStringLiteral("GlobalShortcutRecorder")};
};

} // namespace orvix
