#pragma once

#include "KeyboardGrab.h"
#include "panels/FloatingPanelConfiguration.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace orvix {

class FloatingPanelFrameReporter;
class GlobalInputEvents;
class LayerSurfacePresenter;
class LayerSurfaces;
enum class LayerSurfaceKeyboard;

// The owner's shown flag as the panel sees it: read before a click-outside close, written false when
// the panel closes.
struct FloatingPanelPresentedBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// Presses anywhere while a panel watches: this process's through an application event filter, other
// applications' through the desktop's input events (none under Wayland).
class FloatingPanelClickMonitor : public QObject {
    Q_OBJECT
public:
    FloatingPanelClickMonitor(std::function<void(QPointF)> onPress, QObject* parent);
    ~FloatingPanelClickMonitor() override;

    // Monitors alive in the process, for the leak checks of tests and benchmarks.
    static int liveCount();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QPointF)> onPress_;
    QMetaObject::Connection global_;
};

class FloatingPanel;

// `FloatingPanel.panel` of an item: the panel that hosts it, none outside a floating panel.
class FloatingPanelAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(orvix::FloatingPanel* panel READ panel NOTIFY panelChanged)
public:
    explicit FloatingPanelAttached(QObject* object);
    FloatingPanel* panel() const;

signals:
    void panelChanged();

private:
    QPointer<QQuickItem> item_;
};

// A floating window of the kit: frameless, above other windows, by default never focused, placed by its
// positioning mode, closing on presses outside it and on losing activation, and reporting its frame.
// Coordinates are Qt's global ones (y down).
class FloatingPanel : public QQuickWindow {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A floating panel is made by FloatingPanelPresentation or in C++")
    QML_ATTACHED(orvix::FloatingPanelAttached)
public:
    FloatingPanel(FloatingPanelConfiguration configuration, const QRectF& contentRect,
        FloatingPanelPresentedBinding isPresented, QWindow* parent = nullptr);
    ~FloatingPanel() override;

    // Where other applications' presses come from; set once by the application (none: only this
    // process's presses close panels).
    static void setGlobalInputEvents(GlobalInputEvents* events);
    // How a panel takes the keys without taking the focus from the application being dictated into; set once
    // by the application, cleared before the grabber goes (none: such a panel asks for the focus instead).
    static void setKeyboardGrabber(KeyboardGrabber* grabber);
    // Where a panel with a layer surface role is shown instead of as a window; set once by the application,
    // cleared before the surfaces go (none, or none available: every panel is a window).
    static void setLayerSurfaces(LayerSurfaces* layers);
    // The Qt key of a grabbed key's keysym (its first level), Qt::Key_unknown for one no panel handles.
    static int qtKeyForKeysym(quint32 keysym);
    // Windows of this type alive in the process.
    static int liveCount();

    const FloatingPanelConfiguration& configuration() const { return configuration_; }

    // The content fills the panel; the panel takes ownership.
    void setContent(QQuickItem* content);
    QQuickItem* content() const { return content_; }

    // Receives the frame after moves and resizes, coalesced per turn of the event loop.
    void setOnFrameChange(std::function<void(const QRectF&)> onFrameChange);

    // A content size set from outside: a custom-placed panel keeps its origin, every other one is
    // placed again by its mode, with an animation.
    void setContentSize(const QSizeF& size);
    // Moves the origin over 0.2 s (the presentation's animated moves) or at once.
    void moveTo(const QPointF& origin, bool animated, int durationMs = 200);
    // Places the panel by its positioning mode.
    void updatePosition(bool animated);

