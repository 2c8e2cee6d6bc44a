#include "core/parallel.hpp"

#include <pthread.h>

#include <vector>

namespace orvelle {
namespace {

// How long an idle thread, or a caller awaiting the end of its tasks, looks for its wake-up
// before sleeping: a sleeping thread takes tens of microseconds to wake, and a run's calls of
// parallel_tasks come one after the other.
constexpr auto kSpinTime = std::chrono::microseconds(200);

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until done() or kSpinTime has passed; whether done().
template <class Done>
bool spin_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  while (!done()) {
    for (int k = 0; k < 64; ++k) spin_pause();
    if (std::chrono::steady_clock::now() > until) return done();
  }
  return true;
}

// A lock for a few instructions: a thread that finds it taken spins, where a mutex would sleep
// and take tens of microseconds to wake when a dozen threads end their tasks at once.
class SpinLock {
 public:
  void lock() noexcept {
    while (taken_.test_and_set(std::memory_order_acquire)) {
      while (taken_.test(std::memory_order_relaxed)) spin_pause();
    }
  }
  void unlock() noexcept { taken_.clear(std::memory_order_release); }

 private:
  std::atomic_flag taken_;
};

// The process's threads for tasks: each runs the jobs handed to it, then waits, idle, for the
// next, so that a call of parallel_tasks pays for waking threads, not for starting them
// (starting one costs tens of microseconds, a call on every core a millisecond). Each idle
// thread waits on a slot of its own, so that handing out jobs contends for nothing but the
// short list of idle slots. A job handed over when no thread is idle starts a new one; a
// thread that ends a job while twice as many others as there are cores are idle ends too, so
// nested calls leave no crowd behind.
class WorkerPool {
 public:
  WorkerPool() { idle_.reserve(most_idle_); }

  static WorkerPool& get() {
    static const bool started = start();
    (void)started;
    return *instance;
  }

  bool run(PoolJob job) noexcept {
    {
      const std::lock_guard lock(idle_lock_);
      if (!idle_.empty()) {
        Slot& slot = *idle_.back();
        idle_.pop_back();
        slot.job = std::move(job);
        // Under the lock: the slot's thread cannot end (and its slot go) before the wake-up.
        slot.given.store(1, std::memory_order_release);
        slot.given.notify_one();
        return true;
      }
    }
    try {
      std::thread([this, job = std::move(job)]() mutable { serve(std::move(job)); }).detach();
      return true;
    } catch (...) {
      return false;
    }
  }

 private:
  struct Slot {
    PoolJob job;
    std::atomic<int> given{0};  // an int: a futex of its own
  };

  static bool start() {
    instance = std::make_unique<WorkerPool>().release();
    ::pthread_atfork(nullptr, nullptr, after_fork_in_child);
    return true;
  }

  // A forked child has none of the parent's threads, and the pool's lock may have been held by
  // one of them: the child starts a pool of its own, leaving the parent's as it was copied.
  static void after_fork_in_child() { instance = std::make_unique<WorkerPool>().release(); }

  // Runs each job given, the thread idle again before its part ends, so that the call after
  // finds it idle.
  void serve(PoolJob job) {
    Slot slot;
    for (;;) {
      job.call(job.context, job.worker);
      slot.given.store(0, std::memory_order_relaxed);
      bool stays = false;
      {
        const std::lock_guard lock(idle_lock_);
        if (idle_.size() < most_idle_) {
          idle_.push_back(&slot);
          stays = true;
        }
      }
      detail::end_parts(*job.run, 1);
      job = {};
      if (!stays) return;
      if (!spin_until([&] { return slot.given.load(std::memory_order_acquire) != 0; })) {
        slot.given.wait(0, std::memory_order_acquire);
      }
      job = std::move(slot.job);
    }
  }

  static inline WorkerPool* instance = nullptr;
  const size_t most_idle_ = 2 * std::max<size_t>(std::thread::hardware_concurrency(), 1);
  SpinLock idle_lock_;
  std::vector<Slot*> idle_;  // never grows past most_idle_, so taking the lock allocates nothing
};

}  // namespace

bool run_on_pool_thread(PoolJob job) noexcept {
  return WorkerPool::get().run(std::move(job));
}

namespace detail {

void record_failure(TaskRun& run, std::exception_ptr failure) {
  const std::lock_guard lock(run.mutex);
  if (!run.failure) run.failure = std::move(failure);
  run.stop = true;
}

void end_parts(TaskRun& run, size_t parts) {
  if (parts == 0 || run.running.fetch_sub(parts, std::memory_order_acq_rel) != parts) return;
  const std::lock_guard lock(run.mutex);
  run.finished.notify_one();
}

bool await_parts(TaskRun& run, const InterruptPoll& interrupted) {
  auto ended = [&] { return run.running.load(std::memory_order_acquire) == 0; };
  if (spin_until(ended)) return false;
  bool was_interrupted = false;
  std::unique_lock lock(run.mutex);
  while (!run.finished.wait_for(lock, kInterruptPollInterval, ended)) {
    lock.unlock();
    if (!was_interrupted && interrupted && interrupted()) {
      was_interrupted = true;
      run.stop = true;
    }
    lock.lock();
  }
  return was_interrupted;
}

}  // namespace detail
}  // namespace orvelle
