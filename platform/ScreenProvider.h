#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QWindow;

namespace orvix {

// One display as the application sees it: an identity of its own (two displays with the same name and
// frame are still two), its name and its frame in global desktop coordinates. `id` lasts one launch only;
// `identifier` names the display across launches (its connector name and serial number), and
// `visibleFrame` is the part of the frame that panels and docks leave free (the whole frame when unknown).
struct DisplayInfo {
    quintptr id = 0;
    QString name;
    QRectF frame;
    QString identifier = {};
    std::optional<QRectF> visibleArea = {};

    QRectF visibleFrame() const { return visibleArea.value_or(frame); }
    // The identifier, else the name; none when the display has neither.
    std::optional<QString> stableIdentifier() const
    {
        if (!identifier.isEmpty())
            return identifier;
        if (!name.isEmpty())
            return name;
        return std::nullopt;
    }

    bool operator==(const DisplayInfo& other) const { return id == other.id; }
    // minX ≤ x < maxX and minY ≤ y < maxY: a point on the right or bottom edge belongs to the neighbour.
    bool contains(QPointF point) const
    {
        return point.x() >= frame.left() && point.x() < frame.right() && point.y() >= frame.top()
            && point.y() < frame.bottom();
    }
};

// Where the displays are and where the pointer is.
class ScreenProvider {
public:
    virtual ~ScreenProvider() = default;
    virtual QList<DisplayInfo> displays() = 0;
    // The display of the window that has the keyboard focus, else the primary one; nothing without displays.
    virtual std::optional<DisplayInfo> mainDisplay() = 0;
    virtual QPointF pointerLocation() = 0;
    // Keeps a floating window on every workspace of the desktop; does nothing where the session cannot.
    virtual void showOnAllWorkspaces(QWindow& window) { (void)window; }
};

// QGuiApplication's screens and QCursor::pos(). Under Wayland the pointer position outside the
// application's own windows is not known; it then reads as the last position Qt saw.
class QtScreenProvider : public ScreenProvider {
public:
    QList<DisplayInfo> displays() override;
    std::optional<DisplayInfo> mainDisplay() override;
    QPointF pointerLocation() override;
};

class FakeScreenProvider final : public ScreenProvider {
public:
    QList<DisplayInfo> screens;
    std::optional<DisplayInfo> main;
    QPointF pointer;
    QList<DisplayInfo> displays() override { return screens; }
    std::optional<DisplayInfo> mainDisplay() override { return main; }
    QPointF pointerLocation() override { return pointer; }
    QList<QWindow*> allWorkspaceWindows;
    void showOnAllWorkspaces(QWindow& window) override { allWorkspaceWindows.append(&window); }
};

} // namespace orvix
