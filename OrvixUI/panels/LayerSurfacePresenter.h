#pragma once

#include "LayerSurfaces.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>

class QKeyEvent;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QQuickRenderControl;

namespace orvix {

// Shows a Qt Quick window's content on a layer surface of the compositor in place of the window, which stays
// hidden and keeps being placed, sized and faded as before: its geometry places the surface, its opacity and
// colour are the content's. The content's items move into a window of their own drawn offscreen (Qt Quick's render
// control, on OpenGL), and each frame is drawn only when
// the scene changed and handed to the surface. The pointer over the surface reaches the items as Qt's mouse
// events, so that buttons and hover work; while it has the keyboard (a panel that takes keys), its keys reach the
// focused item as Qt's key events, so that Tab, Return, Space, Escape and the arrows work. A surface the compositor
// closes (its output went away) is shown again by the next frame, drawn at once. When the surface is lost (the
// compositor went away or refused it) the items go back into the window and `lost` tells the owner, which shows the
// window instead.
class LayerSurfacePresenter final : public QObject {
    Q_OBJECT
public:
    LayerSurfacePresenter(QQuickWindow& window, std::unique_ptr<LayerSurface> surface, QObject* parent = nullptr);
    // The items go back into the window.
    ~LayerSurfacePresenter() override;

    // False when no offscreen renderer could be made: the window should be shown as it is.
    bool isUsable() const { return m_surface != nullptr; }
    // Callable from QML, where a window's own showing begins something (a slide) that the surface shows too.
    Q_INVOKABLE void show();
    Q_INVOKABLE void hide();
    // The window's fade: a hidden window tells no change of its opacity, so its owner gives it here too.
    void setOpacity(double opacity);
    bool isShown() const { return m_shown && isUsable(); }
    // The offscreen window that holds the items (tests find the scene there).
    QQuickWindow* stage() const { return m_stage.get(); }
    // The last frame handed to the surface, at the surface's buffer scale (its device pixel ratio).
    const QImage& lastFrame() const { return m_lastFrame; }
    // Shown, with no frame waiting to be drawn, and the last one handed over at the window's size and place: what
    // the compositor shows once it has taken it (tests read the output then).
    bool isCurrent() const;

    // Lays the surface above the application's other panels on the layer; one shown anew comes there by itself.
    void raise();
    // When the surface may have the keyboard (none until told).
    void setKeyboardInteractivity(LayerSurfaceKeyboard mode);
    LayerSurfaceKeyboard keyboardInteractivity() const;
    bool hasKeyboard() const { return m_surface && m_surface->hasKeyboard(); }
    // The item that takes a press at a point of the window's: the topmost visible, enabled item there that accepts
    // the left button; none where the press reaches no item.
    QQuickItem* itemTakingPressAt(QPointF position) const;
    // Sees each key before the items; true keeps it from them (a panel's own Escape and Return).
    void setKeyFilter(std::function<bool(QKeyEvent&)> filter) { m_keyFilter = std::move(filter); }

signals:
    void lost();
    // The surface has the keyboard now, or no longer.
    void keyboardEntered();
    void keyboardLeft();
    // The compositor gave the keyboard, which the surface had on demand, to another window the user turned to; the
    // surface takes no keys now.
    void keyboardGivenAway();
    // A button of the pointer went down on the surface, at a point of the window's (told before the items hear of
    // it).
    void pointerPressed(QPointF position);

private:
    bool makeRenderer();
    void followWindow();
    void followScreen();
    LayerSurfacePlacement placement() const;
    void placeSurface();
    void scheduleFrame();
    void drawFrame();
    void deliverPointer(QEvent::Type type, QPointF position, Qt::MouseButton button);
    void deliverKey(const LayerSurfaceKey& key);
    void focusStage(bool focused);
    void giveContentBack();
    void loseSurface();
    void destroyRenderer();

    QPointer<QQuickWindow> m_window;
    std::unique_ptr<LayerSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_offscreen;
    std::unique_ptr<QQuickRenderControl> m_control;
    std::unique_ptr<QQuickWindow> m_stage;
    std::unique_ptr<QOpenGLFramebufferObject> m_target;
    QImage m_lastFrame;
    LayerSurfacePlacement m_presented;
    QList<QPointer<QQuickItem>> m_items;
    QList<QMetaObject::Connection> m_windowConnections;
    QMetaObject::Connection m_screenConnection;
    std::function<bool(QKeyEvent&)> m_keyFilter;
    Qt::MouseButtons m_buttons;
    QPointF m_pointer;
    bool m_pointerInside = false;
    bool m_shown = false;
    bool m_framePending = false;
    bool m_sceneChanged = true;
    // The scale frames are drawn at, and the one the render target was made for.
    int m_scale = 1;
    int m_targetScale = 0;
};

} // namespace orvix
