/*
 * Turns show and hide requests and window events into the window's state, the visibility and
 * residency flags on AppState, and the activation policy. A show first looks for an existing
 * window through resolveMainWindow; failing that, it calls the installed open callback and retries
 * the focus on a timer until a window turns up or the delays run out. configureMainWindow puts the
 * event filter on the tracked window, and that filter turns a close into a hide and other changes
 * into delayed visibility syncs.
 */
#include "windows/MainWindowCoordinator.h"

#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/LogCategories.h"
#include "windows/WindowRegistry.h"

#include <QEvent>
#include <QGuiApplication>

namespace orvix {

QString reasonText(MainWindowShowSource source)
{
    // Indexed by the enumerator's value, so the names must stay in the order of the enum and match
    // it in number: menuBar is 3 and gives "show-menuBar".
    static const char* const names[] = {"appLaunch", "appState", "dock", "menuBar"};
    return QStringLiteral("show-") + QLatin1String(names[static_cast<int>(source)]);
}

QString reasonText(MainWindowHideReason reason)
{
    // The same pairing by position holds here: minimize is 2 and gives "hide-minimize".
    static const char* const names[] = {"backgroundAction", "close", "minimize", "suppression"};
    return QStringLiteral("hide-") + QLatin1String(names[static_cast<int>(reason)]);
}

bool shouldHideDockIcon(const Settings& settings)
{
    if (!settings.value(SettingsKeys::hasCompletedMacOSOnboarding))
        return false;
    return settings.value(SettingsKeys::hideDockIconMacOS);
}

namespace {

MainWindowCoordinator::Collaborators productionCollaborators()
{
    return {
        [] { return QGuiApplication::topLevelWindows(); },
        [] { return false; },
        [] {},
    };
}

bool isShown(QWindow* window)
{
    // A minimised window can still report itself visible, so its state is tested as well. Null
    // counts as not shown, which lets callers pass the result of resolveMainWindow directly.
    return window && window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
}

} // namespace

MainWindowCoordinator::MainWindowCoordinator(AppState& appState, QObject* parent)
    : MainWindowCoordinator(appState, productionCollaborators(), parent)
{
}

MainWindowCoordinator::MainWindowCoordinator(AppState& appState, Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_collaborators(std::move(collaborators))
{
    m_focusRetryTimer.setSingleShot(true);
    m_residencyTimer.setSingleShot(true);
    connect(&m_residencyTimer, &QTimer::timeout, this, [this] {
        // The window may have come back since the timer was started, so its state is read again
        // before anything is unloaded.
        if (isMainWindowOnScreen())
            return;
        m_appState.setShouldKeepMarkdownWebViewsLoaded(false);
        serviceLog().info(QStringLiteral("Unloading markdown web views: ") + m_residencyReason);
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Here the reason carries the numeric state, for example "application-state-4" for
            // Qt::ApplicationActive.
            syncMainWindowVisibility(QStringLiteral("application-state-%1").arg(int(state)));
        });
    }
}

MainWindowCoordinator::~MainWindowCoordinator()
{
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
}

bool MainWindowCoordinator::isApplicationWindow(QWindow* window)
{
    return window && m_collaborators.windows().contains(window);
}

QWindow* MainWindowCoordinator::resolveMainWindow()
{
    const QList<QWindow*> windows = m_collaborators.windows();
    // The tracked pointer counts only while its window is still listed among the top-level
    // windows; otherwise the search goes on by name, then by appearance.
    if (m_mainWindow && windows.contains(m_mainWindow.data()))
        return m_mainWindow;
    for (QWindow* window : windows) {
        if (window->objectName() == mainWindowIdentifier) {
            m_mainWindow = window;
            return window;
        }
    }
    // A window that looks like the main window but was never named: an ordinary framed top-level
    // window at least 600 wide.
    for (QWindow* window : windows) {
        const Qt::WindowFlags flags = window->flags();
        if (window->objectName().isEmpty() && window->type() == Qt::Window && !(flags & Qt::FramelessWindowHint)
            && !(flags & Qt::WindowStaysOnTopHint) && window->width() >= 600) {
            // Adopting the window names it and tracks it, so the next lookup ends at the first
            // test. A width of exactly 600 qualifies, 599 does not.
            configureMainWindow(window);
            return window;
        }
    }
    return nullptr;
}

void MainWindowCoordinator::configureMainWindow(QWindow* window)
{
    if (window->objectName() != mainWindowIdentifier)
        window->setObjectName(mainWindowIdentifier);
    // When another window takes over, the old one loses the filter first, so that its later
    // events, a close above all, are no longer handled as those of the main window.
    if (m_mainWindow != window) {
        if (m_mainWindow)
            m_mainWindow->removeEventFilter(this);
        m_mainWindow = window;
    }
    applyDockIconWindowStyle(window);
    // Installing twice would deliver every event twice.
    window->removeEventFilter(this);
    window->installEventFilter(this);
}

void MainWindowCoordinator::attachMainWindow(QWindow* window)
{
    if (!isApplicationWindow(window))
        return;
    // Must come before the duplicates are closed: it moves the filter to this window, so closing
    // the previously tracked one is not turned into a hide.
    configureMainWindow(window);
    m_isOpeningMainWindow = false;
    closeDuplicateMainWindows(window);
    if (m_appState.suppressMainWindowActivation()) {
        consumeSuppression();
        return;
    }
    syncMainWindowVisibility(QStringLiteral("window-attachment"));
    updateActivationPolicy(QStringLiteral("window-attachment"));
}

void MainWindowCoordinator::consumeSuppression()
{
    // The keep-visible choice is read before the suppression is ended. Both showing and attaching
    // come through here, so a suppressed request is used up instead of being carried out later.
    if (!m_appState.keepMainWindowVisibleDuringSuppression())
        hideMainWindow(MainWindowHideReason::suppression);
    m_appState.endMainWindowActivationSuppression();
}

void MainWindowCoordinator::closeDuplicateMainWindows(QWindow* keeping)
{
    for (QWindow* window : m_collaborators.windows()) {
        if (window != keeping && window->objectName() == mainWindowIdentifier)
            window->close();
    }
}

void MainWindowCoordinator::showMainWindow(MainWindowShowSource source)
{
    if (m_appState.suppressMainWindowActivation()) {
        consumeSuppression();
        return;
    }
    const QString reason = reasonText(source);
    // Set directly, because updateActivationPolicy looks at whether the window is showing and
    // could still choose accessory at this point.
    setActivationPolicy(ActivationPolicy::regular, reason);
    if (focusExistingMainWindow(reason))
        return;
    // A second request during an opening does not call the callback again; it restarts the retries
    // from the first delay with the newer reason.
    if (m_isOpeningMainWindow) {
        m_collaborators.activateApplication();
        scheduleFocusRetry(reason);
        return;
    }
    if (!m_openWindow) {
        serviceLog().error(QStringLiteral("Main window open requested before the window actions were configured"));
        return;
    }
    // Set before the callback runs: if the window is attached during that call, attachMainWindow
    // clears the flag, and setting it afterwards would mark a finished opening as still under way.
    m_isOpeningMainWindow = true;
    m_openWindow(mainWindowIdentifier);
    m_collaborators.activateApplication();
    scheduleFocusRetry(reason);
}

bool MainWindowCoordinator::focusExistingMainWindow(const QString& reason)
{
    QWindow* window = resolveMainWindow();
    if (!window)
        return false;
    configureMainWindow(window);
    showWindowInItsState(*window);
    window->raise();
    window->requestActivate();
    m_collaborators.activateApplication();
    m_isOpeningMainWindow = false;
    syncMainWindowVisibility(reason);
    return true;
}

void MainWindowCoordinator::scheduleFocusRetry(const QString& reason, int attempt)
{
    m_focusRetryTimer.stop();
    // Drops the previous attempt's handler; without this, each new connection would add to the old
    // ones and one timeout would run several attempts, with outdated reasons.
    m_focusRetryTimer.disconnect(this);
    m_focusRetryTimer.setInterval(focusRetryDelaysMs[attempt]);
    connect(&m_focusRetryTimer, &QTimer::timeout, this, [this, reason, attempt] {
        if (resolveMainWindow()) {
            focusExistingMainWindow(reason);
            return;
        }
        // The delays follow one another: attempts come about 100, 350 and 850 ms after the
        // request. When the last finds no window, the opening flag is cleared so that a later show
        // can call the callback again.
        if (attempt + 1 < int(std::size(focusRetryDelaysMs)))
            scheduleFocusRetry(reason, attempt + 1);
        else
            m_isOpeningMainWindow = false;
    });
    m_focusRetryTimer.start();
}

void MainWindowCoordinator::hideMainWindow(MainWindowHideReason reason)
{
    // A retry still pending would find the window and show it again just after it was hidden.
    m_focusRetryTimer.stop();
    m_isOpeningMainWindow = false;
    if (QWindow* window = resolveMainWindow()) {
        // The minimised state is cleared before hiding, so the window is not left hidden and
        // minimised at once.
        if (window->windowStates() & Qt::WindowMinimized)
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->hide();
    }
    m_appState.setIsMainWindowVisible(false);
    m_appState.setShouldKeepMarkdownWebViewsLoaded(false);
    const QString text = reasonText(reason);
    // With a delay of 0 the unloading step runs on the next pass of the event loop instead of
    // after the usual 2000 ms.
    updateMarkdownWebViewResidency(text, 0);
    // Runs after the window is hidden, since the policy becomes accessory only when the main
    // window is not showing.
    updateActivationPolicy(text);
}

bool MainWindowCoordinator::isMainWindowShowing()
{
    return isShown(resolveMainWindow());
}

void MainWindowCoordinator::syncMainWindowVisibility(const QString& reason)
{
    // Visibility is published at once, while unloading waits 2000 ms, so a short absence does not
    // cost the editors their loaded views.
    m_appState.setIsMainWindowVisible(isMainWindowShowing());
    updateMarkdownWebViewResidency(reason, visibilityResidencyDelayMs);
}

bool MainWindowCoordinator::isMainWindowOnScreen()
{
    // Stricter than isMainWindowShowing: a window can be shown yet not exposed. isShown comes
    // first because it also rejects null before isExposed is called.
    QWindow* window = resolveMainWindow();
    // Qt cannot tell whether another window covers ours; a window that is exposed is drawing, which is
    // the closest signal the window system gives.
    return isShown(window) && window->isExposed() && QGuiApplication::applicationState() != Qt::ApplicationHidden;
}

void MainWindowCoordinator::updateMarkdownWebViewResidency(const QString& reason, int delayMs)
{
    // Each call replaces the pending unload. If the window goes off screen at 0 ms and a sync
    // finds it back at 1500, the timer is stopped; another off-screen sync at 1500 instead moves
    // the unload to 3500.
    m_residencyTimer.stop();
    if (isMainWindowOnScreen()) {
        if (!m_appState.shouldKeepMarkdownWebViewsLoaded()) {
            m_appState.setShouldKeepMarkdownWebViewsLoaded(true);
            serviceLog().info(QStringLiteral("Keeping markdown web views loaded: ") + reason);
        }
        return;
    }
    // Kept in a member because the timeout handler is connected once, in the constructor, and logs
    // whichever reason came last.
    m_residencyReason = reason;
    m_residencyTimer.start(delayMs);
}

void MainWindowCoordinator::applyDockIconWindowStyle(QWindow* window)
{
    // While the user runs from the tray alone the window offers no minimise button: a minimised window
    // would have nowhere to come back from. Otherwise it minimises to the taskbar as any window does.
    // A window that names any of its frame's buttons gets only those from the window manager, so the
    // minimise button alone would leave it without a title, a close or a maximise button: every part of an
    // ordinary frame is named.
    if (!window)
        return;
    Qt::WindowFlags flags = window->flags() | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    flags.setFlag(Qt::WindowMinimizeButtonHint, !m_collaborators.shouldHideDockIcon());
    // Flags are set only when they differ, so repeated calls from configureMainWindow do not touch
    // the window needlessly.
    if (flags != window->flags())
        window->setFlags(flags);
}

void MainWindowCoordinator::followDockIconPreference(Settings& settings)
{
    settings.observe(SettingsKeys::hideDockIconMacOS, this, [this](bool, const std::optional<bool>&) {
        applyDockIconWindowStyle(m_mainWindow);
        updateActivationPolicy(QStringLiteral("dock-icon-preference"));
    });
}

void MainWindowCoordinator::updateActivationPolicy(const QString& reason)
{
    // A visible main window keeps the policy regular even when the user prefers the tray alone;
    // accessory needs both conditions.
    const bool accessory = m_collaborators.shouldHideDockIcon() && !isMainWindowShowing();
    setActivationPolicy(accessory ? ActivationPolicy::accessory : ActivationPolicy::regular, reason);
}

void MainWindowCoordinator::setActivationPolicy(ActivationPolicy policy, const QString& reason)
{
    // Repeated updates with the same policy neither log nor emit, so a listener hears of real
    // changes only.
    if (policy == m_activationPolicy)
        return;
    m_activationPolicy = policy;
    serviceLog().info(
        QStringLiteral("Activation policy updated to %1: %2")
            .arg(policy == ActivationPolicy::regular ? QStringLiteral(".regular") : QStringLiteral(".accessory"),
                reason));
    emit activationPolicyChanged(policy, reason);
}

bool MainWindowCoordinator::isMainWindow(QWindow* window)
{
    if (!window)
        return false;
    if (window == m_mainWindow || window->objectName() == mainWindowIdentifier)
        return true;
    // Reached only while no window is tracked; the lookup may then adopt an unnamed window, so
    // this question can change state.
    return !m_mainWindow && window == resolveMainWindow();
}

void MainWindowCoordinator::handleMainWindowMiniaturized(QWindow* window)
{
    QPointer<QWindow> guarded = window;
    // In tray-only mode a minimise becomes a full hide. It is delayed so that the window state is
    // not changed from within the delivery of its own state-change event, and dropped if the
    // window is destroyed meanwhile.
    if (m_collaborators.shouldHideDockIcon()) {
        QTimer::singleShot(10, this, [this, guarded] {
            if (!guarded)
                return;
            hideMainWindow(MainWindowHideReason::minimize);
        });
        return;
    }
    QTimer::singleShot(50, this, [this] { syncMainWindowVisibility(QStringLiteral("main-window-miniaturized")); });
}

bool MainWindowCoordinator::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || !isMainWindow(window))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        // The close button only orders the main window out; it keeps its state for the next show.
        event->ignore();
        // The ignored event tells Qt that the close was refused, and returning true keeps it from
        // reaching the window's own handler.
        hideMainWindow(MainWindowHideReason::close);
        return true;
    case QEvent::WindowStateChange:
        // hideMainWindow clears the minimised state itself; the event this causes takes the other
        // branch and leads only to a sync, not to another hide.
        if (window->windowStates() & Qt::WindowMinimized)
            handleMainWindowMiniaturized(window);
        else
            QTimer::singleShot(50, this, [this] { syncMainWindowVisibility(QStringLiteral("window-state-change")); });
        break;
    case QEvent::Expose:
    case QEvent::Show:
        // The sync reads the window 50 ms later rather than trusting the event, so a burst of
        // events ends with the state the window has settled in. The event itself still goes on to
        // the window.
        QTimer::singleShot(50, this, [this] { syncMainWindowVisibility(QStringLiteral("window-expose")); });
        break;
    case QEvent::Hide:
        QTimer::singleShot(50, this, [this] { syncMainWindowVisibility(QStringLiteral("window-hide")); });
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvix
