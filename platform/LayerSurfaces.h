#pragma once

#include <QImage>
#include <QMargins>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>

#include <memory>

namespace orvix {

// Where a panel sits on an output as a layer surface: the edges it is anchored to (the protocol's bits) and its
// gaps to them. An axis with neither edge anchored centres the panel on it.
struct LayerSurfacePlacement {
    enum Edge { top = 1, bottom = 2, left = 4, right = 8 };
    int anchors = 0;
    // Only the anchored edges' gaps count; the others stay 0.
    QMargins margins;
    QSize size;
    // The output the panel lies on: its screen's name (the compositor's name of the output for Qt's own Wayland
    // screens) and that screen's geometry (global, in points), which finds it where no name matches (XWayland names
    // its screens XWAYLAND0… but lays them out at the outputs' places). Neither: the compositor chooses.
    QString output;
    QRect outputGeometry;

    bool operator==(const LayerSurfacePlacement&) const = default;
};

// The placement that shows a frame (global coordinates, y down) where it is on an output of the given geometry:
// each axis keeps to its nearer edge, or to the middle when the frame is centred on it exactly, so that a panel
// at the bottom centre stays there when the output changes size. A frame that reaches past an edge is
// drawn against it. The output is named for the surface to go to it.
LayerSurfacePlacement layerSurfacePlacement(const QRect& frame, const QRect& output, const QString& outputName = {});

// Where the compositor lays a surface of the placement: its top left on the output, in the output's points.
QPoint layerSurfaceOrigin(const LayerSurfacePlacement& placement);

// When a layer surface may have the keyboard: never (the application in front keeps it); on demand, the user having
// clicked it (the compositor gives it the keyboard, and gives it to another window the user clicks, when the surface
// goes back to none, so that it is not handed the keys again unasked); or at once and for as long as it is shown (the
// keys go back when it goes).
enum class LayerSurfaceKeyboard { none, onDemand, exclusive };

// A key of a layer surface's keyboard as Qt names it, translated with the keyboard's own keymap and modifiers.
struct LayerSurfaceKey {
    bool pressed = true;
    // A Qt::Key, Qt::Key_unknown for a key Qt has no name for.
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    // What the key types under the modifiers, empty for none.
    QString text;
    bool autoRepeat = false;
    // The keyboard's own code (XKB's keycode), the keysym and the modifiers' mask, as Qt's events carry them.
    quint32 nativeScanCode = 0;
    quint32 nativeVirtualKey = 0;
    quint32 nativeModifiers = 0;

    bool operator==(const LayerSurfaceKey&) const = default;
};

// A panel's surface on the compositor's overlay layer, above every window: by default it never takes the keyboard
// from the application in front, and it reserves no room. It shows the frames it is given and reports the pointer
// over it in surface coordinates, and the keys while it has the keyboard. Made by a `LayerSurfaces`.
class LayerSurface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~LayerSurface() override = default;

    // Shows a frame (premultiplied ARGB32) at a placement of its size; the surface is made on the first one after a
    // hide. The frame's device pixel ratio is its scale: a frame drawn at `bufferScale()` times the panel's size
    // with that ratio shows sharp on a scaled output, at the panel's size. The two go to the compositor together,
    // so that the pointer's positions are always the shown frame's; those that come while the compositor has not
    // taken the last ones replace each other.
    virtual void present(const QImage& frame, const LayerSurfacePlacement& placement) = 0;
    // The scale frames are best drawn at: that of the outputs the surface shows on (the largest), before it first
    // shows the largest of all outputs'. Integer, as the compositor's outputs tell it.
    virtual int bufferScale() const { return 1; }
    // Takes the surface off the output; the next frame shows it again.
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // When the surface may have the keyboard; a change holds from the next frame (at once while shown).
    virtual void setKeyboardInteractivity(LayerSurfaceKeyboard) { }
    virtual LayerSurfaceKeyboard keyboardInteractivity() const { return LayerSurfaceKeyboard::none; }
    virtual bool hasKeyboard() const { return false; }
    // The pointer goes through the surface to what lies under it (a tooltip); set before the first frame.
    virtual void setPassesPointerThrough(bool) { }
    // Lays the surface above the host's other surfaces on its layer (a panel the user turns to). A surface made
    // anew (the first frame after a hide) comes above them by itself.
    virtual void raise() { }

signals:
    void pointerEntered(QPointF position);
    void pointerMoved(QPointF position);
    void pointerButton(Qt::MouseButton button, bool pressed);
    void pointerLeft();
    // The compositor gave the surface the keyboard, or took it away (the surface was hidden, or the user turned
    // to another window).
    void keyboardEntered();
    void keyboardLeft();
    // The compositor gave the keyboard of an on-demand surface to another window, the user having turned to it: the
    // surface takes no keys now (`none`) until asked again. Told after `keyboardLeft`.
    void keyboardGivenAway();
    void keyEvent(const orvix::LayerSurfaceKey& key);
    // `bufferScale()` changed (the surface went to another output, or its output's scale changed).
    void bufferScaleChanged();
    // The compositor closed the surface (its output went away): nothing shows until the next frame, which makes it
    // anew (on the output its placement names, else where the compositor chooses).
    void closed();
    // The compositor went away or refused the surface: nothing more shows through this surface.
    void lost();
};

// The compositor's layer shell, where it has one (wlroots compositors such as sway and Hyprland, KDE Plasma);
// elsewhere (GNOME, X11) the panels stay ordinary windows.
class LayerSurfaces {
public:
    virtual ~LayerSurfaces() = default;
    virtual bool isAvailable() const = 0;
    // None when unavailable. `role` names the surface to the compositor (its layer rules match it).
    virtual std::unique_ptr<LayerSurface> makeSurface(const QString& role) = 0;
};

// Where no compositor offers layer surfaces: X11, GNOME, and the tests that do not ask for one.
class NoLayerSurfaces final : public LayerSurfaces {
public:
    bool isAvailable() const override { return false; }
    std::unique_ptr<LayerSurface> makeSurface(const QString&) override { return nullptr; }
};

} // namespace orvix
