/*
 * Maps WinUSB interface pointers to 32-bit Handles and back. When a pointer fits in a Handle, the
 * value itself is the Handle and nothing is stored. Otherwise a mutex-guarded table hands out
 * increasing numbers; Find looks them up, and Remove also forgets them. Either way an unknown
 * handle gives null, with ERROR_INVALID_HANDLE as the last error.
 */
#include "platform/win32/handles.h"

#include <unordered_map>

#include "shared/mutex.h"

namespace mirbax::platform::win32 {

namespace {

// True when a pointer is no wider than a Handle; decides at compile time which branch each
// function below keeps.
constexpr bool kPointersFit = sizeof(void *) <= sizeof(Handle);

// The interfaces handed out on 64-bit Windows, by their number.
struct InterfaceTable {
  Mutex mutex;
  std::unordered_map<Handle, void *> interfaces GUARDED_BY(mutex);
  // Numbers start at 1, so 0 is never handed out.
  Handle next GUARDED_BY(mutex) = 1;
};

InterfaceTable &Interfaces() {
  static InterfaceTable table;
  return table;
}

void *Unknown() {
  ::SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace

Handle AddInterfaceHandle(void *interfaceHandle) {
  if constexpr (kPointersFit) {
    return static_cast<Handle>(reinterpret_cast<uintptr_t>(interfaceHandle));
  } else {
    InterfaceTable &table = Interfaces();
    MutexLock lock(table.mutex);
    // kInvalidHandle is skipped: when the counter reaches it, numbering starts again at 1.
    if (table.next == kInvalidHandle) table.next = 1;  // after four billion opens
    const Handle handle = table.next++;
    table.interfaces[handle] = interfaceHandle;
    return handle;
  }
}

void *FindInterfaceHandle(Handle handle) {
  if constexpr (kPointersFit) {
    return handle == 0 || handle == kInvalidHandle
               ? Unknown()
               : reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
  } else {
    InterfaceTable &table = Interfaces();
    MutexLock lock(table.mutex);
    const auto found = table.interfaces.find(handle);
    return found == table.interfaces.end() ? Unknown() : found->second;
  }
}

void *RemoveInterfaceHandle(Handle handle) {
  if constexpr (kPointersFit) {
    // Nothing is stored in this mode, so removing only checks the value.
    return FindInterfaceHandle(handle);
  } else {
    InterfaceTable &table = Interfaces();
    MutexLock lock(table.mutex);
    const auto found = table.interfaces.find(handle);
    if (found == table.interfaces.end()) return Unknown();
    void *interfaceHandle = found->second;
    table.interfaces.erase(found);
    return interfaceHandle;
  }
}

}  // namespace mirbax::platform::win32
