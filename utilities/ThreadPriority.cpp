#include "ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvix {

// On Linux the nice value and the policy are the thread's own, and a thread's id names it to both calls.

ThreadPriority currentThreadPriority()
{
    ThreadPriority priority;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (errno == 0)
        priority.niceValue = nice;
    priority.batch = sched_getscheduler(0) == SCHED_BATCH;
    return priority;
}

bool runCurrentThreadInBackground()
{
    const sched_param parameters{};
    sched_setscheduler(0, SCHED_BATCH, &parameters);
    const ThreadPriority before = currentThreadPriority();
    if (before.niceValue < backgroundNiceValue)
        setpriority(PRIO_PROCESS, id_t(gettid()), backgroundNiceValue);
    const ThreadPriority after = currentThreadPriority();
    return after.batch && after.niceValue >= backgroundNiceValue;
}

} // namespace orvix
