#pragma once

namespace orvix {

// Marks the stretches in which the user waits on the application (a dictation from its start to the
// paste), so that background work such as search indexing can hold back. Nested stretches count; an end
// without a begin is ignored. Main thread only.
class UserCriticalWork {
public:
    void begin() { ++m_depth; }
    void end()
    {
        if (m_depth > 0)
            --m_depth;
    }
    int depth() const { return m_depth; }
    bool isActive() const { return m_depth > 0; }

private:
    int m_depth = 0;
};

} // namespace orvix
