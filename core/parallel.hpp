// Tasks spread over a pool of threads. Every task writes only its own results, so the results
// do not depend on the number of threads or on which thread took which task.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace orvelle {

// Asked by the calling thread while the tasks run; returning true stops them.
using InterruptPoll = std::function<bool()>;

// The tasks were stopped because the poll asked for it.
class TasksInterrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// How often the calling thread asks whether to stop.
inline constexpr auto kInterruptPollInterval = std::chrono::milliseconds(20);

// The threads to use for `requested` (0: every core), never more than the tasks.
inline size_t thread_count(size_t requested, size_t tasks) {
  const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  return std::max<size_t>(std::min(requested == 0 ? cores : requested, tasks), 1);
}

// Runs body(task, worker, stop) for task = 0..count-1 on `threads` worker threads (worker =
// 0..threads-1, one thread each, so per-worker state needs no lock). The calling thread waits,
// asking `interrupted` every kInterruptPollInterval; when it answers true no new task starts,
// `stop` turns true for a long task to end early, and TasksInterrupted is thrown once the
// running ones end. The first exception a task throws stops the others likewise and is thrown
// again here. When the system gives fewer threads than asked for, those it gives do the work;
// when it gives none, the calling thread does it itself (without asking `interrupted`).
template <class Body>
void parallel_tasks(size_t count, size_t threads, Body body, const InterruptPoll& interrupted) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  size_t running = 0;
  std::exception_ptr failure;
  auto work = [&](size_t worker) {
    try {
      for (size_t task = next++; task < count && !stop; task = next++) {
        body(task, worker, static_cast<const std::atomic<bool>&>(stop));
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
    const std::lock_guard lock(mutex);
    if (--running == 0) finished.notify_one();
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads);
  {
    const std::lock_guard lock(mutex);
    for (size_t worker = 0; worker < threads; ++worker) {
      try {
        pool.emplace_back(work, worker);
      } catch (const std::system_error&) {
        break;
      }
      ++running;
    }
  }
  if (pool.empty()) {
    running = 1;
    work(0);
  }
  bool was_interrupted = false;
  std::unique_lock lock(mutex);
  while (!finished.wait_for(lock, kInterruptPollInterval, [&] { return running == 0; })) {
    lock.unlock();
    if (!was_interrupted && interrupted && interrupted()) {
      was_interrupted = true;
      stop = true;
    }
    lock.lock();
  }
  lock.unlock();
  pool.clear();
  if (failure) std::rethrow_exception(failure);
  if (was_interrupted) throw TasksInterrupted();
}

}  // namespace orvelle
