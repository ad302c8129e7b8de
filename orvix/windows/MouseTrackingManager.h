#pragma once

#include "ScreenProvider.h"

#include <QObject>
#include <QPointF>
#include <QTimer>

#include <memory>
#include <optional>

namespace orvix {

// Where a floating panel goes on a display: a corner, an edge centre, the centre, or a given point.
struct ScreenPosition {
    enum class Kind { custom, topRight, topLeft, bottomRight, bottomLeft, topCenter, bottomCenter, center };
    Kind kind = Kind::topRight;
    QPointF point = {}; // custom only

    static ScreenPosition custom(QPointF point) { return {Kind::custom, point}; }
    bool operator==(const ScreenPosition&) const = default;
    // The case name, as logs write it.
    QString name() const;
};

// Which display the pointer is on, and which display toasts and panels use. While tracking is on it looks
// at the pointer twice a second and announces each change of display once.
class MouseTrackingManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QPointF mouseLocation READ mouseLocation NOTIFY mouseLocationChanged)
    Q_PROPERTY(bool isTracking READ isTracking NOTIFY isTrackingChanged)
public:
    explicit MouseTrackingManager(std::shared_ptr<ScreenProvider> screens, QObject* parent = nullptr);

    static constexpr int updateIntervalMs = 500;

    void startTracking();
    void stopTracking();
    // The display whose frame holds the pointer, else the main display.
    std::optional<DisplayInfo> screenUnderMouse();
    // The main display, else the first; nothing when there is no display at all. The pointer plays no part.
    std::optional<DisplayInfo> screenForToast();
    // Where floating notification panels go: the screen for toasts, else the main screen, else the first.
    std::optional<DisplayInfo> preferredPresentationScreen();
    // One look at the pointer.
    void updateCurrentScreen();

    const std::optional<DisplayInfo>& currentScreen() const { return m_currentScreen; }
    const std::optional<DisplayInfo>& lastKnownScreen() const { return m_lastKnownScreen; }
    QPointF mouseLocation() const { return m_mouseLocation; }
    bool isTracking() const { return m_isTracking; }
    bool hasTimer() const { return m_timer != nullptr; }

signals:
    void currentScreenChanged();
    void mouseLocationChanged();
    void isTrackingChanged();
    // Sent once for every change of display under the pointer.
    void screenDidChange(const orvix::DisplayInfo& display);

private:
    std::shared_ptr<ScreenProvider> m_screens;
    std::optional<DisplayInfo> m_currentScreen;
    std::optional<DisplayInfo> m_lastKnownScreen;
    QPointF m_mouseLocation;
    bool m_isTracking = false;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace orvix
