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
#include <memory>
#include <mutex>
#include <thread>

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

namespace detail {

// What the threads of one call of parallel_tasks share. Each holds it, so that it lives until
// the last of them lets go, whichever that is.
struct TaskRun {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<size_t> running{0};  // the threads whose part has not ended, and the caller's hold
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;  // the first, under mutex
};

// Keeps the first failure and stops the tasks.
void record_failure(TaskRun& run, std::exception_ptr failure);
// Lets `parts` of the run's count go: the last wakes the caller.
void end_parts(TaskRun& run, size_t parts);
// Waits until every part has ended, asking `interrupted` every kInterruptPollInterval; true when
// it answered true (the tasks were then stopped).
bool await_parts(TaskRun& run, const InterruptPoll& interrupted);

}  // namespace detail

// A thread's part of a run: call(context, worker), then the end of the part.
struct PoolJob {
  void (*call)(const void* context, size_t worker) = nullptr;
  const void* context = nullptr;
  size_t worker = 0;
  std::shared_ptr<detail::TaskRun> run;
};

// Runs the job on a thread of the process's pool, which keeps its threads from call to call: an
// idle one, or a new one when none is idle; then ends its part of the run, the thread idle
// again. False when none is idle and the system gives no new thread. Cost: waking a thread, or
// starting one.
bool run_on_pool_thread(PoolJob job) noexcept;

// Runs body(task, worker, stop) for task = 0..count-1 on `threads` worker threads (worker =
// 0..threads-1, one thread each, so per-worker state needs no lock), threads of the process's
// pool. The calling thread waits, asking `interrupted` every kInterruptPollInterval; when it
// answers true no new task starts, `stop` turns true for a long task to end early, and
// TasksInterrupted is thrown once the running ones end. The first exception a task throws stops
// the others likewise and is thrown again here. When the system gives fewer threads than asked
// for, those it gives do the work; when it gives none, the calling thread does it itself
// (without asking `interrupted`).
template <class Body>
void parallel_tasks(size_t count, size_t threads, Body body, const InterruptPoll& interrupted) {
  // The threads share the run, which the last to end its part lets go; the body and the part
  // are the caller's, used only before the parts end, which the caller waits for.
  const auto run = std::make_shared<detail::TaskRun>();
  const auto part = [&](size_t worker) {
    try {
      for (size_t task = run->next++; task < count && !run->stop; task = run->next++) {
        body(task, worker, static_cast<const std::atomic<bool>&>(run->stop));
      }
    } catch (...) {
      detail::record_failure(*run, std::current_exception());
    }
  };
  using Part = decltype(part);
  const auto call = [](const void* context, size_t worker) {
    (*static_cast<const Part*>(context))(worker);
  };
  run->running = threads + 1;
  size_t started = 0;
  while (started < threads && run_on_pool_thread({call, &part, started, run})) ++started;
  if (started == 0) {
    part(0);
    detail::end_parts(*run, 1);
    started = 1;
  }
  detail::end_parts(*run, threads - started + 1);
  const bool was_interrupted = detail::await_parts(*run, interrupted);
  if (run->failure) std::rethrow_exception(run->failure);
  if (was_interrupted) throw TasksInterrupted();
}

}  // namespace orvelle
