// Small synchronization objects built on the standard library, as the
// workers use them: a mutex and its scoped lock that clang's thread-safety
// analysis can follow (core/thread_annotations.h), a counting semaphore and
// a manual-reset event, both with millisecond time-outs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/thread_annotations.h"

namespace mirbax {

// std::mutex with the capability annotations libstdc++ lacks.  Fields it
// guards are marked GUARDED_BY; MutexLock holds it for a scope.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope, and waits on a condition variable with it.
// A wait gives the mutex up and takes it back before it returns: test the
// condition in a loop around Wait, in the function that holds the lock, so
// the analysis sees every guarded read under the lock.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex &mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

  void Wait(std::condition_variable &changed) {
    std::unique_lock<std::mutex> native(mutex_.mutex_, std::adopt_lock);
    changed.wait(native);
    native.release();  // still held: the scope gives it back
  }
  // False when the deadline passed without a wake-up.
  template <typename Clock, typename Duration>
  bool WaitUntil(std::condition_variable &changed,
                 std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock<std::mutex> native(mutex_.mutex_, std::adopt_lock);
    const bool woken = changed.wait_until(native, deadline) == std::cv_status::no_timeout;
    native.release();
    return woken;
  }

 private:
  Mutex &mutex_;
};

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
