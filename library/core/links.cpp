#include "core/links.h"

#include "core/frame.h"
#include "core/link_state.h"
#include "core/transport.h"

namespace mirbax {

bool bWinUSBLoaded = false;

namespace {

// The lowest entry that is neither linked nor reserved by a removed board,
// or kDeviceCount when the table is full.  Called under LinkingMutex.
uint32_t LowestFreeEntry() REQUIRES(LinkingMutex()) {
  for (uint32_t i = 0; i < kDeviceCount; ++i)
    if (!Dev[i].bGotHandle && !Dev[i].bDeviceWasHere) return i;
  return kDeviceCount;
}

bool IsLinkedCyUSBPath(const std::string &path) {
  for (TDeviceData &device : Dev) {
    if (!device.bGotHandle) continue;
    MutexLock lock(device.hHandleTableMutex);
    if (device.DevPath == path) return true;
  }
  return false;
}

// Puts a board into free entry `di` as a new link.  The generation grows
// before anything else of the link is set, so a worker of the link before
// sees its link gone from then on; the state of the link before is dropped
// (link_state.cpp); the link is visible (bGotHandle) last.
void StartLink(uint32_t di, TUSBDriverType type, Handle firstHandle, Handle winUsbFile,
               const std::string &path)
    REQUIRES(LinkingMutex()) {
  TDeviceData &device = Dev[di];
  uint64_t generation;
  {
    MutexLock lock(device.hHandleTableMutex);
    generation = device.LinkGeneration.load() + 1;
    device.LinkGeneration.store(generation);
    device.HandleTable.clear();
    device.hWinUSBFile = winUsbFile;
    if (type != dtWinUSB) device.DevPath = path;
  }
  device.USBDriverType = type;
  ResetLinkState(device);
  AddThreadHandleForDevice(di, firstHandle);
  device.bGotHandle = true;
}

// Drops the driver link of an entry: every handle of its table is freed or
// closed (the WinUSB file too) and the table emptied, also when the link
// had ended already, so that no handle outlives its link.  0, 6 (no link) or
// the driver's error while releasing.  Called under LinkingMutex.
uint32_t ReleaseLink(TDeviceData &device) REQUIRES(LinkingMutex()) {
  uint32_t result = ERROR_SUCCESS;
  MutexLock lock(device.hHandleTableMutex);
  const bool linked = device.bGotHandle.exchange(false);
  try {
    if (device.USBDriverType == dtWinUSB) {
      for (const THandleTableEntry &entry : device.HandleTable) platform::WinUsbFree(entry.hDevice);
      if (device.hWinUSBFile != 0) platform::CloseHandle(device.hWinUSBFile);
    } else {
      for (const THandleTableEntry &entry : device.HandleTable)
        platform::CloseHandle(entry.hDevice);
    }
  } catch (...) {
    result = platform::GetLastError();
    if (result == 0) result = ERROR_GEN_FAILURE;
  }
  device.HandleTable.clear();
  device.hWinUSBFile = 0;
  return linked ? result : ERROR_INVALID_HANDLE;
}

uint32_t CloseDeviceEntryLocked(uint32_t DeviceIndex) REQUIRES(LinkingMutex()) {
  TDeviceData &device = Dev[DeviceIndex];
  ReapRetiredWorkers(device);
  // Calls find no link once it is released: no acquisition of it may write
  // into a caller's buffer after that.
  EndWritesToCallers(device);
  if (!device.bGotHandle) {
    ReleaseLink(device);  // handles a racing transfer may have left
    if (!device.bDeviceWasHere) return ERROR_INVALID_HANDLE;
    device.bDeviceWasHere = false;
    return ERROR_SUCCESS;
  }
  device.bDeviceWasHere = false;
  return ReleaseLink(device);
}

void LoadCyUSBLinksLocked(DeviceClass ByGUID) REQUIRES(LinkingMutex()) {
  for (const std::string &path : GetDevicePaths(ByGUID)) {
    if (IsLinkedCyUSBPath(path)) continue;
    const Handle handle = platform::OpenDevicePath(path, /*shared=*/true);
    if (handle == platform::kInvalidHandle) continue;
    const uint32_t di = LowestFreeEntry();
    if (di == kDeviceCount) {
      platform::CloseHandle(handle);
      return;
    }
    StartLink(di, GetCyUSBDriverType(handle), handle, 0, path);
  }
}

void LoadWinUSBLinksLocked(DeviceClass ByGUID) REQUIRES(LinkingMutex()) {
  if (!bWinUSBLoaded) return;
  for (const std::string &path : GetDevicePaths(ByGUID)) {
    // A linked board holds its file open, so this exclusive open fails.
    const Handle file = platform::OpenDevicePath(path, /*shared=*/false);
    if (file == platform::kInvalidHandle) continue;
    Handle interfaceHandle = 0;
    if (!platform::WinUsbInitialize(file, &interfaceHandle)) {
      platform::CloseHandle(file);
      continue;
    }
    const uint32_t di = LowestFreeEntry();
    if (di == kDeviceCount) {
      platform::WinUsbFree(interfaceHandle);
      platform::CloseHandle(file);
      return;
    }
    StartLink(di, dtWinUSB, interfaceHandle, file, {});
  }
}

void LoadDriverLinksLocked() REQUIRES(LinkingMutex()) {
  for (TDeviceData &device : Dev) ReapRetiredWorkers(device);
  LoadCyUSBLinksLocked(QELCyUSBClassGUID);
  LoadWinUSBLinksLocked(QELWinUSBClassGUID);
}

}  // namespace

void LoadWinUSB() { bWinUSBLoaded = platform::LoadWinUsb(); }

std::vector<std::string> GetDevicePaths(DeviceClass ClassGUID) {
  return platform::ListDevicePaths(ClassGUID);
}

TUSBDriverType GetCyUSBDriverType(Handle hDevice) {
  uint32_t version = 0;
  uint32_t returned = 0;
  platform::DeviceIoControl(hDevice, platform::IOCTL_ADAPT_GET_DRIVER_VERSION, &version,
                            sizeof version, &version, sizeof version, &returned);
  return (version == 0x01020100 || version == 0x010303E7) ? dtCyUSB3 : dtCyUSB2;
}

void LoadCyUSBLinks(DeviceClass ByGUID) {
  MutexLock lock(LinkingMutex());
  LoadCyUSBLinksLocked(ByGUID);
}

void LoadWinUSBLinks(DeviceClass ByGUID) {
  MutexLock lock(LinkingMutex());
  LoadWinUSBLinksLocked(ByGUID);
}

void LoadDriverLinks() {
  MutexLock lock(LinkingMutex());
  LoadDriverLinksLocked();
}

void ReloadDriverLinks() {
  MutexLock lock(LinkingMutex());
  for (uint32_t i = 0; i < kDeviceCount; ++i) CloseDeviceEntryLocked(i);
  LoadDriverLinksLocked();
}

uint32_t CloseDeviceEntry(uint32_t DeviceIndex) {
  MutexLock lock(LinkingMutex());
  return CloseDeviceEntryLocked(DeviceIndex);
}

void ClearRemovalMark(uint32_t DeviceIndex) {
  MutexLock lock(LinkingMutex());
  TDeviceData &device = Dev[DeviceIndex];
  if (device.bGotHandle) return;
  ReapRetiredWorkers(device);
  device.bDeviceWasHere = false;
}

void MarkDeviceRemoved(TLinkRef link) {
  if (link.DeviceIndex >= kDeviceCount) return;
  MutexLock lock(LinkingMutex());
  TDeviceData &device = Dev[link.DeviceIndex];
  // Only the link the failure was met on: a link closed since, or a later
  // board in the entry, is left alone.
  if (!device.bGotHandle || device.LinkGeneration.load() != link.Generation) return;
  // Marked before the link goes: a call that finds no link then always sees
  // the mark too (1617), never an entry that merely holds nothing (2).
  device.bDeviceWasHere = true;
  ReapRetiredWorkers(device);
  EndWritesToCallers(device);
  ReleaseLink(device);
  MarkLinkRemoved(device);
}

}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t MIRBAX_CloseDevice(uint32_t DeviceIndex) {
  return Guarded([&]() -> uint32_t {
    uint32_t di = DeviceIndex;
    if (const uint32_t result = Validate(di)) return result;
    return CloseDeviceEntry(di);
  });
}

MIRBAX_EXPORT uint32_t MIRBAX_ReloadDeviceLinks(void) {
  return Guarded([]() -> uint32_t {
    ReloadDriverLinks();
    return ERROR_SUCCESS;
  });
}

MIRBAX_EXPORT uint32_t GetDevices(void) {
  // No exception may leave the library; a failure part-way gives the mask of
  // the entries opened so far.
  uint32_t mask = 0;
  try {
    LoadDriverLinks();
    for (uint32_t i = 0; i < kDeviceCount; ++i)
      if (EnsureOpen(i) == ERROR_SUCCESS) mask |= 1u << i;
  } catch (...) {
  }
  return mask;
}
