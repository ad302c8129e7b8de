#pragma once

// Another client's copy that the test controls: a data-control source on a connection of its own, whose formats
// are written when the test says, never, or without end. Played where wl-copy cannot: a slow, silent, huge or
// endless source.
#include "WaylandConnection.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "wayland-client.h"
#include "wlr-data-control-unstable-v1-client.h"

namespace orvix::test {

class WaylandDataSourceFixture {
public:
    // How a format is written when a reader asks for it.
    struct Format {
        QString mimeType;
        QByteArray data;
        // Written over and over up to this many bytes (-1: without end, until the reader closes its end).
        qint64 repeatedUpTo = 0;
        // Held until release(): a source that is slow to answer.
        bool held = false;
    };

    explicit WaylandDataSourceFixture(QList<Format> formats) : m_formats(std::move(formats)) { }
    ~WaylandDataSourceFixture()
    {
        m_stop = true;
        for (std::thread& writer : m_writers)
            writer.join();
        closeHeld();
        if (m_source)
            zwlr_data_control_source_v1_destroy(m_source);
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
    }

    // Takes the clipboard; true once the compositor has it.
    bool copy()
    {
        if (!m_connection.dataControlManager() || !m_connection.seat())
            return false;
        m_device = zwlr_data_control_manager_v1_get_data_device(m_connection.dataControlManager(), m_connection.seat());
        m_source = zwlr_data_control_manager_v1_create_data_source(m_connection.dataControlManager());
        static const zwlr_data_control_source_v1_listener listener{
            &WaylandDataSourceFixture::send, &WaylandDataSourceFixture::cancelled};
        zwlr_data_control_source_v1_add_listener(m_source, &listener, this);
        for (const Format& format : std::as_const(m_formats))
            zwlr_data_control_source_v1_offer(m_source, format.mimeType.toUtf8().constData());
        zwlr_data_control_device_v1_set_selection(m_device, m_source);
        return m_connection.roundTrip();
    }
    // Writes what was held, in the order asked for.
    void release()
    {
        for (const auto& [index, fd] : std::as_const(m_heldFormats))
            startWriter(m_formats[index], fd);
        m_heldFormats.clear();
    }
    // Closes what was held unwritten, as a source that went away.
    void closeHeld()
    {
        for (const auto& [index, fd] : std::as_const(m_heldFormats))
            ::close(fd);
        m_heldFormats.clear();
    }
    int asked() const { return m_asked; }
    bool isCancelled() const { return m_cancelled; }

private:
    static void send(void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd)
    {
        auto* self = static_cast<WaylandDataSourceFixture*>(data);
        ++self->m_asked;
        for (qsizetype i = 0; i < self->m_formats.size(); ++i) {
            if (self->m_formats[i].mimeType != QString::fromUtf8(mimeType))
                continue;
            if (self->m_formats[i].held)
                self->m_heldFormats.append({i, fd});
            else
                self->startWriter(self->m_formats[i], fd);
            return;
        }
        ::close(fd);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1*)
    {
        static_cast<WaylandDataSourceFixture*>(data)->m_cancelled = true;
    }
    void startWriter(const Format& format, int fd)
    {
        m_writers.emplace_back([this, format, fd] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            qint64 written = 0;
            const qint64 total = format.repeatedUpTo == 0 ? format.data.size() : format.repeatedUpTo;
            while (!format.data.isEmpty() && !m_stop && (total < 0 || written < total)) {
                const qint64 offset = written % format.data.size();
                qint64 chunk = format.data.size() - offset;
                if (total >= 0)
                    chunk = std::min(chunk, total - written);
                const ssize_t count = ::write(fd, format.data.constData() + offset, size_t(chunk));
                if (count <= 0)
                    break;
                written += count;
            }
            ::close(fd);
        });
    }

    WaylandConnection m_connection;
    QList<Format> m_formats;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr;
    QList<std::pair<qsizetype, int>> m_heldFormats;
    std::vector<std::thread> m_writers;
    std::atomic<bool> m_stop = false;
    int m_asked = 0;
    bool m_cancelled = false;
};

} // namespace orvix::test
