#include "writing/WritingTools.h"

#include "ActiveApplicationMonitor.h"
#include "ScreenProvider.h"
#include "WindowActivation.h"
#include "dictation/ContextGathererService.h"
#include "dictation/KeyboardSimulatorService.h"
#include "notifications/PanelNotificationManager.h"
#include "routing/LLMRoutingService.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace orvix {

namespace {

// Wayland tells no application where another one's caret is, nor lets it put a window in front.
bool writingToolsDesktopHasCaret()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

FloatingWritingToolPanel::FloatingWritingToolPanel(MakePanel makePanel, std::function<bool()> isRunning)
    : m_makePanel(std::move(makePanel))
    , m_isRunning(std::move(isRunning))
{
}

FloatingWritingToolPanel::~FloatingWritingToolPanel()
{
    *m_alive = false;
    close();
}

void FloatingWritingToolPanel::present(const QRectF& frame, std::function<void()> onClosed)
{
    close();
    if (!m_makePanel)
        return;
    FloatingPanelConfiguration configuration;
    configuration.positioningMode = FloatingPanelConfiguration::PositioningMode::custom(frame.topLeft());
    configuration.isMovable = false;
    configuration.hasShadow = true;
    configuration.canBecomeKeyWindow = true;
    configuration.closeOnResignMain = true;
    configuration.monitorsClicksOutside = true;
    // Above every window on the compositor's overlay layer where it has one.
    configuration.layerSurfaceRole = QStringLiteral("orvix-writing-tools");
    auto closing = std::make_shared<std::function<void()>>(std::move(onClosed));
    configuration.onEscapeKey = [closing] { (*closing)(); };
    configuration.shouldIgnoreClickOutside = [isRunning = m_isRunning](QPointF) { return isRunning && isRunning(); };
    const std::shared_ptr<bool> alive = m_alive;
    FloatingPanelPresentedBinding binding{[this, alive] { return *alive && m_panel; },
        [closing](bool presented) {
            if (!presented)
                (*closing)();
        }};
    FloatingPanel* panel = m_makePanel(configuration, frame, std::move(binding));
    if (!panel)
        return;
    panel->setObjectName(QStringLiteral("writingToolsPanel"));
    m_panel = panel;
    panel->setGeometry(frame.toRect());
    // The keys come through the grab: the application in front keeps the focus, and with it the selection
    // that Replace pastes over. Opened by the user's shortcut to work in it, the panel on the overlay layer holds
    // the keyboard from its first frame until it closes, when the compositor gives it back to that application.
    if (!panel->showOnLayerSurface(true))
        panel->showHoldingKeys();
    panel->raise();
    panel->setupClickOutsideMonitoring();
}

void FloatingWritingToolPanel::animateTo(
    const QRectF& frame, std::chrono::milliseconds duration, std::function<void()> done)
{
    Q_UNUSED(duration);
    if (m_panel)
        m_panel->setGeometry(frame.toRect());
    // The frame is set at once; the end is reported on the next turn, as an animation's would be.
    const std::shared_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [alive, done = std::move(done)] {
        if (*alive && done)
            done();
    });
}

std::optional<QRectF> FloatingWritingToolPanel::frame() const
{
    return m_panel ? std::optional<QRectF>(m_panel->frame()) : std::nullopt;
}

std::optional<QRectF> FloatingWritingToolPanel::screen() const
{
    if (!m_panel || !m_panel->screen())
        return std::nullopt;
    return QRectF(m_panel->screen()->geometry());
}

void FloatingWritingToolPanel::close()
{
    if (!m_panel)
        return;
    FloatingPanel* panel = m_panel;
    m_panel.clear();
    panel->closePanel();
    // Gone on the next turn of whichever event loop runs: closed from a handler of its own (Escape, a click
    // outside) it is still in use until that returns. A deferred delete would wait for the loop that was running
    // at the close to be returned to, which a close from outside every loop (or from a nested one that outlives
    // it) never is: the hidden panel stayed among the application's windows, its controls in the accessibility
    // tree, where another panel's Replace and the main window's fields were looked for.
    QMetaObject::invokeMethod(
        panel, [panel] { delete panel; }, Qt::QueuedConnection);
}

void FloatingWritingToolPanel::releaseKeys()
{
    if (m_panel)
        m_panel->releaseKeys();
}

void FloatingWritingToolPanel::takeKeys()
{
    if (m_panel)
        m_panel->takeKeysWithoutActivation();
}

WritingTools::WritingTools(Dependencies deps)
    : store(deps.settings)
    , recorder(deps.context)
    , cursor(deps.accessibility, deps.screens, TextCursorPositionService::defaultDeveloperLogPath())
    , panel(deps.makePanel, [this] { return controller.isRunning(); })
    , controller(WritingToolMenuController::Dependencies{.settings = deps.settings,
          .context = deps.context,
          .store = store,
          .recorder = recorder,
          .llm = std::make_shared<WritingToolLLMService>(
              [&routing = deps.routing](
                  QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext> context) {
                  return routing.processText(std::move(text), std::move(tool), std::move(context));
              }),
          .scheduler = deps.scheduler,
          .panel = panel,
          .gatherContext = [&gatherer = deps.contextGatherer] { return gatherer.gatherContext(true, true); },
          .caretRect = writingToolsDesktopHasCaret()
              ? std::function<QCoro::Task<QRectF>()>([this] { return cursor.caretRect(); })
              : std::function<QCoro::Task<QRectF>()>(),
          .screens =
              [&screens = deps.screens] {
                  QList<QRectF> frames;
                  if (const std::optional<DisplayInfo> main = screens.mainDisplay())
                      frames.append(main->frame);
                  for (const DisplayInfo& display : screens.displays()) {
                      if (!frames.contains(display.frame))
                          frames.append(display.frame);
                  }
                  return frames;
              },
          .notify =
              [&notifications = deps.notifications](
                  WritingToolMenuController::NoticeKind kind, const QString& title, const QString& message) {
                  if (kind == WritingToolMenuController::NoticeKind::error)
                      notifications.showError(title, message);
                  else
                      notifications.showWarning(title, message);
              },
          .checkPasteTarget
          = [&accessibility = deps.accessibility] { return checkPasteTargetReadiness(accessibility); },
          .selectAll = [&keyboard = deps.keyboard] { return keyboard.simulateSelectAll(); },
          .paste = [&keyboard = deps.keyboard](
                       QString text) { return keyboard.pasteText(std::move(text), ClipboardPreservation::full()); },
          .copy = [&keyboard = deps.keyboard](const QString& text) { keyboard.copyToClipboard(text, true); },
          .selectionReplaced = [&gatherer = deps.contextGatherer] { gatherer.forgetPastedOverSelection(); },
          .frontTarget
          = [&windows = deps.windows, &applications = deps.applications]() -> std::optional<WritingToolTarget> {
              const std::optional<quint64> window = windows.activeWindow();
              if (!window)
                  return std::nullopt;
              const std::optional<RunningApplication> app = applications.frontmostApplication();
              return WritingToolTarget{*window, app ? app->processIdentifier : 0};
          },
          .activate = [&windows = deps.windows](quint64 window) { return windows.activate(window); },
          .shortcutText = deps.shortcutText,
          .languageModelOffer = deps.languageModelOffer,
          .offerLanguageModel = deps.offerLanguageModel})
    , screen({.settings = deps.settings,
          .context = deps.context,
          .store = store,
          .saver = deps.saver,
          .models = std::move(deps.models),
          .modelInUse = std::move(deps.modelInUse)})
{
}

} // namespace orvix
