#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace orvix {

// The time and the deferred steps of tooltips and of the copy button's confirmation, so that tests
// move time by hand. Seconds on a clock that only goes forwards.
class TooltipClock {
public:
    virtual ~TooltipClock() = default;
    virtual double now() const = 0;
    // Runs `step` once `seconds` have passed (none or less: on the next turn of the event loop).
    // Dropping the last copy of the handle before then cancels it.
    virtual std::shared_ptr<void> schedule(double seconds, std::function<void()> step) = 0;

    // The event loop's timers on the monotonic clock.
    static TooltipClock& system();
};

// For tests: time stands still until advanced; due steps run in the order they fall due.
class FakeTooltipClock final : public TooltipClock {
public:
    double now() const override { return now_; }
    std::shared_ptr<void> schedule(double seconds, std::function<void()> step) override
    {
        auto handle = std::make_shared<int>(0);
        pending_.push_back({now_ + (seconds > 0 ? seconds : 0), sequence_++, handle, std::move(step)});
        return handle;
    }
    void advance(double seconds)
    {
        const double until = now_ + seconds;
        for (;;) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->handle.expired() || it->due > until)
                    continue;
                if (next == pending_.end() || it->due < next->due
                    || (it->due == next->due && it->sequence < next->sequence))
                    next = it;
            }
            if (next == pending_.end())
                break;
            now_ = next->due;
            std::function<void()> step = std::move(next->step);
            pending_.erase(next);
            step();
        }
        now_ = until;
        std::erase_if(pending_, [](const Entry& entry) { return entry.handle.expired(); });
    }
    int pendingCount() const
    {
        int count = 0;
        for (const Entry& entry : pending_)
            count += entry.handle.expired() ? 0 : 1;
        return count;
    }

private:
    struct Entry {
        double due;
        unsigned long sequence;
        std::weak_ptr<int> handle;
        std::function<void()> step;
    };
    double now_ = 0;
    unsigned long sequence_ = 0;
    std::vector<Entry> pending_;
};

} // namespace orvix
