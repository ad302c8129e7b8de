#pragma once

// Another client's read of the clipboard's text, asked on a connection of its own: once ask() is back the
// compositor has passed the request on to the clipboard's owner, which answers as it next handles its events.
#include "TestSupport.h"
#include "WaylandConnection.h"

#include <QByteArray>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "wayland-client.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace orvix::test {

class WaylandPendingRead {
public:
    WaylandPendingRead() = default;
    WaylandPendingRead(const WaylandPendingRead&) = delete;
    WaylandPendingRead& operator=(const WaylandPendingRead&) = delete;
    ~WaylandPendingRead()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_offer)
            zwlr_data_control_offer_v1_destroy(m_offer);
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
    }

    bool ask()
    {
        if (!m_connection.dataControlManager() || !m_connection.seat())
            return false;
        m_device = zwlr_data_control_manager_v1_get_data_device(m_connection.dataControlManager(), m_connection.seat());
        static const zwlr_data_control_device_v1_listener listener{&WaylandPendingRead::dataOffer,
            &WaylandPendingRead::selection, &WaylandPendingRead::finished, &WaylandPendingRead::primarySelection};
        zwlr_data_control_device_v1_add_listener(m_device, &listener, this);
        int ends[2];
        if (!m_connection.roundTrip() || !m_offer || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        zwlr_data_control_offer_v1_receive(m_offer, "text/plain;charset=utf-8", ends[1]);
        ::close(ends[1]);
        m_fd = ends[0];
        return m_connection.roundTrip();
    }
    // What the owner wrote by the time it closed its end; nothing where it kept it open past the guard.
    std::optional<QByteArray> answer()
    {
        QByteArray read;
        bool ended = false;
        waitUntil([&] {
            char buffer[256];
            ssize_t count = 0;
            while ((count = ::read(m_fd, buffer, sizeof buffer)) > 0)
                read.append(buffer, count);
            ended = count == 0;
            return ended;
        });
        return ended ? std::optional(read) : std::nullopt;
    }

private:
    static void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) { }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<WaylandPendingRead*>(data);
        if (self->m_offer)
            zwlr_data_control_offer_v1_destroy(self->m_offer);
        self->m_offer = offer;
    }
    static void finished(void*, zwlr_data_control_device_v1*) { }
    static void primarySelection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        if (offer)
            zwlr_data_control_offer_v1_destroy(offer);
    }

    WaylandConnection m_connection;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwlr_data_control_offer_v1* m_offer = nullptr;
    int m_fd = -1;
};

} // namespace orvix::test
