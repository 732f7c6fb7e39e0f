// Conversions run side by side, reported one by one in the order given, so a
// batch on many cores says exactly what it says on one.
#ifndef VEMLOT_PROGUTIL_ORDERED_JOBS_H
#define VEMLOT_PROGUTIL_ORDERED_JOBS_H

#include <stddef.h>

#include <functional>

// The processors this process may run on (at least 1).
unsigned ProcessorsHere();

// Calls `run(i)` for each i below `count` on up to `jobs` threads (the
// calling thread alone when `jobs` is 1, or when no thread can be started),
// and `report(i)` on the calling thread, in order of i, each once `run(i)`
// has returned. `run` must be safe to call from many threads at once and
// must not throw; `report` may.
void RunJobsInOrder(size_t count, unsigned jobs, const std::function<void(size_t)> &run,
                    const std::function<void(size_t)> &report);

#endif
