// A mutex and its scoped lock that clang's thread-safety analysis can
// follow (shared/thread_annotations.h).  Below every layer (shared/): the
// library (core/sync.h) and the backends use the same ones.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "shared/thread_annotations.h"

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

}  // namespace mirbax
