#pragma once

namespace orvix {

// How the system shares the cores between the calling thread and the others that want one.
struct ThreadPriority {
    // -20 (first) to 19 (last); a thread of nice value 10 gets about a tenth of a core that one of 0 also wants.
    int niceValue = 0;
    // The batch policy: the thread never takes a core from another on waking, and is run for longer stretches.
    bool batch = false;
    bool operator==(const ThreadPriority&) const = default;
};

// The nice value of work nobody watches as it runs (a meeting's notes written on the device).
inline constexpr int backgroundNiceValue = 10;

ThreadPriority currentThreadPriority();

// Makes the calling thread a background one: the batch policy and a nice value of at least backgroundNiceValue,
// so that the threads a person watches (the window's GUI and render threads) take the cores they want from it,
// while with nothing else to run it runs as fast as before. Threads it starts afterwards inherit it. The nice
// value cannot be lowered again without privilege, so only a thread that does nothing but background work is
// made one. Returns whether the thread runs so now.
bool runCurrentThreadInBackground();

} // namespace orvix
