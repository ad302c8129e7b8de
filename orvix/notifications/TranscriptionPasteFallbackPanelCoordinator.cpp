#include "notifications/TranscriptionPasteFallbackPanelCoordinator.h"

#include "shell/LogCategories.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QVariant>

#include <cmath>

namespace orvix {

TranscriptionPasteFallbackPanelCoordinator::TranscriptionPasteFallbackPanelCoordinator(
    AppState& appState, Options options, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_options(std::move(options))
{
    m_appState.setFallbackPanelHooks({
        .updateFallbackPanel =
            [this](const std::optional<TranscriptionPasteFallback>& fallback) {
                if (fallback)
                    showFallback(*fallback);
                else
                    dismissPanel(false);
            },
        .dismissFallbackPanel = [this](const QUuid& id) { dismissFallback(id); },
    });
}

TranscriptionPasteFallbackPanelCoordinator::~TranscriptionPasteFallbackPanelCoordinator()
{
    m_appState.setFallbackPanelHooks({});
    if (m_panel) {
        FloatingPanel* panel = m_panel;
        m_panel = nullptr;
        delete panel;
    }
}

void TranscriptionPasteFallbackPanelCoordinator::showFallback(const TranscriptionPasteFallback& fallback)
{
    m_currentFallbackID = fallback.id;
    if (!m_panel) {
        createPanel(fallback);
        return;
    }
    updateContent(fallback);
    m_panel->setGeometry(panelFrame(contentSize()).toRect());
    if (!m_panel->isShown() && !m_panel->showOnLayerSurface())
        m_panel->showWithoutFocus();
    m_panel->raise();
}

QObject* TranscriptionPasteFallbackPanelCoordinator::panelContent() const
{
    return m_panel ? m_panel->content() : nullptr;
}

void TranscriptionPasteFallbackPanelCoordinator::updateContent(const TranscriptionPasteFallback& fallback)
{
    m_currentText = fallback.text;
    if (QObject* content = panelContent())
        content->setProperty("text", fallback.text);
}

void TranscriptionPasteFallbackPanelCoordinator::createPanel(const TranscriptionPasteFallback& fallback)
{
    const QRectF frame = panelFrame(defaultPanelSize);
    QPointer<TranscriptionPasteFallbackPanelCoordinator> self(this);
    // Shown without taking the focus from the application the user dictated into; it takes the keyboard
    // once clicked, and closes on a click elsewhere or when it loses the activation it had.
    FloatingPanelConfiguration configuration;
    configuration.positioningMode = FloatingPanelConfiguration::PositioningMode::custom(frame.topLeft());
    configuration.isMovable = false;
    configuration.hasShadow = true;
    configuration.canBecomeKeyWindow = true;
    configuration.staysVisibleOnDeactivate = true;
    configuration.closeOnResignMain = true;
    configuration.onEscapeKey = [self] {
        if (self && self->m_currentFallbackID)
            self->dismissFallback(*self->m_currentFallbackID);
    };
    // The default action, Return, copies as the button does. Handled by the panel, not by a shortcut: the keys a
    // clicked panel holds through the grab come to it without the focus, which shortcuts need.
    configuration.onKeyDown = [self](const QKeyEvent& key) {
        if ((key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
            || (key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (self)
            self->onPanelCopyRequested();
        return true;
    };
    configuration.monitorsClicksOutside = true;
    // Above every window on the compositor's overlay layer where it has one, taking the keyboard once clicked.
    configuration.layerSurfaceRole = QStringLiteral("orvix-paste-fallback");
    FloatingPanelPresentedBinding binding{[self] { return self && self->m_panel; },
        [self](bool presented) {
            if (self && !presented)
                self->dismissPanel(true);
        }};
    FloatingPanel* panel
        = m_options.makePanel ? m_options.makePanel(configuration, frame, std::move(binding)) : nullptr;
    if (!panel) {
        uiLog().error(QStringLiteral("❌ The paste fallback panel could not be made"));
        return;
    }
    panel->setObjectName(QStringLiteral("transcriptionPasteFallback"));
    m_panel = panel;
    updateContent(fallback);
    // Its height follows the content: the text box grows from 120 to 180 with the text.
    panel->setGeometry(panelFrame(contentSize()).toRect());
    // The content measures its text as it lays out: the panel follows its height.
    if (auto* item = qobject_cast<QQuickItem*>(panelContent())) {
        connect(item, &QQuickItem::implicitHeightChanged, this, [this] {
            if (m_panel)
                m_panel->setGeometry(panelFrame(contentSize()).toRect());
        });
    }
    // The content's signals are declared in QML. Each reads the fallback shown when it arrives: a newer one
    // may have replaced the content since the panel was made.
    if (QObject* content = panelContent()) {
        connect(content, SIGNAL(dismissRequested()), this, SLOT(onPanelDismissRequested()));
        connect(content, SIGNAL(copyRequested()), this, SLOT(onPanelCopyRequested()));
    }
    // The application dictated into keeps the keyboard until the user clicks the panel.
    if (!panel->showOnLayerSurface())
        panel->showWithoutFocus();
    panel->raise();
    panel->setupClickOutsideMonitoring();
}

void TranscriptionPasteFallbackPanelCoordinator::onPanelCopyRequested()
{
    if (!m_currentFallbackID)
        return;
    const QUuid id = *m_currentFallbackID;
    if (m_options.copyText)
        m_options.copyText(m_currentText);
    m_appState.dismissTranscriptionPasteFallback(id);
}

void TranscriptionPasteFallbackPanelCoordinator::onPanelDismissRequested()
{
    if (m_currentFallbackID)
        dismissFallback(*m_currentFallbackID);
}

void TranscriptionPasteFallbackPanelCoordinator::dismissFallback(const QUuid& id)
{
    if (m_currentFallbackID == id)
        dismissPanel(false);
}

void TranscriptionPasteFallbackPanelCoordinator::dismissPanel(bool panelIsClosing)
{
    if (!m_panel)
        return;
    const std::optional<QUuid> shown = m_currentFallbackID;
    FloatingPanel* panel = m_panel;
    m_panel = nullptr;
    m_currentFallbackID.reset();
    // A closing panel writes false through its binding once more, which finds no panel here.
    if (!panelIsClosing)
        panel->closePanel();
    panel->deleteLater();
    const auto current = m_appState.transcriptionPasteFallback();
    if ((current ? std::optional<QUuid>(current->id) : std::nullopt) == shown)
        m_appState.setTranscriptionPasteFallback(std::nullopt);
}

QSizeF TranscriptionPasteFallbackPanelCoordinator::contentSize() const
{
    const auto* content = qobject_cast<QQuickItem*>(panelContent());
    if (!content || content->implicitWidth() <= 0 || content->implicitHeight() <= 0)
        return defaultPanelSize;
    return {std::ceil(content->implicitWidth()), std::ceil(content->implicitHeight())};
}

QRectF TranscriptionPasteFallbackPanelCoordinator::panelFrame(QSizeF size) const
{
    const std::optional<QRectF> anchor = m_options.miniRecorderFrame ? m_options.miniRecorderFrame() : std::nullopt;
    const std::optional<QRectF> screen = m_options.toastScreenFrame ? m_options.toastScreenFrame() : std::nullopt;
    return panelFrame(size, anchor, screen.value_or(QRectF(QPointF(0, 0), size)));
}

QRectF TranscriptionPasteFallbackPanelCoordinator::panelFrame(
    QSizeF size, const std::optional<QRectF>& anchor, const QRectF& visible)
{
    const double w = size.width();
    const double h = size.height();
    if (!anchor)
        return {visible.center().x() - w / 2, visible.center().y() - h / 2, w, h};
    const double x = std::min(
        visible.right() - w - panelMargin, std::max(visible.left() + panelMargin, anchor->center().x() - w / 2));
    // Screen coordinates grow downwards: "below" the recorder is the larger y.
    double y = anchor->bottom() + panelMargin;
    if (y + h > visible.bottom() - panelMargin) {
        const double above = anchor->top() - panelMargin - h;
        y = above >= visible.top() + panelMargin
            ? above
            : std::max(visible.top() + panelMargin, visible.bottom() - h - panelMargin);
    }
    return {x, y, w, h};
}

} // namespace orvix
