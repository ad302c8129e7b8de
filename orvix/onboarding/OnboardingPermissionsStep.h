#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace orvix {

class AccessibilitySwitch;
class DelayScheduler;
class UnifiedPermissionsManager;

// The onboarding's permissions step: the microphone, then the accessibility that lets Orvix read the
// selection and check that a dictation arrived. While on screen it copies the permission manager's flags
// once a second (asking the desktop again first). It asks the flow to move on once both are granted, but only
// when the step was entered going forward or when the state has just turned to granted: a step entered
// through Back stays until the user presses its button.
//
// Accessibility is optional: dictations paste without it. "Enable Accessibility" only asks for a confirmation,
// which says that it turns on the desktop's accessibility for the session (org.a11y.Status); the switch is
// thrown once the user confirms. Applications already running, other than Orvix, see it only after a restart,
// and the instructions say so. "Skip for now" moves on with the microphone alone.
class OnboardingPermissionsStep : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY stateChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY stateChanged)
    Q_PROPERTY(bool didRequestAccessibilityPermission READ didRequestAccessibilityPermission NOTIFY stateChanged)
    Q_PROPERTY(QString primaryButtonTitle READ primaryButtonTitle NOTIFY stateChanged)
    Q_PROPERTY(bool showsRecheck READ showsRecheck NOTIFY stateChanged)
    Q_PROPERTY(QString recordingSource READ recordingSource NOTIFY stateChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY stateChanged)
    Q_PROPERTY(bool isConfirmingAccessibility READ isConfirmingAccessibility NOTIFY stateChanged)
    Q_PROPERTY(bool canSkipAccessibility READ canSkipAccessibility NOTIFY stateChanged)
public:
    static constexpr int pollIntervalMs = 1000;

    struct Dependencies {
        UnifiedPermissionsManager& permissions;
        AccessibilitySwitch& accessibilitySwitch;
        DelayScheduler& scheduler;
        // The description of the source recordings come from; blank when none is known.
        std::function<QString()> recordingSourceName = [] { return QString(); };
    };

    explicit OnboardingPermissionsStep(Dependencies dependencies, QObject* parent = nullptr);
    ~OnboardingPermissionsStep() override;

    bool hasMicrophonePermission() const { return m_hasMicrophone; }
    bool hasAccessibilityPermission() const { return m_hasAccessibility; }
    bool didRequestAccessibilityPermission() const { return m_didRequestAccessibility; }
    QString primaryButtonTitle() const;
    // "Recheck Permission" and "Show Instructions" show while accessibility, asked for, is still missing.
    bool showsRecheck() const { return m_hasMicrophone && !m_hasAccessibility && m_didRequestAccessibility; }
    // "Recording from: <source>" once the microphone is granted and its source is known; blank otherwise.
    QString recordingSource() const;
    // A request is under way.
    bool isBusy() const { return m_busy > 0; }
    bool isPolling() const { return m_polling; }
    // The confirmation before the desktop's accessibility is switched on is on screen.
    bool isConfirmingAccessibility() const { return m_confirmingAccessibility; }
    // With the microphone granted, the step can be left without accessibility.
    bool canSkipAccessibility() const { return m_hasMicrophone && !m_hasAccessibility; }

    Q_INVOKABLE void appeared(bool enteredGoingForward);
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void recheckPermissions();
    Q_INVOKABLE void showInstructions();
    // The confirmation's answers: switch the session's accessibility on, or leave it as it is.
    Q_INVOKABLE void confirmAccessibility();
    Q_INVOKABLE void cancelAccessibility();
    // Moves on without accessibility (the microphone is needed).
    Q_INVOKABLE void skipAccessibility();
    void updatePermissionStates();

signals:
    void stateChanged();
    // Both permissions are granted: the flow moves on.
    void advanceRequested();

private:
    QCoro::Task<> requestMicrophonePermission();
    QCoro::Task<> requestAccessibilityPermission();
    void schedulePoll();
    void advance();

    Dependencies m_deps;
    bool m_hasMicrophone = false;
    bool m_hasAccessibility = false;
    bool m_didRequestAccessibility = false;
    bool m_confirmingAccessibility = false;
    bool m_enteredGoingForward = true;
    bool m_advanced = false;
    bool m_polling = false;
    int m_busy = 0;
    // Each appearance's own number: a tick of an earlier one does nothing.
    quint64 m_generation = 0;
    // Completions of requests hold this: an answer after the step is gone changes nothing.
    std::shared_ptr<OnboardingPermissionsStep*> m_self;
};

} // namespace orvix
