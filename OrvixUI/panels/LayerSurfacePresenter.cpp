#include "panels/LayerSurfacePresenter.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickGraphicsDevice>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace orvix {

Q_LOGGING_CATEGORY(layerPresenterLog, "com.brentavox.orvix.ui.LayerSurfacePresenter", QtWarningMsg)

LayerSurfacePresenter::LayerSurfacePresenter(
    QQuickWindow& window, std::unique_ptr<LayerSurface> surface, QObject* parent)
    : QObject(parent)
    , m_window(&window)
    , m_surface(std::move(surface))
{
    if (!m_surface)
        return;
    if (!makeRenderer()) {
        qCWarning(layerPresenterLog) << "No offscreen renderer for a layer surface; the panel stays a window";
        destroyRenderer();
        m_surface.reset();
        return;
    }
    // The window's items move to the stage; its own properties (size, colour, what the QML declares) stay.
    for (QQuickItem* item : window.contentItem()->childItems()) {
        m_items.append(item);
        item->setParentItem(m_stage->contentItem());
    }
    followWindow();
    connect(m_surface.get(), &LayerSurface::lost, this, &LayerSurfacePresenter::loseSurface);
    // A surface the compositor closed (its output went away) is made anew by the next frame: the panel stays on the
    // layer, on the output that remains, never falling back to its window.
    connect(m_surface.get(), &LayerSurface::closed, this, [this] {
        if (!m_shown)
            return;
        m_sceneChanged = true;
        scheduleFrame();
    });
    // Drawn at the output's scale, so that the panel is sharp there; a new scale redraws it.
    m_scale = std::max(1, m_surface->bufferScale());
    connect(m_surface.get(), &LayerSurface::bufferScaleChanged, this, [this] {
        const int scale = std::max(1, m_surface ? m_surface->bufferScale() : 1);
        if (scale == m_scale)
            return;
        m_scale = scale;
        m_sceneChanged = true;
        scheduleFrame();
    });
    connect(m_surface.get(), &LayerSurface::pointerEntered, this,
        [this](QPointF position) { deliverPointer(QEvent::Enter, position, Qt::NoButton); });
    connect(m_surface.get(), &LayerSurface::pointerMoved, this,
        [this](QPointF position) { deliverPointer(QEvent::MouseMove, position, Qt::NoButton); });
    connect(m_surface.get(), &LayerSurface::pointerButton, this, [this](Qt::MouseButton button, bool pressed) {
        deliverPointer(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, m_pointer, button);
    });
    connect(m_surface.get(), &LayerSurface::pointerLeft, this,
        [this] { deliverPointer(QEvent::Leave, m_pointer, Qt::NoButton); });
    connect(m_surface.get(), &LayerSurface::keyboardEntered, this, [this] {
        focusStage(true);
        emit keyboardEntered();
    });
    connect(m_surface.get(), &LayerSurface::keyboardLeft, this, [this] {
        focusStage(false);
        emit keyboardLeft();
    });
    connect(m_surface.get(), &LayerSurface::keyboardGivenAway, this, &LayerSurfacePresenter::keyboardGivenAway);
    connect(m_surface.get(), &LayerSurface::keyEvent, this, &LayerSurfacePresenter::deliverKey);
}

LayerSurfacePresenter::~LayerSurfacePresenter()
{
    giveContentBack();
    destroyRenderer();
}

bool LayerSurfacePresenter::makeRenderer()
{
    // OpenGL, which the application's scene graph uses (prepareWebEngineEnvironment); Qt 6.4's render control
    // draws nothing without it on a platform that has none (the offscreen one), and the panel stays a window.
    m_context = std::make_unique<QOpenGLContext>();
    if (!m_context->create())
        return false;
    m_offscreen = std::make_unique<QOffscreenSurface>();
    m_offscreen->setFormat(m_context->format());
    m_offscreen->create();
    if (!m_context->makeCurrent(m_offscreen.get()))
        return false;
    m_control = std::make_unique<QQuickRenderControl>();
    m_stage = std::make_unique<QQuickWindow>(m_control.get());
    m_stage->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(m_context.get()));
    if (!m_control->initialize())
        return false;
    // Only a changed scene is drawn again: polishing and syncing for the first, drawing alone for the second.
    connect(m_control.get(), &QQuickRenderControl::sceneChanged, this, [this] {
        m_sceneChanged = true;
        scheduleFrame();
    });
    connect(m_control.get(), &QQuickRenderControl::renderRequested, this, &LayerSurfacePresenter::scheduleFrame);
    return true;
}

void LayerSurfacePresenter::destroyRenderer()
{
    // The render target and the scene go while their context is current, before it.
    if (m_context && m_offscreen)
        m_context->makeCurrent(m_offscreen.get());
    m_target.reset();
    m_stage.reset();
    m_control.reset();
    if (m_context)
        m_context->doneCurrent();
    m_offscreen.reset();
    m_context.reset();
}

