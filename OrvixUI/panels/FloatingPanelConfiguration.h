#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <Qt>

#include <functional>
#include <optional>

class QKeyEvent;

namespace orvix {

// The settings of one floating panel, fixed when the panel is made. Coordinates are Qt's: screen
// points with y growing downwards.
struct FloatingPanelConfiguration {
    struct PositioningMode {
        enum Kind { BottomCenter, TopCenter, Custom, Center, FollowMouse };
        Kind kind = Center;
        // The gap to the screen's bottom or top edge, for the two centred-on-an-edge modes.
        double margin = 0;
        // The panel's top-left corner, for Custom.
        QPointF position;

        static PositioningMode bottomCenter(double margin) { return {BottomCenter, margin, {}}; }
        static PositioningMode topCenter(double margin) { return {TopCenter, margin, {}}; }
        static PositioningMode custom(QPointF position) { return {Custom, 0, position}; }
        static PositioningMode center() { return {Center, 0, {}}; }
        static PositioningMode followMouse() { return {FollowMouse, 0, {}}; }
    };

    // Kept above every other window and raised again every second.
    bool alwaysOnTop = false;
    // Shown without taking the keyboard from the application in front.
    bool isNonActivating = true;
    // Read by the presentation only: the panel's frame is written back to its owner.
    bool followsMouse = false;
    PositioningMode positioningMode;
    bool hidesOnDeactivate = false;
    bool isMovable = true;
    // The next three have no X11 counterpart (workspace membership, window shadow and the
    // compositor's open/close animation belong to the window manager); they are kept so that a
    // configuration reads the same everywhere, and the shadow is drawn by the content where it matters.
    bool canJoinAllSpaces = false;
    bool ignoresMouseEvents = false;
    bool hasShadow = false;
    int windowLevel = 3;
    int animationBehavior = 4;
    bool showsWindowControls = false;
    bool isResizable = false;
    bool hasTitleBar = false;
    bool canBecomeKeyWindow = false;
    bool staysVisibleOnDeactivate = false;
    bool closeOnResignMain = true;
    std::optional<QSizeF> minimumSize;
    std::function<void()> onEscapeKey;
    // First refusal of every key press; true means handled.
    std::function<bool(const QKeyEvent&)> onKeyDown;
    bool monitorsClicksOutside = false;
    // True exempts a press outside the panel (a global point) from closing it.
    std::function<bool(QPointF)> shouldIgnoreClickOutside;
    bool hugContentSize = false;
    bool positionChangeAnimation = false;
    // The name the panel's surface goes by on the compositor's overlay layer, where it has one (its layer rules
    // match it); empty keeps the panel a window everywhere. Only a panel that never takes the keys goes there.
    QString layerSurfaceRole;

    // Whether the panel may take the keyboard focus.
    bool canBecomeKey() const { return canBecomeKeyWindow || !isNonActivating; }
};

// The Qt window flags that carry a configuration on X11.
Qt::WindowFlags floatingPanelWindowFlags(const FloatingPanelConfiguration& configuration);

// Where a panel of the given size goes: none without a screen (the panel keeps the origin it has).
// `screen` is the main screen's full geometry; `pointer` the pointer's global position now.
std::optional<QPointF> floatingPanelOrigin(const FloatingPanelConfiguration::PositioningMode& mode,
    const std::optional<QRectF>& screen, QSizeF size, QPointF pointer);

// Whether any of x, y, width and height of two frames differ by more than `threshold`.
bool framesDiffer(const QRectF& a, const QRectF& b, double threshold);

// The content size a hugging panel takes, none when it stays as it is: a fitting size without width
// or height never resizes it, nor one within half a point of the current size.
std::optional<QSizeF> huggedContentSize(QSizeF fitting, QSizeF current);

// Whether a key press goes no further than the panel: `onKeyDown` first, then Escape, which is always
// swallowed (after `onEscapeKey` when there is one).
bool floatingPanelConsumesKey(const FloatingPanelConfiguration& configuration, const QKeyEvent& event);

// Whether a press at a global point closes the panel.
bool clickClosesFloatingPanel(
    const FloatingPanelConfiguration& configuration, bool visible, bool presented, const QRectF& frame, QPointF point);

} // namespace orvix
