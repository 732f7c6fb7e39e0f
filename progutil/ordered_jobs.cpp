#include "progutil/ordered_jobs.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

unsigned ProcessorsHere() {
#ifdef __linux__
  // The set this process is given (taskset, a container's cpuset), not the machine's.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

void RunJobsInOrder(size_t count, unsigned jobs, const std::function<void(size_t)> &run,
                    const std::function<void(size_t)> &report) {
  if (jobs > count) jobs = static_cast<unsigned>(count);
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable finished;
  std::vector<char> done(count, 0);
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      run(i);
      std::lock_guard<std::mutex> held(lock);
      done[i] = 1;
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  // A thread that cannot start (ulimit -u, little address space) leaves the
  // work to those that did, and to this one if none did.
  for (unsigned started = 0; jobs > 1 && started < jobs; ++started) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error &) {
      break;
    }
  }
  struct Joined {
    std::vector<std::thread> &workers;
    ~Joined() {
      for (std::thread &worker : workers) worker.join();
    }
  } joined{workers};
  for (size_t i = 0; i < count; ++i) {
    if (workers.empty()) {
      run(i);
    } else {
      std::unique_lock<std::mutex> held(lock);
      finished.wait(held, [&] { return done[i] != 0; });
    }
    report(i);
  }
}
