#include "intake/SummarizationResultPanelCoordinator.h"

#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/LogCategories.h"

#include <utility>

namespace orvix {

SummarizationResultPanelCoordinator::SummarizationResultPanelCoordinator(
    AppState& appState, Settings& settings, Options options, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_settings(settings)
    , m_options(std::move(options))
{
    m_appState.setSummaryPanelHooks({
        .summaryPanelIds = [this] { return panelIds(); },
        .dismissSummaryPanel = [this](const QUuid& id) { dismissResult(id, false); },
    });
    m_settings.observe(SettingsKeys::summarizerWindowPosition, this,
        [this](const SummarizerWindowPosition& position, const std::optional<SummarizerWindowPosition>&) {
            replacePanels(position);
        });
}

SummarizationResultPanelCoordinator::~SummarizationResultPanelCoordinator()
{
    m_appState.setSummaryPanelHooks({});
    const auto panels = m_panels;
    m_panels.clear();
    for (const QPointer<FloatingPanel>& panel : panels)
        delete panel.data();
}

QPointF SummarizationResultPanelCoordinator::panelOrigin(
    SummarizerWindowPosition position, const QRectF& visible, QSizeF size)
{
    const double y = visible.center().y() - size.height() / 2;
    switch (position.value()) {
    case SummarizerWindowPosition::left:
        return {visible.left() + columnMargin, y};
    case SummarizerWindowPosition::right:
        return {visible.x() + visible.width() - size.width() - columnMargin, y};
    case SummarizerWindowPosition::center:
        break;
    }
    return {visible.center().x() - size.width() / 2, y};
}

void SummarizationResultPanelCoordinator::present(SummarizationResult* result, bool activateApp)
{
    if (!result)
        return;
    const QUuid id = result->id();
    // The panel made key takes the keyboard from the others: a window's activation would, but a layer surface
    // holding the keys keeps them, and would get them back from the compositor when the new one closes.
    if (activateApp) {
        for (auto other = m_panels.cbegin(); other != m_panels.cend(); ++other) {
            if (other.key() != id && other.value() && other.value()->layerSurface())
                other.value()->releaseKeys();
        }
    }
    if (FloatingPanel* open = m_panels.value(id)) {
        // The content follows the result object itself, so bringing it forward is all a refresh needs. On the
        // overlay layer it is in front already; made key, it takes the keyboard.
        if (open->layerSurface()) {
            if (activateApp)
                open->takeKeysWithoutActivation();
        } else if (activateApp) {
            open->raise();
            open->requestActivate();
        } else {
            open->raise();
        }
        return;
    }
    const std::optional<QRectF> screen
        = m_options.presentationScreenFrame ? m_options.presentationScreenFrame() : std::nullopt;
    // Without any screen the panel still opens, at the top left, where the window manager may move it.
    const QRectF visible = screen.value_or(QRectF(QPointF(0, 0), defaultPanelSize));
    const QPointF origin
        = panelOrigin(m_settings.value(SettingsKeys::summarizerWindowPosition), visible, defaultPanelSize);

    FloatingPanelConfiguration configuration;
    configuration.isNonActivating = true;
    configuration.positioningMode = FloatingPanelConfiguration::PositioningMode::custom(origin);
    configuration.isMovable = true;
    configuration.hasShadow = true;
    configuration.isResizable = true;
    configuration.canBecomeKeyWindow = true;
    configuration.staysVisibleOnDeactivate = true;
    configuration.closeOnResignMain = false;
    configuration.minimumSize = minimumPanelSize;
    configuration.monitorsClicksOutside = false;
    // Above every window on the compositor's overlay layer where it has one.
    configuration.layerSurfaceRole = QStringLiteral("orvix-summary");

    QPointer<SummarizationResultPanelCoordinator> self(this);
    // Escape closes nothing. On the overlay layer it gives the keyboard back to the window that had it: the panel
    // holds the keys from the first click until it closes, the compositor telling it of no click elsewhere, and it
    // may stay up for long. A click on it takes them again.
    configuration.onEscapeKey = [self, id] {
        FloatingPanel* panel = self ? self->m_panels.value(id).data() : nullptr;
        if (panel && panel->layerSurface())
            panel->releaseKeys();
    };
    FloatingPanelPresentedBinding binding{[self, id] { return self && self->m_panels.contains(id); },
        [self, id](bool presented) {
            if (self && !presented)
                self->dismissResult(id, true);
        }};
    FloatingPanel* panel = m_options.makePanel
        ? m_options.makePanel(result, configuration, QRectF(origin, defaultPanelSize), std::move(binding))
        : nullptr;
    if (!panel) {
        uiLog().error(QStringLiteral("❌ The summary panel could not be made"));
        return;
    }
    panel->setObjectName(QStringLiteral("summaryResultPanel"));
    m_panels.insert(id, panel);
    result->setParent(this);
    m_results.insert(id, result);
    emit panelsChanged();
    // On the overlay layer a key panel takes the keyboard at once, as the focus; one that leaves it where it is
    // takes it when clicked.
    if (activateApp) {
        if (!panel->showOnLayerSurface(true)) {
            panel->show();
            panel->raise();
            panel->requestActivate();
        }
    } else if (!panel->showOnLayerSurface()) {
        // A summary asked for from another application leaves that application the keyboard.
        panel->showWithoutFocus();
        panel->raise();
    }
}

void SummarizationResultPanelCoordinator::dismissResult(const QUuid& id, bool panelAlreadyClosed)
{
    if (m_dismissing.contains(id) || !m_panels.contains(id))
        return;
    m_dismissing.insert(id);
    QPointer<FloatingPanel> panel = m_panels.take(id);
    // Closing the panel writes false through its binding, which comes back here and finds the id in dismissal.
    if (panel && !panelAlreadyClosed)
        panel->closePanel();
    if (panel)
        panel->deleteLater();
    if (SummarizationResult* current = m_appState.summarizationResult(); current && current->id() == id)
        m_appState.setSummarizationResult(nullptr);
    if (QPointer<SummarizationResult> result = m_results.take(id))
        result->deleteLater();
    m_dismissing.remove(id);
    emit panelsChanged();
}

void SummarizationResultPanelCoordinator::replacePanels(SummarizerWindowPosition position)
{
    for (const QPointer<FloatingPanel>& panel : std::as_const(m_panels)) {
        if (!panel)
            continue;
        std::optional<QRectF> screen = m_options.screenFrameOf ? m_options.screenFrameOf(*panel) : std::nullopt;
        if (!screen && m_options.presentationScreenFrame)
            screen = m_options.presentationScreenFrame();
        if (!screen)
            continue;
        // The panel's own size: one the user resized keeps it and snaps into the new column.
        panel->moveTo(panelOrigin(position, *screen, QSizeF(panel->size())), false);
    }
}

} // namespace orvix
