/*
 * Keeps the simulated backend's handles in one process-wide table behind a mutex, keyed by handle
 * value. AddHandle gives each entry a fresh closed flag and the next free value. RemoveHandle
 * takes the entry out under the lock, then sets that flag and ends the board's transfers on it
 * outside the lock. LiveHandle and BoardOf copy an entry out, so a caller keeps its board alive
 * through a concurrent close; they fail with 6 for a missing or other-kind entry and with 1167 for
 * an unplugged board.
 */
#include "platform/sim/handle_table.h"

#include <unordered_map>

#include "shared/mutex.h"
#include "shared/result_codes.h"

namespace mirbax::platform::sim_backend {

namespace {

class HandleTable {
 public:
  Handle Add(OpenHandle handle) EXCLUDES(mutex_) {
    // Made here rather than by the caller, so every handle has its own flag and a copy of the
    // entry shares it.
    handle.closed = std::make_shared<std::atomic<bool>>(false);
    MutexLock lock(mutex_);
    Handle value = NextFreeValue();
    handles_.emplace(value, std::move(handle));
    return value;
  }

  std::optional<OpenHandle> Remove(Handle value, HandleKind kind) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    auto found = handles_.find(value);
    if (found == handles_.end() || found->second.kind != kind) return std::nullopt;
    OpenHandle handle = std::move(found->second);
    handles_.erase(found);
    return handle;
  }

  std::optional<OpenHandle> Find(Handle value, HandleKind kind) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    auto found = handles_.find(value);
    if (found == handles_.end() || found->second.kind != kind) return std::nullopt;
    return found->second;
  }

 private:
  // Steps of 4 as Windows hands out handles; skips the two values that mean
  // "no handle" and any value still in use after a wrap.
  Handle NextFreeValue() REQUIRES(mutex_) {
    for (;;) {
      const Handle value = next_;
      // Unsigned, so after 0xFFFFFFFC the counter wraps to 0, which the check below skips.
      next_ += 4;
      if (value != 0 && value != kInvalidHandle && !handles_.contains(value)) return value;
    }
  }

  Mutex mutex_;
  std::unordered_map<Handle, OpenHandle> handles_ GUARDED_BY(mutex_);
  Handle next_ GUARDED_BY(mutex_) = 0x1000;
};

HandleTable &Table() {
  static HandleTable table;
  return table;
}

}  // namespace

Handle AddHandle(OpenHandle handle) { return Table().Add(std::move(handle)); }

std::optional<OpenHandle> RemoveHandle(Handle handle, HandleKind kind) {
  std::optional<OpenHandle> removed = Table().Remove(handle, kind);
  if (removed) {
    // Set only after the entry has left the table, so no other thread can look the handle up while
    // its transfers are being ended.
    removed->closed->store(true);
    removed->board->EndClosedHandleTransfers();
  }
  return removed;
}

std::optional<OpenHandle> LiveHandle(Handle handle, HandleKind kind) {
  std::optional<OpenHandle> found = Table().Find(handle, kind);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  if (!found->board->IsAttached()) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return std::nullopt;
  }
  return found;
}

std::shared_ptr<sim::Board> BoardOf(Handle handle, HandleKind kind) {
  std::optional<OpenHandle> found = LiveHandle(handle, kind);
  return found ? std::move(found->board) : nullptr;
}

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

}  // namespace mirbax::platform::sim_backend
