// A shared_ptr read and replaced from any thread: the capability snapshot of
// an entry, the workers of a family's state.
//
// A mutex guards the pointer (std::atomic<std::shared_ptr> would do the same,
// but libstdc++ 12's ordering of it is one ThreadSanitizer cannot follow).
// A reader takes a reference of its own (Load) and keeps using the object it
// got, whatever is stored after: it never sees half of one object and half
// of another.
#pragma once

#include <memory>
#include <utility>

#include "core/sync.h"

namespace mirbax {

template <typename T>
class TSharedSlot {
 public:
  TSharedSlot() = default;
  explicit TSharedSlot(std::shared_ptr<T> value) : value_(std::move(value)) {}
  TSharedSlot(const TSharedSlot &) = delete;
  TSharedSlot &operator=(const TSharedSlot &) = delete;

  std::shared_ptr<T> Load() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return value_;
  }

  void Store(std::shared_ptr<T> value) EXCLUDES(mutex_) { Exchange(std::move(value)); }

  // The object held before; it is released outside the lock (by the caller),
  // so that a destructor that takes other locks never runs under this one.
  std::shared_ptr<T> Exchange(std::shared_ptr<T> value) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    value_.swap(value);
    return value;
  }

  // Stores `desired` only while the slot still holds `expected`; true when
  // it did.
  bool CompareExchange(const std::shared_ptr<T> &expected, std::shared_ptr<T> desired)
      EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (value_ != expected) return false;
      value_.swap(desired);
    }
    return true;  // the object held before goes with `desired`, outside the lock
  }

  explicit operator bool() const { return Load() != nullptr; }

 private:
  mutable Mutex mutex_;
  std::shared_ptr<T> value_ GUARDED_BY(mutex_);
};

}  // namespace mirbax