void LayerSurfacePresenter::followWindow()
{
    QQuickWindow* window = m_window.data();
    auto resized = [this] {
        if (!m_window || !m_stage)
            return;
        m_stage->resize(m_window->size());
        m_stage->contentItem()->setSize(QSizeF(m_window->size()));
        placeSurface();
        m_sceneChanged = true;
        scheduleFrame();
    };
    // The stage stands where the window is, so that the items' global positions (a bubble anchored to a button,
    // a list opened beside the pill) are the window's.
    auto moved = [this] {
        if (!m_window || !m_stage)
            return;
        m_stage->setPosition(m_window->position());
        placeSurface();
    };
    resized();
    moved();
    followScreen();
    m_stage->setColor(window->color());
    m_stage->contentItem()->setOpacity(window->opacity());
    m_windowConnections = {connect(window, &QWindow::widthChanged, this, resized),
        connect(window, &QWindow::heightChanged, this, resized), connect(window, &QWindow::xChanged, this, moved),
        connect(window, &QWindow::yChanged, this, moved),
        connect(window, &QQuickWindow::colorChanged, this,
            [this](const QColor& colour) {
                if (m_stage)
                    m_stage->setColor(colour);
            }),
        connect(window, &QWindow::opacityChanged, this, &LayerSurfacePresenter::setOpacity),
        connect(window, &QWindow::screenChanged, this, &LayerSurfacePresenter::followScreen)};
}

void LayerSurfacePresenter::followScreen()
{
    // The surface is placed from the output's geometry, and lies on the window's screen's output: a change of
    // either places it again, even where the window stays (the owner moves it too where it follows the screen).
    disconnect(m_screenConnection);
    if (QScreen* screen = m_window ? m_window->screen() : nullptr)
        m_screenConnection = connect(screen, &QScreen::geometryChanged, this, &LayerSurfacePresenter::placeSurface);
    placeSurface();
}

LayerSurfacePlacement LayerSurfacePresenter::placement() const
{
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect output = screen ? screen->geometry() : QRect(QPoint(), m_window->size());
    return layerSurfacePlacement(m_window->geometry(), output, screen ? screen->name() : QString());
}

void LayerSurfacePresenter::placeSurface()
{
    if (!m_window || !m_surface || !m_shown)
        return;
    // A move alone changes no pixels: the last frame is shown again at the new place. After a resize the next
    // frame, of the new size, brings the place with it.
    if (!m_lastFrame.isNull() && m_lastFrame.deviceIndependentSize().toSize() == m_window->size() && !m_framePending) {
        m_presented = placement();
        m_surface->present(m_lastFrame, m_presented);
    }
}

bool LayerSurfacePresenter::isCurrent() const
{
    return isShown() && m_window && !m_framePending && !m_lastFrame.isNull()
        && m_lastFrame.deviceIndependentSize().toSize() == m_window->size() && m_presented == placement();
}

void LayerSurfacePresenter::setOpacity(double opacity)
{
    if (m_stage)
        m_stage->contentItem()->setOpacity(opacity);
}

void LayerSurfacePresenter::show()
{
    if (!isUsable() || m_shown)
        return;
    m_shown = true;
    m_sceneChanged = true;
    drawFrame();
}

void LayerSurfacePresenter::hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (m_pointerInside)
        deliverPointer(QEvent::Leave, m_pointer, Qt::NoButton);
    if (m_surface)
        m_surface->hide();
}

void LayerSurfacePresenter::scheduleFrame()
{
    if (m_framePending || !m_shown)
        return;
    m_framePending = true;
    // Changes of one turn of the event loop make one frame.
    QTimer::singleShot(0, this, [this] {
        m_framePending = false;
        drawFrame();
    });
}

void LayerSurfacePresenter::drawFrame()
{
    if (!m_shown || !m_stage || !m_surface || !m_window)
        return;
    const QSize size = m_window->size().expandedTo(QSize(1, 1)) * m_scale;
    if (!m_context->makeCurrent(m_offscreen.get())) {
        loseSurface();
        return;
    }
    if (!m_target || m_target->size() != size || m_targetScale != m_scale) {
        m_target = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(m_target->texture(), size);
        // The scene is laid out in the window's points and drawn at the output's pixels.
        target.setDevicePixelRatio(m_scale);
        m_stage->setRenderTarget(target);
        m_targetScale = m_scale;
        m_sceneChanged = true;
    }
    if (std::exchange(m_sceneChanged, false)) {
        m_control->polishItems();
        m_control->beginFrame();
        m_control->sync();
    } else {
        m_control->beginFrame();
    }
    m_control->render();
    m_control->endFrame();
    m_lastFrame = m_target->toImage();
    m_lastFrame.setDevicePixelRatio(m_scale);
    m_presented = placement();
    m_surface->present(m_lastFrame, m_presented);
}