    // Key without activation, as X11 has no such state: the other application keeps the focus, and the panel
    // holds the keyboard grabbed, each grabbed key going through its key handling, until it closes or a press
    // lands outside it (which makes it resign, and close when `closeOnResignMain`). False when the keyboard
    // cannot be had (no grabber, Wayland, another application holds it). On the overlay layer the surface holds
    // the keyboard instead (`exclusive`), until it closes, gives the keys back, or a press of this application's
    // lands outside it.
    bool takeKeysWithoutActivation();
    bool holdsKeys() const { return keyGrab_ != nullptr; }
    // Gives the grabbed keyboard, or the layer surface's, back to the application in front; the panel stays up
    // (a layer surface's panel takes it again when clicked). Harmless without keys.
    void releaseKeys();
    // Shows the panel holding the keys without activation, mapped as by `showWithoutFocus` so that the window
    // manager does not hand it the focus either (a window that may be focused is focused on mapping whenever
    // its user time is the newer). Where the keyboard cannot be had, the panel asks for the focus instead and
    // this is false.
    bool showHoldingKeys();
    // Shows a panel that may become key without giving it the keyboard: X11 would focus it on mapping. The
    // first press inside it gives it the keyboard (so its keys work once the user turns to it): held without
    // activation, else (no keyboard to be had) through the focus.
    void showWithoutFocus();
    bool takesFocusOnPress() const { return takesFocusOnPress_; }
    // Shows the panel's content on the compositor's overlay layer in place of the window, where the panel has a
    // layer surface role and a layer shell is there: above every window. A panel that never takes the keys leaves
    // the keyboard with the application in front; one that may take them gets it from the user's first click on
    // it, or, when `holdingKeys` (opened by a key of the user's), at once, until it closes, gives the keys back
    // (`releaseKeys`) or a press of this application's lands outside it; then the keys go back.
    // False where it cannot (the caller shows the window). A surface the compositor takes away later gives the content
    // back to the window, which shows while the panel is up.
    bool showOnLayerSurface(bool holdingKeys = false);
    // The presenter while the content is on the layer surface; none for a window.
    LayerSurfacePresenter* layerSurface() const { return layer_.get(); }
    // Shown as a window or on the layer surface.
    bool isShown() const;

    void setupClickOutsideMonitoring();
    void removeClickOutsideMonitoring();
    bool isMonitoringClicksOutside() const { return clickMonitor_ != nullptr; }

    // A press at a global point: closes the panel on the next turn when it lies outside.
    void handleClickOutside(QPointF globalPosition);

    // Stops the timer, monitors and frame reports, hides the window and tells the owner. Harmless twice.
    Q_INVOKABLE void closePanel();

    // The screen the panel positions itself on: the focused window's, else the pointer's.
    static QScreen* mainScreen();

    QRectF frame() const { return QRectF(geometry()); }

    static FloatingPanelAttached* qmlAttachedProperties(QObject* object);

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Transparent while a compositing manager blends it, else the scheme's opaque window colour.
    void applyTranslucency();
    void scheduleHugContentSizeUpdate();
    void applyHugContentSize();
    void removeFrameObservers();
    void deliverGrabbedKey(const GrabbedKeyEvent& key);
    void loseLayerSurface();
    // When the layer surface may have the keyboard, watching this process's presses while it may.
    void setLayerKeyboard(LayerSurfaceKeyboard mode);
    // Watches this process's presses while the panel `holdsKeys`: one outside it gives the keys back, and closes a
    // panel that closes on resigning.
    FloatingPanelClickMonitor* makeResignMonitor(std::function<bool()> holdsKeys);

    FloatingPanelConfiguration configuration_;
    FloatingPanelPresentedBinding isPresented_;
    QPointer<QQuickItem> content_;
    std::unique_ptr<QTimer> orderFrontTimer_;
    FloatingPanelClickMonitor* clickMonitor_ = nullptr;
    std::unique_ptr<KeyboardGrabber::Grab> keyGrab_;
    FloatingPanelClickMonitor* keyPressMonitor_ = nullptr; // a press outside ends the grab
    FloatingPanelFrameReporter* reporter_ = nullptr;
    QList<QMetaObject::Connection> frameObservers_;
    QPointer<QVariantAnimation> moveAnimation_;
    std::unique_ptr<LayerSurfacePresenter> layer_;
    FloatingPanelClickMonitor* layerKeyPressMonitor_ = nullptr; // a press elsewhere gives the layer's keys back
    bool wasActive_ = false;
    bool takesFocusOnPress_ = false;
    bool hasPendingHugContentSizeUpdate_ = false;
    bool isApplyingHugContentSize_ = false;
    bool closing_ = false;
};

} // namespace orvix
