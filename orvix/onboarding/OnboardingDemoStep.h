#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

class DelayScheduler;

// The onboarding's try-a-dictation step. It records and inserts nothing: a dictation started by the hold
// shortcut pastes into the focused field, which is the step's own. It holds the dictation's onboarding mode
// override while on screen, asks for the field's focus half a second after appearing and after each recording,
// and celebrates the first text that arrives in the field once. The field's text is dropped with the step.
// Where the desktop passes the shortcut on only through a key binding of its own (sway, Hyprland), holding it does
// nothing until the user has added that binding: the step shows the lines to add, with Copy, until a recording
// starts, which proves the binding there.
class OnboardingDemoStep : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool showSuccessMessage READ showSuccessMessage NOTIFY showSuccessMessageChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY textChanged)
    Q_PROPERTY(QString shortcutText READ shortcutText NOTIFY shortcutTextChanged)
    // The desktop's own key binding still to be added, and where; empty once not needed.
    Q_PROPERTY(QString bindingLines READ bindingLines NOTIFY bindingSetupChanged)
    Q_PROPERTY(QString bindingPlace READ bindingPlace NOTIFY bindingSetupChanged)
public:
    static constexpr int focusDelayMs = 500;
    static constexpr int celebrationDelayMs = 300;

    struct Dependencies {
        DelayScheduler& scheduler;
        // The dictation's onboarding override of its mode.
        std::function<void(bool)> setVoiceModeOverride;
        // Confetti over the window that shows the step; false when that window is not known.
        std::function<bool()> showConfetti;
        // The hold-to-record shortcut as the user sees it written.
        std::function<QString()> holdShortcutText;
        // The lines of the desktop's own key binding that passes the shortcut on, and where they go; empty where
        // the shortcut needs none.
        std::function<QString()> compositorBindingLines = {};
        std::function<QString()> compositorBindingPlace = {};
        // Puts text on the clipboard.
        std::function<void(const QString&)> copy = {};
    };

    explicit OnboardingDemoStep(Dependencies dependencies, QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool isRecording() const { return m_isRecording; }
    bool showSuccessMessage() const { return m_showSuccessMessage; }
    bool hasShownConfetti() const { return m_hasShownConfetti; }
    QString buttonTitle() const;
    QString shortcutText() const { return m_shortcutText; }
    QString bindingLines() const { return m_bindingProven ? QString() : m_bindingLines; }
    QString bindingPlace() const { return m_bindingPlace; }
    Q_INVOKABLE void copyBindingLines();

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    // The recorder's state: recording or not (paused, ready and idle are not).
    void setRecording(bool recording);

signals:
    void textChanged();
    void isRecordingChanged();
    void showSuccessMessageChanged();
    void shortcutTextChanged();
    void bindingSetupChanged();
    // The view gives the demo field the keyboard focus: after a dictation always, so that its text lands there;
    // on the step's arrival only while no control of the step has it, so that a user who has already tabbed on
    // to a button keeps it there.
    void focusFieldRequested(bool evenFromAControl);

private:
    void focusLater(bool evenFromAControl);

    Dependencies m_deps;
    QString m_text;
    QString m_shortcutText;
    QString m_bindingLines;
    QString m_bindingPlace;
    // A recording has started while the step was shown: the shortcut reaches us, whatever binding it took.
    bool m_bindingProven = false;
    bool m_isRecording = false;
    // The recording flag as the step last saw it change; the state found at appearance is no change.
    bool m_wasRecording = false;
    bool m_hasShownConfetti = false;
    bool m_showSuccessMessage = false;
    bool m_onScreen = false;
    // Each appearance's own number: delayed work of an earlier one does nothing.
    quint64 m_generation = 0;
};

} // namespace orvix
