// The thread object of the analog-input workers: created suspended, started
// once, asked to terminate through a flag its Execute tests, and read for a
// return value once it has ended.  A finished worker can be told apart from
// a running one without blocking (IsFinished).
//
// A derived class must call Join() in its destructor: the thread runs the
// derived Execute, which must end before the derived members go.
//
// The worker belongs to the link of the entry it was started on (OwnLinkOf
// before Start); its thread is bound to that link (core/link_owner.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "core/link_owner.h"
#include "core/sync.h"

namespace mirbax {

class WorkerThread : public TLinkWorker {
 public:
  WorkerThread() = default;
  ~WorkerThread() override { Join(); }

  // Under the join mutex: a Join from another thread never meets the
  // thread object half assigned.
  void Start() EXCLUDES(joinMutex_) {
    MutexLock lock(joinMutex_);
    thread_ = std::thread([this, self = KeepAlive()]() mutable {
      {
        const ThreadBinding binding(*this);
        Execute();
      }
      finished_.Set();
      self.reset();  // may be the last reference: nothing of *this after it
    });
  }
  void Terminate() { terminated_.store(true); }

  // A retired worker is asked to terminate; a derived class wakes it too.
  void RequestEnd() override { Terminate(); }
  bool HasEnded() const override { return IsFinished(); }
  bool Terminated() const { return terminated_.load(); }

  // The handle's signalled state: true once Execute has returned.
  bool IsFinished() const { return finished_.IsSet(); }
  // Waits up to `timeout` for the end; true when the worker has ended.
  bool WaitFor(std::chrono::milliseconds timeout) const { return finished_.WaitFor(timeout); }
  // Waits for the end and releases the thread; a worker never started or
  // joined already returns at once.  Safe from several threads.  On the
  // worker's own thread (its last reference dropped by its own body) the
  // thread is let go instead: a thread cannot wait for itself.
  void Join() EXCLUDES(joinMutex_) {
    MutexLock lock(joinMutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

  // Meaningful once IsFinished().
  uint32_t ReturnValue() const { return returnValue_.load(); }

 protected:
  virtual void Execute() = 0;
  void SetReturnValue(uint32_t value) { returnValue_.store(value); }

 private:
  Mutex joinMutex_;
  std::thread thread_ GUARDED_BY(joinMutex_);
  std::atomic<bool> terminated_{false};
  std::atomic<uint32_t> returnValue_{0};
  mutable Event finished_;
};

}  // namespace mirbax
