#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace orvix {

class AppState;
class Settings;

// Why the main window is shown or hidden; the names appear in the reasons that are logged.
enum class MainWindowShowSource { appLaunch, appState, dock, menuBar };
enum class MainWindowHideReason { backgroundAction, close, minimize, suppression };
QString reasonText(MainWindowShowSource source);
QString reasonText(MainWindowHideReason reason);

// Whether the application presents itself as a regular windowed application or only through its tray
// item. Linux desktops have no per-application Dock icon, so the policy is kept and reported for the
// screens that show it; the main window's taskbar entry follows the main window itself.
enum class ActivationPolicy { regular, accessory };

// Whether the application lives in the tray alone: only once onboarding is complete, and then as the user
// chose ("hideDockIconMacOS").
bool shouldHideDockIcon(const Settings& settings);

// The one owner of the main window (identifier "main"): it adopts that window, shows and focuses it,
// hides it instead of letting it close, publishes its visibility on AppState and keeps the Markdown
// editors' residency flag.
class MainWindowCoordinator : public QObject {
    Q_OBJECT
public:
    struct Collaborators {
        // The application's top-level windows in the platform's order.
        std::function<QList<QWindow*>()> windows;
        // Onboarding done and the user chose to run from the tray alone.
        std::function<bool()> shouldHideDockIcon;
        // Raises the application above others; a no-op where the window system forbids it.
        std::function<void()> activateApplication;
    };

    explicit MainWindowCoordinator(AppState& appState, QObject* parent = nullptr);
    MainWindowCoordinator(AppState& appState, Collaborators collaborators, QObject* parent = nullptr);
    ~MainWindowCoordinator() override;

    static inline const QString mainWindowIdentifier = QStringLiteral("main");

    // Installed once the shell can open windows by identifier; until then no window can be opened.
    void setOpenWindow(std::function<void(const QString&)> openWindow) { m_openWindow = std::move(openWindow); }

    QWindow* resolveMainWindow();
    void attachMainWindow(QWindow* window);
    void showMainWindow(MainWindowShowSource source);
    void hideMainWindow(MainWindowHideReason reason);
    void syncMainWindowVisibility(const QString& reason);
    void updateActivationPolicy(const QString& reason);
    bool isMainWindow(QWindow* window);
    // The main window's minimise button: none while the application lives in the tray alone.
    void applyDockIconWindowStyle(QWindow* window);
    // Follows the user's tray-only preference from now on: each change restyles the main window and
    // updates the policy with the reason "dock-icon-preference".
    void followDockIconPreference(Settings& settings);

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    bool isOpeningMainWindow() const { return m_isOpeningMainWindow; }

    static constexpr int focusRetryDelaysMs[] = {100, 250, 500};
    static constexpr int visibilityResidencyDelayMs = 2000;

signals:
    void activationPolicyChanged(ActivationPolicy policy, const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configureMainWindow(QWindow* window);
    bool focusExistingMainWindow(const QString& reason);
    void scheduleFocusRetry(const QString& reason, int attempt = 0);
    void closeDuplicateMainWindows(QWindow* keeping);
    void updateMarkdownWebViewResidency(const QString& reason, int delayMs);
    bool isMainWindowShowing();
    bool isMainWindowOnScreen();
    void setActivationPolicy(ActivationPolicy policy, const QString& reason);
    void handleMainWindowMiniaturized(QWindow* window);
    void handleMainWindowDestroyed();
    void consumeSuppression();
    bool isApplicationWindow(QWindow* window);

    AppState& m_appState;
    Collaborators m_collaborators;
    QPointer<QWindow> m_mainWindow;
    std::function<void(const QString&)> m_openWindow;
    bool m_isOpeningMainWindow = false;
    QTimer m_focusRetryTimer;
    QTimer m_residencyTimer;
    QString m_residencyReason;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
};

} // namespace orvix