void LayerSurfacePresenter::deliverPointer(QEvent::Type type, QPointF position, Qt::MouseButton button)
{
    if (!m_stage || !m_window)
        return;
    m_pointer = position;
    const QPointF global = position + QPointF(m_window->position());
    if (type == QEvent::Enter) {
        m_pointerInside = true;
        QEnterEvent enter(position, position, global);
        QCoreApplication::sendEvent(m_stage.get(), &enter);
        // Qt Quick's hover follows the moves: the first one comes with the entry.
        type = QEvent::MouseMove;
    }
    if (type == QEvent::Leave) {
        m_pointerInside = false;
        // The compositor holds the pointer on the surface while a button is down, so a leave with one down means the
        // surface went: the buttons are let go outside, which clicks nothing and leaves no item pressed.
        const QPointF outside(-1, -1);
        const QPointF outsideGlobal = outside + QPointF(m_window->position());
        if (m_buttons != Qt::NoButton) {
            QMouseEvent away(QEvent::MouseMove, outside, outside, outsideGlobal, Qt::NoButton, m_buttons,
                QGuiApplication::keyboardModifiers());
            QCoreApplication::sendEvent(m_stage.get(), &away);
        }
        for (const Qt::MouseButton held : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            if (!m_buttons.testFlag(held))
                continue;
            m_buttons &= ~held;
            QMouseEvent release(QEvent::MouseButtonRelease, outside, outside, outsideGlobal, held, m_buttons,
                QGuiApplication::keyboardModifiers());
            QCoreApplication::sendEvent(m_stage.get(), &release);
        }
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_stage.get(), &leave);
        return;
    }
    if (type == QEvent::MouseButtonPress)
        m_buttons |= button;
    else if (type == QEvent::MouseButtonRelease)
        m_buttons &= ~button;
    QMouseEvent event(type, position, position, global, button, m_buttons, QGuiApplication::keyboardModifiers());
    if (type == QEvent::MouseButtonPress)
        emit pointerPressed(position);
    QCoreApplication::sendEvent(m_stage.get(), &event);
}

namespace {

QQuickItem* itemTakingPress(QQuickItem* item, QPointF scenePosition)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    const bool inside = item->contains(item->mapFromScene(scenePosition));
    if (item->clip() && !inside)
        return nullptr;
    // A web view takes the press for its own items, which are not entered: Qt WebEngine's come from a library built
    // without the type information that the sanitizers' checks of member calls need.
    if (item->inherits("QQuickWebEngineView"))
        return inside ? item : nullptr;
    // The children drawn last lie on top.
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (QQuickItem* found = itemTakingPress(*child, scenePosition))
            return found;
    }
    return inside && item->acceptedMouseButtons().testFlag(Qt::LeftButton) ? item : nullptr;
}

} // namespace

QQuickItem* LayerSurfacePresenter::itemTakingPressAt(QPointF position) const
{
    return m_stage ? itemTakingPress(m_stage->contentItem(), position) : nullptr;
}

void LayerSurfacePresenter::raise()
{
    if (m_surface)
        m_surface->raise();
}

void LayerSurfacePresenter::setKeyboardInteractivity(LayerSurfaceKeyboard mode)
{
    if (m_surface)
        m_surface->setKeyboardInteractivity(mode);
}

LayerSurfaceKeyboard LayerSurfacePresenter::keyboardInteractivity() const
{
    return m_surface ? m_surface->keyboardInteractivity() : LayerSurfaceKeyboard::none;
}

void LayerSurfacePresenter::focusStage(bool focused)
{
    if (!m_stage)
        return;
    // Qt Quick gives its items the keys only in a window told that it has the focus, which the offscreen stage
    // never has from the platform: told so while the surface has the keyboard, its focused item takes the keys.
    QFocusEvent event(focused ? QEvent::FocusIn : QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(m_stage.get(), &event);
}

void LayerSurfacePresenter::deliverKey(const LayerSurfaceKey& key)
{
    if (!m_stage)
        return;
    QKeyEvent event(key.pressed ? QEvent::KeyPress : QEvent::KeyRelease, key.key, key.modifiers, key.nativeScanCode,
        key.nativeVirtualKey, key.nativeModifiers, key.text, key.autoRepeat);
    // The filter may close the panel, and with it this presenter's surface: nothing is read after it.
    if (m_keyFilter && m_keyFilter(event))
        return;
    QCoreApplication::sendEvent(m_stage.get(), &event);
}

void LayerSurfacePresenter::giveContentBack()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_windowConnections))
        disconnect(connection);
    m_windowConnections.clear();
    disconnect(m_screenConnection);
    if (m_window) {
        for (const QPointer<QQuickItem>& item : std::as_const(m_items)) {
            if (item)
                item->setParentItem(m_window->contentItem());
        }
    }
    m_items.clear();
}

void LayerSurfacePresenter::loseSurface()
{
    if (!m_surface)
        return;
    qCWarning(layerPresenterLog) << "The layer surface was lost; the panel is a window again";
    giveContentBack();
    m_shown = false;
    // The surface may be the sender: it goes on a later turn.
    m_surface.release()->deleteLater();
    emit lost();
}

} // namespace orvix
