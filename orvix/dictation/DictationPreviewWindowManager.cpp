#include "dictation/DictationPreviewWindowManager.h"

#include "dictation/DelayScheduler.h"
#include "dictation/DictationStreamingSessions.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QTimer>

namespace orvix {

DictationPreviewWindowManager::DictationPreviewWindowManager(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

DictationPreviewWindowManager::~DictationPreviewWindowManager()
{
    // The items go back into the window, which takes them along.
    m_layer.reset();
    delete m_window.data();
}

QPointF DictationPreviewWindowManager::clampedOrigin(
    const QPointF& origin, const QSizeF& windowSize, const QRectF& visibleFrame)
{
    // Desktop y grows downwards: the inset keeps the frame off every edge, and when it does not fit, the top and
    // left edges win so that its title bar stays reachable.
    double x = std::max(origin.x(), visibleFrame.left() + windowEdgeInset);
    double y = std::min(origin.y(), visibleFrame.bottom() - windowEdgeInset - windowSize.height());
    x = std::min(x, visibleFrame.right() - windowSize.width() - windowEdgeInset);
    y = std::max(y, visibleFrame.top() + windowEdgeInset);
    return {x, y};
}

QPointF DictationPreviewWindowManager::anchoredOrigin(
    const QSizeF& windowSize, const QRectF& anchorFrame, const QRectF& visibleFrame)
{
    const double w = windowSize.width();
    const double h = windowSize.height();
    const double x = anchorFrame.center().x() - 0.5 * w;
    const double below = anchorFrame.bottom() + verticalSpacing;
    const double above = anchorFrame.top() - verticalSpacing - h;
    double y;
    if (below + h <= visibleFrame.bottom() - windowEdgeInset)
        y = below;
    else if (above >= visibleFrame.top() + windowEdgeInset)
        y = above;
    else if (anchorFrame.top() - visibleFrame.top() >= visibleFrame.bottom() - anchorFrame.bottom())
        y = std::max(visibleFrame.top() + windowEdgeInset, above);
    else
        y = std::min(visibleFrame.bottom() - windowEdgeInset - h, below);
    return clampedOrigin({x, y}, windowSize, visibleFrame);
}

void DictationPreviewWindowManager::setSelectedTab(Tab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    emit selectedTabChanged();
}

QString DictationPreviewWindowManager::selectedTabName() const
{
    switch (m_selectedTab) {
    case Tab::transcript:
        return QStringLiteral("transcript");
    case Tab::notes:
        return QStringLiteral("notes");
    case Tab::aiChat:
        return QStringLiteral("aiChat");
    }
    return QStringLiteral("transcript");
}

void DictationPreviewWindowManager::setSelectedTabName(const QString& name)
{
    if (name == QStringLiteral("notes"))
        setSelectedTab(Tab::notes);
    else if (name == QStringLiteral("aiChat"))
        setSelectedTab(Tab::aiChat);
    else if (name == QStringLiteral("transcript"))
        setSelectedTab(Tab::transcript);
}

void DictationPreviewWindowManager::setWindowVisible(bool visible)
{
    if (m_isWindowVisible == visible)
        return;
    m_isWindowVisible = visible;
    emit windowVisibleChanged(visible);
}

void DictationPreviewWindowManager::setSessionActive(bool active)
{
    if (m_isSessionActive == active)
        return;
    m_isSessionActive = active;
    emit sessionActiveChanged();
}

void DictationPreviewWindowManager::setContent(const PreviewContent& content)
{
    if (m_previewText == content.combinedText && m_confirmedText == content.confirmedText
        && m_pendingText == content.pendingText && m_speakerSegments == content.speakerSegments)
        return;
    m_previewText = content.combinedText;
    m_confirmedText = content.confirmedText;
    m_pendingText = content.pendingText;
    m_speakerSegments = content.speakerSegments;
    emit previewChanged();
}

bool DictationPreviewWindowManager::setUsesSpeakerLabeledLayout(bool uses)
{
    if (m_usesSpeakerLabeledLayout == uses)
        return false;
    m_usesSpeakerLabeledLayout = uses;
    emit previewChanged();
    return true;
}

void DictationPreviewWindowManager::cancelRenderFlush()
{
    ++m_flushGeneration;
    m_isRenderFlushRunning = false;
}

void DictationPreviewWindowManager::beginSession(bool prefersSpeakerLabeledLayout)
{
    setSessionActive(true);
    m_prefersSpeakerLabeledLayout = prefersSpeakerLabeledLayout;
    setSelectedTab(Tab::transcript);
    setContent({});
    setUsesSpeakerLabeledLayout(prefersSpeakerLabeledLayout);
    m_isDismissedForCurrentSession = false;
    m_queuedPreviewText.reset();
    cancelRenderFlush();
    applyWindowSizeForLayout();
    showWindow();
}

void DictationPreviewWindowManager::displayTranscriptSnapshot(const DictationStreamingTranscriptSnapshot& snapshot)
{
    if (!m_isSessionActive)
        return;
    enqueuePreviewUpdate(snapshot.confirmedText, snapshot.pendingText, snapshot.speakerSegments);
}

void DictationPreviewWindowManager::resetPreview()
{
    setSelectedTab(Tab::transcript);
    m_queuedPreviewText.reset();
    cancelRenderFlush();
    setContent({});
    if (setUsesSpeakerLabeledLayout(m_prefersSpeakerLabeledLayout))
        applyWindowSizeForLayout();
    if (m_isSessionActive)
        showWindow();
    else
        hideWindow();
}

void DictationPreviewWindowManager::endSession()
{
    setSessionActive(false);
    setSelectedTab(Tab::transcript);
    m_queuedPreviewText.reset();
    cancelRenderFlush();
    setContent({});
    setUsesSpeakerLabeledLayout(false);
    m_prefersSpeakerLabeledLayout = false;
    m_isDismissedForCurrentSession = false;
    applyWindowSizeForLayout();
    hideWindow();
}

void DictationPreviewWindowManager::enqueuePreviewUpdate(const QString& confirmedText, const QString& pendingText,
    const std::optional<QList<DictationStreamingSpeakerSegment>>& speakerSegments)
{
    const QString confirmed = confirmedText.trimmed();
    const QString pending = pendingText.trimmed();
    PreviewContent content{.combinedText = joinedLiveTranscript(confirmed, pending),
        .confirmedText = confirmed,
        .pendingText = pending,
        .speakerSegments = speakerSegments.value_or(QList<DictationStreamingSpeakerSegment>())};
    if (m_queuedPreviewText == content)
        return;
    // Every update carries the whole preview, so one still waiting for its turn is replaced by the newer: the
    // next flush shows the newest text. Applied one by one, a provider's 200 updates a second left the preview
    // ever further behind the speech (4.7 s after two seconds) with a queue that grew without bound.
    m_queuedPreviewText = std::move(content);
    scheduleRenderFlush();
}

std::chrono::microseconds DictationPreviewWindowManager::now() const
{
    if (m_options.clock)
        return m_options.clock();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void DictationPreviewWindowManager::flushAfter(std::chrono::milliseconds delay, quint64 generation)
{
    QPointer<DictationPreviewWindowManager> self(this);
    auto step = [self, generation] {
        if (self)
            self->flushStep(generation);
    };
    if (delay <= std::chrono::milliseconds(0))
        QTimer::singleShot(0, this, step);
    else if (m_options.scheduler)
        m_options.scheduler->after(delay, this, step);
    else
        QTimer::singleShot(delay, Qt::PreciseTimer, this, step);
}

void DictationPreviewWindowManager::scheduleRenderFlush()
{
    if (m_isRenderFlushRunning)
        return;
    m_isRenderFlushRunning = true;
    // The first update goes as soon as the flush runs, unless one was applied less than the interval ago: no
    // more than one update per interval reaches the window, also when they arrive one by one.
    const std::chrono::microseconds sinceLast = m_lastAppliedAt ? now() - *m_lastAppliedAt : minUpdateInterval;
    // Rounded up: timers count whole milliseconds, and rounding down let two updates come 15.x ms apart.
    flushAfter(std::chrono::ceil<std::chrono::milliseconds>(minUpdateInterval - sinceLast), m_flushGeneration);
}

void DictationPreviewWindowManager::flushStep(quint64 generation)
{
    if (generation != m_flushGeneration || !m_isRenderFlushRunning)
        return;
    if (!m_queuedPreviewText) {
        m_isRenderFlushRunning = false;
        return;
    }
    const PreviewContent content = std::move(*m_queuedPreviewText);
    m_queuedPreviewText.reset();
    m_lastAppliedAt = now();
    applyPreviewContent(content);
    if (generation != m_flushGeneration)
        return;
    if (!m_queuedPreviewText) {
        m_isRenderFlushRunning = false;
        return;
    }
    flushAfter(minUpdateInterval, generation);
}

void DictationPreviewWindowManager::applyPreviewContent(const PreviewContent& content)
{
    setContent(content);
    if (setUsesSpeakerLabeledLayout(m_prefersSpeakerLabeledLayout || !content.speakerSegments.isEmpty()))
        applyWindowSizeForLayout();
    if (!content.combinedText.isEmpty()) {
        m_log.debug(QStringLiteral("Preview text update (%1 chars)").arg(content.combinedText.size()));
        showWindow();
    } else if (m_isSessionActive) {
        showWindow();
    } else {
        hideWindow();
    }
}

void DictationPreviewWindowManager::configureHostedWindowActions(HostedWindowAction open, HostedWindowAction close)
{
    m_openHostedWindowAction = std::move(open);
    m_closeHostedWindowAction = std::move(close);
}

void DictationPreviewWindowManager::windowClosedByUser()
{
    if (!m_isWindowVisible)
        return;
    // Left visible, the next update would bring back a window the user has just closed.
    m_isDismissedForCurrentSession = m_isSessionActive;
    m_visibleHostedWindow.reset();
    setWindowVisible(false);
    saveWindowPosition();
}

void DictationPreviewWindowManager::showWindow()
{
    if (m_isDismissedForCurrentSession)
        return;
    if (m_openHostedWindowAction) {
        const OrvixWindow target
            = m_usesSpeakerLabeledLayout ? OrvixWindow::dictationPreview : OrvixWindow::dictationPreviewCompact;
        const bool needsOpening = !(m_isWindowVisible && m_visibleHostedWindow == target);
        if (m_visibleHostedWindow && *m_visibleHostedWindow != target && m_closeHostedWindowAction)
            m_closeHostedWindowAction(*m_visibleHostedWindow);
        if (!m_isWindowVisible)
            m_log.info(QStringLiteral("Showing dictation preview window"));
        // Visible before the window opens, so that its first frame already shows the preview's content.
        setWindowVisible(true);
        m_visibleHostedWindow = target;
        if (needsOpening)
            m_openHostedWindowAction(target);
        return;
    }
    ensureWindow();
    if (!m_window)
        return;
    const bool wasVisible = m_isWindowVisible;
    if (!wasVisible) {
        m_log.info(QStringLiteral("Showing dictation preview window"));
        setWindowVisible(true);
        positionWindow();
    }
    showPanel();
}

void DictationPreviewWindowManager::showPanel()
{
    if (m_layer) {
        m_layer->show();
        return;
    }
    // Shown and raised, never activated: the field being dictated into keeps the focus.
    if (!m_window->isVisible())
        m_window->show();
    m_window->raise();
}

void DictationPreviewWindowManager::hidePanel()
{
    if (m_layer) {
        // Shown again, it waits for a press on a field before it takes the keys.
        m_layer->setKeyboardInteractivity(LayerSurfaceKeyboard::none);
        m_layer->hide();
    }
    m_window->hide();
}

void DictationPreviewWindowManager::hideWindow()
{
    if (m_closeHostedWindowAction) {
        if (m_isWindowVisible)
            m_log.info(QStringLiteral("Hiding dictation preview window"));
        setWindowVisible(false);
        if (m_visibleHostedWindow) {
            const OrvixWindow closing = *m_visibleHostedWindow;
            m_visibleHostedWindow.reset();
            m_closeHostedWindowAction(closing);
        }
        return;
    }
    if (m_isWindowVisible)
        m_log.info(QStringLiteral("Hiding dictation preview window"));
    setWindowVisible(false);
    saveWindowPosition();
    if (m_window)
        hidePanel();
}

void DictationPreviewWindowManager::ensureWindow()
{
    if (m_window || !m_options.makePanel)
        return;
    QWindow* panel = m_options.makePanel();
    if (!panel)
        return;
    m_window = panel;
    panel->setProperty("_q_showWithoutActivating", true);
    const QSizeF size = layoutSize();
    panel->resize(size.toSize());
    if (m_options.showOnAllWorkspaces)
        m_options.showOnAllWorkspaces(panel);
    QPointer<DictationPreviewWindowManager> self(this);
    const auto moved = [self] {
        if (self && self->m_isWindowVisible && !self->m_isProgrammaticMove)
            self->saveWindowPosition();
    };
    connect(panel, &QWindow::xChanged, this, moved);
    connect(panel, &QWindow::yChanged, this, moved);
    // The title bar's close button hides the panel behind the manager's back.
    connect(panel, &QWindow::visibleChanged, this, [self](bool visible) {
        if (self && !visible && self->m_isWindowVisible && !self->m_isProgrammaticMove)
            self->windowClosedByUser();
    });
    if (m_options.makeLayerSurface)
        m_layer = m_options.makeLayerSurface(*panel);
    if (m_layer) {
        // Dragged on the layer, the panel is kept on its screen by its own drag.
        panel->setProperty("keptOnScreen", true);
        // Its fields take the keys as the paste panel does: none until a press on one of them, then on demand until
        // the panel hides, Escape, or a click in another window (which the compositor gives the keys to, and the
        // surface asks for them no more), when that window or the field being dictated into has them again. A press
        // elsewhere on it (a drag of its background, a button) leaves them where they are.
        connect(m_layer.get(), &LayerSurfacePresenter::pointerPressed, this, [this](QPointF position) {
            if (!m_layer || m_layer->keyboardInteractivity() != LayerSurfaceKeyboard::none)
                return;
            // The notes are a web view, which takes text in its page.
            QQuickItem* pressed = m_layer->itemTakingPressAt(position);
            if (pressed
                && (pressed->flags().testFlag(QQuickItem::ItemAcceptsInputMethod)
                    || pressed->inherits("QQuickWebEngineView")))
                m_layer->setKeyboardInteractivity(LayerSurfaceKeyboard::onDemand);
        });
        m_layer->setKeyFilter([this](QKeyEvent& key) {
            if (key.type() != QEvent::KeyPress || key.key() != Qt::Key_Escape || !m_layer)
                return false;
            m_layer->setKeyboardInteractivity(LayerSurfaceKeyboard::none);
            return true;
        });
        connect(m_layer.get(), &LayerSurfacePresenter::lost, this, [this] {
            // Destroyed on a later turn: the presenter is the sender. A panel still up shows as its window.
            m_layer.release()->deleteLater();
            if (m_window)
                m_window->setProperty("keptOnScreen", false);
            if (m_isWindowVisible && m_window)
                showPanel();
        });
    }
    applyWindowSizeForLayout();
    if (m_isWindowVisible)
        showPanel();
    else
        hidePanel();
}

void DictationPreviewWindowManager::applyWindowSizeForLayout()
{
    if (m_openHostedWindowAction || !m_window)
        return;
    const QSize size = layoutSize().toSize();
    m_window->setMinimumSize(size);
    if (m_window->size() != size) {
        m_window->resize(size);
        if (m_isWindowVisible)
            positionWindow();
    }
}

void DictationPreviewWindowManager::positionWindow()
{
    if (!m_isWindowVisible || !m_window)
        return;
    const Placement& placement = m_options.placement;
    const std::optional<QRectF> anchor = placement.miniRecorderFrame ? placement.miniRecorderFrame() : std::nullopt;
    if (!placement.visibleFrame)
        return;
    const QRectF visible = placement.visibleFrame(anchor);
    const QSizeF size = m_window->size();
    std::optional<QPointF> origin;
    const std::optional<DictationPreviewWindowPosition> stored
        = m_options.settings ? m_options.settings->value(SettingsKeys::dictationPreviewWindowPosition) : std::nullopt;
    if (stored) {
        // Stored as the frame's bottom-left corner with y growing upwards, measured against the primary screen.
        const double reference = placement.referenceHeight ? placement.referenceHeight() : visible.bottom();
        origin = clampedOrigin({stored->x, reference - (stored->y + size.height())}, size, visible);
    } else if (anchor && !anchor->isEmpty()) {
        origin = anchoredOrigin(size, *anchor, visible);
    }
    if (!origin)
        return;
    m_isProgrammaticMove = true;
    m_window->setPosition(origin->toPoint());
    m_isProgrammaticMove = false;
}

void DictationPreviewWindowManager::saveWindowPosition()
{
    if (!m_window || !m_options.settings)
        return;
    const double reference = m_options.placement.referenceHeight ? m_options.placement.referenceHeight() : 0;
    m_options.settings->setValue(SettingsKeys::dictationPreviewWindowPosition,
        std::optional<DictationPreviewWindowPosition>(DictationPreviewWindowPosition{
            .x = double(m_window->x()), .y = reference - double(m_window->y() + m_window->height())}));
}

} // namespace orvix
