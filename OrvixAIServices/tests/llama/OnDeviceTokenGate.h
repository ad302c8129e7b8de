#pragma once

#include <condition_variable>
#include <mutex>

// A gate the worker waits at while the test does something between two tokens.
class OnDeviceTokenGate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool reached()
    {
        const std::lock_guard lock(m_mutex);
        return m_reached;
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};
