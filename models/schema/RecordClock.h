#pragma once

#include <QDateTime>

#include <functional>

namespace orvix {

// The time the records' operations stamp (completion, supersession, change
// times, "Today" in display texts). It is the system clock unless a test sets
// another; a test that sets one keeps the returned guard for its duration.
class RecordClock {
public:
    using Clock = std::function<QDateTime()>;

    static QDateTime now();

    class Override {
    public:
        explicit Override(Clock clock);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        Clock m_previous;
    };
};

} // namespace orvix
