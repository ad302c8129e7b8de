#pragma once

#include "style/ColorScheme.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The translucent window materials the interface draws behind floating windows, headers and bars. X11 blurs
// nothing behind a window, so each is a translucent fill of its own shade per scheme, what the content behind
// shows through.
namespace VisualEffect {
Q_NAMESPACE
QML_ELEMENT

// The window materials, by the numbers the design names them with.
enum class Material {
    Titlebar = 3,
    Selection = 4,
    Menu = 5,
    Popover = 6,
    Sidebar = 7,
    HeaderView = 10,
    Sheet = 11,
    WindowBackground = 12,
    HudWindow = 13,
    FullScreenUI = 15,
    ToolTip = 17,
    ContentBackground = 18,
    UnderWindowBackground = 21,
    UnderPageBackground = 22,
};
Q_ENUM_NS(Material)

// Whether the material shows what is behind the window or what is behind it within the window; both draw
// the same fill here.
enum class BlendingMode { BehindWindow = 0, WithinWindow = 1 };
Q_ENUM_NS(BlendingMode)

// The plain materials of bars and panels, from the most see-through.
enum class BarMaterial { UltraThin, Thin, Regular, Thick, UltraThick };
Q_ENUM_NS(BarMaterial)
} // namespace VisualEffect

QColor visualEffectFill(VisualEffect::Material material, ColorScheme scheme);
QColor barMaterialFill(VisualEffect::BarMaterial material, ColorScheme scheme);

// The same for QML: `VisualEffectStyle.fill(VisualEffect.HudWindow, Theme.dark)`.
class VisualEffectStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QColor fill(int material, bool dark);
    Q_INVOKABLE static QColor barFill(int material, bool dark);
};

} // namespace orvix
