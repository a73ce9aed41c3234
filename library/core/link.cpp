#include "core/link.h"

#include <algorithm>

#include "core/device_table.h"
#include "core/link_state.h"
#include "core/result_codes.h"

namespace mirbax {

namespace {

// The CyUSB handles this thread opened, closed when the thread ends so that
// short-lived threads leave no handles behind.  A handle whose link has
// ended since was closed with its link and is left alone.
class ThreadCyHandles {
 public:
  void Add(std::weak_ptr<TLink> link, Handle handle) {
    handles_.push_back({std::move(link), handle});
  }
  ~ThreadCyHandles() {
    const uint32_t threadId = platform::Backend().GetCurrentThreadId();
    for (const Opened &held : handles_)
      if (const std::shared_ptr<TLink> link = held.link.lock())
        link->CloseThreadHandle(threadId, held.handle);
  }

 private:
  struct Opened {
    std::weak_ptr<TLink> link;
    Handle handle;
  };
  std::vector<Opened> handles_;
};

// Records a handle this thread opened, to be closed when the thread ends.
// Not on Windows: there mingw-w64's threads destroy thread-local objects
// after their storage is gone, so the handles of ended threads stay until
// the link ends.
void NoteThreadCyHandle([[maybe_unused]] TLink &link, [[maybe_unused]] Handle handle) {
#if !defined(_WIN32)
  thread_local ThreadCyHandles handles;
  handles.Add(link.weak_from_this(), handle);
#endif
}

}  // namespace

TLink::TLink(uint32_t deviceIndex, uint64_t generation, TUSBDriverType type, std::string path,
             Handle winUsbFile)
    : DeviceIndex(deviceIndex),
      Generation(generation),
      USBDriverType(type),
      DevPath(IsCyUSB(type) ? path : std::string()),
      LinkedPath(std::move(path)) {
  MutexLock lock(hHandleTableMutex);
  hWinUSBFile = winUsbFile;
}

uint32_t TLink::EndedCode() const {
  switch (End()) {
    case TLinkEnd::Live:
      return ERROR_SUCCESS;
    case TLinkEnd::Closed:
      return ERROR_FILE_NOT_FOUND;
    case TLinkEnd::Removed:
      return ERROR_DEVICE_REMOVED;
  }
  return ERROR_FILE_NOT_FOUND;
}

uint32_t TLink::Finish(TLinkEnd how) {
  {
    MutexLock lock(hLifeMutex);
    if (HasEnded()) return ERROR_INVALID_HANDLE;
    end_.store(how);
  }
  // Calls find the link ended from here on: no acquisition of it may write
  // into a caller's buffer after the return.
  for (const std::shared_ptr<TFamilyState> &state : FamilyStatesNow())
    if (state) state->EndWritesToCallers();
  const uint32_t released = ReleaseHandles();
  if (how == TLinkEnd::Removed)
    for (const std::shared_ptr<TFamilyState> &state : FamilyStatesNow())
      if (state) state->LinkRemoved();
  return released;
}

void TLink::RetireFamilies(TDeviceData &entry) {
  for (const std::shared_ptr<TFamilyState> &state : FamilyStatesNow())
    if (state) state->RetireWorkers(entry);
}

// ---- Handles -----------------------------------------------------------------

Handle TLink::ThreadHandle() {
  MutexLock lock(hHandleTableMutex);
  // A link that has released its handles hands out none and records none:
  // a handle stored now would outlive its link.
  if (bReleased) return platform::kInvalidHandle;
  if (USBDriverType == dtWinUSB) {
    if (HandleTable.empty()) {
      HandleTable.push_back({0, 0});
      Handle interfaceHandle = 0;
      if (platform::Backend().WinUsbInitialize(hWinUSBFile, &interfaceHandle))
        HandleTable[0].hDevice = interfaceHandle;
    }
    return HandleTable[0].hDevice;
  }
  if (!IsCyUSB(USBDriverType)) return platform::kInvalidHandle;

  const uint32_t threadId = platform::Backend().GetCurrentThreadId();
  for (const THandleTableEntry &entry : HandleTable)
    if (entry.ThreadID == threadId) return entry.hDevice;
  // A failed open is kept as the invalid handle, so this thread's transfers
  // fail with the driver's invalid-handle error until the link ends.
  const Handle handle = platform::Backend().OpenDevicePath(DevPath, /*shared=*/true);
  HandleTable.push_back({threadId, handle});
  NoteThreadCyHandle(*this, handle);
  return handle;
}

void TLink::AddThreadHandle(Handle hDevice) {
  MutexLock lock(hHandleTableMutex);
  HandleTable.push_back({platform::Backend().GetCurrentThreadId(), hDevice});
  if (IsCyUSB(USBDriverType)) NoteThreadCyHandle(*this, hDevice);
}

void TLink::CloseThreadHandle(uint32_t threadId, Handle handle) {
  MutexLock lock(hHandleTableMutex);
  if (bReleased) return;  // closed with the link
  const auto mine = std::find_if(HandleTable.begin(), HandleTable.end(),
                                 [&](const THandleTableEntry &entry) {
                                   return entry.ThreadID == threadId && entry.hDevice == handle;
                                 });
  if (mine == HandleTable.end()) return;
  if (handle != platform::kInvalidHandle) platform::Backend().CloseHandle(handle);
  HandleTable.erase(mine);
}

uint32_t TLink::ReleaseHandles() {
  uint32_t result = ERROR_SUCCESS;
  MutexLock lock(hHandleTableMutex);
  if (bReleased) return ERROR_INVALID_HANDLE;
  bReleased = true;
  try {
    if (USBDriverType == dtWinUSB) {
      for (const THandleTableEntry &entry : HandleTable)
        platform::Backend().WinUsbFree(entry.hDevice);
      if (hWinUSBFile != 0) platform::Backend().CloseHandle(hWinUSBFile);
    } else {
      for (const THandleTableEntry &entry : HandleTable)
        platform::Backend().CloseHandle(entry.hDevice);
    }
  } catch (...) {
    result = platform::Backend().GetLastError();
    if (result == 0) result = ERROR_GEN_FAILURE;
  }
  HandleTable.clear();
  hWinUSBFile = 0;
  return result;
}

}  // namespace mirbax
