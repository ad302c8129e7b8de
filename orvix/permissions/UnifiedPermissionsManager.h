#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace orvix {

class DesktopAccessibility;
class MicrophoneAccess;

// The three permissions the application depends on.
enum class PermissionType { microphone, accessibility, systemAudioRecording };

struct PermissionTypeInfo {
    QString stateName; // "Record" in state log lines
    QString settingsName; // "Microphone" in the settings log line
    QString sign;
    QString instructionsTitle;
    QString instructions; // what to do in the desktop's own settings
};
const PermissionTypeInfo& permissionTypeInfo(PermissionType type);
inline constexpr PermissionType allPermissionTypes[]
    = {PermissionType::microphone, PermissionType::accessibility, PermissionType::systemAudioRecording};

// Alerts the permission manager shows. Desktop settings cannot be opened at a given pane here, so the
// "Show How" answer shows written instructions instead.
class PermissionPrompter {
public:
    virtual ~PermissionPrompter() = default;
    // A warning with "Show How" and "Cancel"; true when the first was chosen.
    virtual bool showAlert(const QString& title, const QString& message) = 0;
    virtual void showInstructions(const QString& title, const QString& text) = 0;
};

// Modal message boxes.
class DialogPermissionPrompter final : public PermissionPrompter {
public:
    bool showAlert(const QString& title, const QString& message) override;
    void showInstructions(const QString& title, const QString& text) override;
};

// System-audio capture permission. The desktop has no such permission: both entries are empty in
// production, which counts as granted everywhere. They exist so that a permission layer can be added.
struct SystemAudioAccess {
    // 0 means granted.
    std::function<int()> preflight;
    std::function<void(std::function<void(bool)>)> request;
};

// Where the application learns about and asks for the microphone, accessibility and system-audio
// permissions, with one observable flag each, and announces grants and refusals.
class UnifiedPermissionsManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    Q_PROPERTY(bool hasRecordPermission READ hasRecordPermission NOTIFY hasRecordPermissionChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool hasSystemAudioRecordingPermission READ hasSystemAudioRecordingPermission NOTIFY
            hasSystemAudioRecordingPermissionChanged)
    Q_PROPERTY(bool listeningForAccessibilityChanges READ listeningForAccessibilityChanges NOTIFY
            listeningForAccessibilityChangesChanged)
public:
    struct Dependencies {
        DesktopAccessibility& accessibility;
        MicrophoneAccess& microphone;
        PermissionPrompter& prompter;
        SystemAudioAccess systemAudio = {};
        // Under test nobody is prompted.
        bool runningUnderTests = false;
        int accessibilityPollIntervalMs = 1000;
    };

    explicit UnifiedPermissionsManager(Dependencies dependencies, QObject* parent = nullptr);
    ~UnifiedPermissionsManager() override;

    bool hasRecordPermission() const { return m_hasRecordPermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasSystemAudioRecordingPermission() const { return m_hasSystemAudioRecordingPermission; }
    bool listeningForAccessibilityChanges() const { return m_listening; }

    // Refreshes the three flags; observers of all three hear of it, changed or not.
    Q_INVOKABLE void checkAllPermissions();
    // Asks again where a permission may have changed (the application became active, a grant elsewhere):
    // accessibility and system audio as the desktop has them now, and the microphone as capture finds it.
    // Observers hear only of flags that changed.
    Q_INVOKABLE void recheck();
    // The microphone counts as granted when capture works on this desktop: unless a capture has already opened
    // it, the microphone's probe is run quietly (no alert, no signal of a grant or refusal), one at a time, and
    // its answer sets the flag. The flag keeps its value meanwhile.
    void learnMicrophonePermission();
    bool isLearningMicrophonePermission() const { return m_learningMicrophone; }
    Q_INVOKABLE bool requestAccessibilityPermissions();
    void startListeningForAccessibilityChanges();
    void stopListeningForAccessibilityChanges();
    QCoro::Task<bool> requestAudioPermissions();
    Q_INVOKABLE void checkSystemAudioRecordingPermission();
    QCoro::Task<bool> requestSystemAudioRecordingPermissions();
    // Shows what to change in the desktop's settings for the permission.
    void openSystemSettings(PermissionType type);
    Q_INVOKABLE void openSystemSettings(int type) { openSystemSettings(PermissionType(type)); }

    void handleRecordPermissionResult(bool granted, bool showAlertOnDenial);
    void handleAccessibilityPermissionChange(bool granted);
    void handleSystemAudioRecordingPermissionResult(bool granted);
    void showPermissionAlert(const QString& title, const QString& message, PermissionType type);

    // True with the "--test-mode" argument or the ORVIX_TEST_MODE environment variable.
    static bool isRunningUnderTests();

signals:
    void hasRecordPermissionChanged();
    void hasAccessibilityPermissionChanged();
    void hasSystemAudioRecordingPermissionChanged();
    void listeningForAccessibilityChangesChanged();

    void accessibilityPermissionsGranted();
    void recordPermissionsGranted();
    void recordPermissionsDenied();
    void systemAudioRecordingPermissionsGranted();

private:
    // How long the flag read at launch waits for the desktop's first word on accessibility (awaited, never blocking).
    static constexpr std::chrono::milliseconds accessibilityFirstAnswerLimit{5000};
    QCoro::Task<void> learnAccessibilityPermission();
    bool systemAudioGranted() const;
    void updatePermissionState(bool& flag, bool granted, PermissionType type);
    void setRecordPermission(bool granted);
    void setAccessibilityPermission(bool granted);
    void setSystemAudioPermission(bool granted);
    void pollAccessibility();

    Dependencies m_deps;
    bool m_hasRecordPermission = false;
    bool m_hasAccessibilityPermission = false;
    bool m_hasSystemAudioRecordingPermission = false;
    bool m_listening = false;
    bool m_learningMicrophone = false;
    std::unique_ptr<QTimer> m_monitor;
    bool m_lastAccessibilityState = false;
    // Completions of system requests hold this, not the manager: a late answer after the manager is gone
    // still resumes its caller but changes nothing.
    std::shared_ptr<UnifiedPermissionsManager*> m_self;
};

} // namespace orvix
