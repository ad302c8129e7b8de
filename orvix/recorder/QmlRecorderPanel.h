#pragma once

#include "panels/LayerSurfacePresenter.h"
#include "recorder/MiniRecorderWindowManager.h"

#include <QPointer>
#include <QQuickWindow>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvix {

// A recorder window made from QML: frameless, above every window, never taking the focus, transparent
// where a compositor runs. Its moves and fades run with the durations and curves it is given, and their
// first step shows at once: waiting for the animation timer's next tick would put the first visible change
// of a dictation's state more than a frame after it. Each move it reports through `moved`.
//
// A window whose QML declares `contentFrame` changes size in one step: the window takes the room of both
// frames, its content is drawn moving within it, and the window takes the final frame at the end. Resizing
// the window itself at each step would hold the main thread until each frame was drawn at its new size (for
// most of a frame on a software renderer), right when a dictation's result is on its way.
class QmlRecorderPanel final : public MiniRecorderPanel {
public:
    QmlRecorderPanel(QQuickWindow* window, std::function<void()> moved, std::function<void()> frameChanged = {});
    ~QmlRecorderPanel() override;

    QQuickWindow* window() const { return m_window; }
    QRectF frame() const override;
    bool isVisible() const override;
    void setFrame(const QRectF& frame, const RecorderWindowAnimation& animation) override;
    void orderFront() override;
    void orderOut() override;
    void setAlpha(double alpha, const RecorderWindowAnimation& animation) override;
    QSizeF fittingSize() const override;

    // The window flags of every floating recorder window.
    static Qt::WindowFlags floatingFlags();
    // Runs `place` on the window (its workspace placement) just before it first shows as a window, which makes its
    // native window then, at the frame it shows with. One made before, at the QML's first size, and resized before
    // it was ever mapped draws nothing on an X server without a compositing manager, as the pill first shown for a
    // recording does where it shows only while recording (as during the first run).
    void placeBeforeFirstShow(std::function<void(QWindow&)> place) { m_placeBeforeFirstShow = std::move(place); }

    // Shows the window's content on the compositor's layer surface in place of the window, placed, sized and faded
    // as the window is, until the surface is lost: the window shows then, where it is, if the panel was up.
    void presentOnLayerSurface(std::unique_ptr<LayerSurface> surface);
    // The layer surface's presenter while it shows the content; none for a window.
    LayerSurfacePresenter* layerSurface() const { return m_layer.get(); }
    // A move or resize still under way. It runs on its own clock, which a busy main thread can leave behind the
    // manager's, so the manager may count it done before the content has arrived (tests wait for both).
    bool isMoving() const { return m_frameMotion.state() == QAbstractAnimation::Running; }
    // Shows a window of the panel's QML over it (a bubble of its own) on a layer surface too: the window's
    // `layerHost` gets the presenter, which the QML shows and hides in place of the window, until the surface is
    // lost, when the property is cleared and the window shows again.
    void presentChildOnLayerSurface(QQuickWindow& child, std::unique_ptr<LayerSurface> surface);

private:
    bool movesContentWithin() const;
    void showStep(const QRectF& frame);
    void finishMotion();
    void applyAlpha(double alpha);

    QPointer<QQuickWindow> m_window;
    std::function<void()> m_frameChanged;
    // While the content moves within the window: the window's frame then, and where the content ends.
    std::optional<QRect> m_room;
    QRect m_destination;
    QVariantAnimation m_frameMotion;
    QVariantAnimation m_fade;
    std::unique_ptr<LayerSurfacePresenter> m_layer;
    std::vector<std::unique_ptr<LayerSurfacePresenter>> m_childLayers;
    bool m_wasShownOnLayer = false;
    std::function<void(QWindow&)> m_placeBeforeFirstShow;
};

} // namespace orvix
