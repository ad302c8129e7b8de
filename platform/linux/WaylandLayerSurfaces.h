#pragma once

#include "LayerSurfaces.h"

#include <QObject>
#include <QString>

#include <memory>

namespace orvix {

// The compositor's layer shell (zwlr_layer_shell_v1) on a Wayland connection of its own, beside Qt's (which is on
// XWayland): each surface lies on the overlay layer, takes no keyboard and reserves no room, and shows its frames
// from shared-memory buffers, two per surface, one drawn while the compositor reads the other. Events are read on
// the main thread as they come. When the compositor goes away or refuses a request, every surface reports `lost`
// and the host is unavailable from then on. A surface the compositor closes (its output went away) reports
// `closed` and is made anew by its next frame.
class WaylandLayerSurfaces final : public QObject, public LayerSurfaces {
    Q_OBJECT
public:
    // WAYLAND_DISPLAY unless named; unavailable when no compositor answers or it has no layer shell.
    explicit WaylandLayerSurfaces(const QString& displayName = {}, QObject* parent = nullptr);
    ~WaylandLayerSurfaces() override;

    bool isAvailable() const override;
    std::unique_ptr<LayerSurface> makeSurface(const QString& role) override;

    // Sends what is queued and waits until the compositor has handled it (tests).
    bool roundTrip();

    struct Connection;

private:
    void readEvents();
    void fail();

    std::shared_ptr<Connection> m_connection;
};

} // namespace orvix
