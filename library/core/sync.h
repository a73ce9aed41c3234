// Small synchronization objects built on the standard library, as the
// workers use them: a counting semaphore and a manual-reset event, both with
// millisecond time-outs, over the annotated mutex of shared/mutex.h
// (which this header brings in for the library).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "shared/mutex.h"

namespace mirbax {

// A counting semaphore whose count can be read and reset, and whose waits
// take a time-out (std::counting_semaphore offers neither).
class Semaphore {
 public:
  explicit Semaphore(uint32_t initial = 0) : count_(initial) {}

  void Release(uint32_t n = 1) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      count_ += n;
    }
    if (n == 1) changed_.notify_one(); else changed_.notify_all();
  }

  void Acquire() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (count_ == 0) lock.Wait(changed_);
    --count_;
  }

  // True when a unit was taken within the time-out.
  template <typename Rep, typename Period>
  bool AcquireFor(std::chrono::duration<Rep, Period> timeout) EXCLUDES(mutex_) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mutex_);
    while (count_ == 0) {
      if (!lock.WaitUntil(changed_, deadline) && count_ == 0) return false;
    }
    --count_;
    return true;
  }

  bool TryAcquire() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (count_ == 0) return false;
    --count_;
    return true;
  }

  uint32_t Count() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return count_;
  }

 private:
  mutable Mutex mutex_;
  std::condition_variable changed_;
  uint32_t count_ GUARDED_BY(mutex_);
};

// A manual-reset event: once set, every wait returns until it is reset.
class Event {
 public:
  void Set() EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }

  void Reset() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    set_ = false;
  }

  bool IsSet() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return set_;
  }

  void Wait() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (!set_) lock.Wait(changed_);
  }

  template <typename Rep, typename Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) EXCLUDES(mutex_) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    MutexLock lock(mutex_);
    while (!set_) {
      if (!lock.WaitUntil(changed_, deadline)) return set_;
    }
    return true;
  }

 private:
  mutable Mutex mutex_;
  std::condition_variable changed_;
  bool set_ GUARDED_BY(mutex_) = false;
};

}  // namespace mirbax
