#pragma once

namespace orvix {

// Marks the stretches in which the user waits on the application (a dictation from its start to the
// paste), so that background work such as search indexing can hold back. Nested stretches count; an end
// without a begin is ignored. Main thread only.
class UserCriticalWork {
public:
    virtual ~UserCriticalWork() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    virtual int depth() const = 0;
    bool isActive() const { return depth() > 0; }
};

// Counts the stretches and does nothing else.
class UserCriticalWorkCounter final : public UserCriticalWork {
public:
    void begin() override { ++m_depth; }
    void end() override
    {
        if (m_depth > 0)
            --m_depth;
    }
    int depth() const override { return m_depth; }

private:
    int m_depth = 0;
};

} // namespace orvix
