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
    const std::shared_ptr<TLink> link = device.Link.Load();
    if (link && !link->HasEnded() && link->DevPath == path) return true;
  }
  return false;
}

// Puts a board into free entry `di` as a new link object.  Everything of
// the link is set before the entry shows it (bGotHandle last).
void StartLink(uint32_t di, TUSBDriverType type, Handle firstHandle, Handle winUsbFile,
               const std::string &path)
    REQUIRES(LinkingMutex()) {
  TDeviceData &device = Dev[di];
  const uint64_t generation = device.LinkGeneration.load() + 1;
  auto link = std::make_shared<TLink>(di, generation, type, path, winUsbFile);
  link->AddThreadHandle(firstHandle);
  device.LinkGeneration.store(generation);
  device.Link.Store(std::move(link));
  device.bGotHandle = true;
}

// Ends the entry's link as `how` and frees the entry of it (a removed link
// stays, for its acquisitions to be ended, until the entry is closed).
// Returns what releasing the handles gave.
uint32_t EndLink(TDeviceData &device, const std::shared_ptr<TLink> &link, TLinkEnd how)
    REQUIRES(LinkingMutex()) {
  if (how == TLinkEnd::Removed) device.bDeviceWasHere = true;
  device.bGotHandle = false;
  const uint32_t released = link->Finish(how);
  if (how != TLinkEnd::Removed) {
    link->RetireFamilies(device);
    device.Link.CompareExchange(link, nullptr);
  }
  return released;
}

uint32_t CloseDeviceEntryLocked(uint32_t DeviceIndex) REQUIRES(LinkingMutex()) {
  TDeviceData &device = Dev[DeviceIndex];
  ReapRetiredWorkers(device);
  const std::shared_ptr<TLink> link = device.Link.Load();
  if (!link) return ERROR_INVALID_HANDLE;
  if (link->End() == TLinkEnd::Removed) {
    // The removed board's states are retired with the entry's close.
    link->RetireFamilies(device);
    device.Link.CompareExchange(link, nullptr);
    device.bDeviceWasHere = false;
    return ERROR_SUCCESS;
  }
  const uint32_t released = EndLink(device, link, TLinkEnd::Closed);
  device.bDeviceWasHere = false;
  return released;
}

void LoadCyUSBLinksLocked(DeviceClass ByGUID) REQUIRES(LinkingMutex()) {
  for (const std::string &path : GetDevicePaths(ByGUID)) {
    if (IsLinkedCyUSBPath(path)) continue;
    const Handle handle = platform::Backend().OpenDevicePath(path, /*shared=*/true);
    if (handle == platform::kInvalidHandle) continue;
    const uint32_t di = LowestFreeEntry();
    if (di == kDeviceCount) {
      platform::Backend().CloseHandle(handle);
      return;
    }
    StartLink(di, GetCyUSBDriverType(handle), handle, 0, path);
  }
}

void LoadWinUSBLinksLocked(DeviceClass ByGUID) REQUIRES(LinkingMutex()) {
  if (!bWinUSBLoaded) return;
  for (const std::string &path : GetDevicePaths(ByGUID)) {
    // A linked board holds its file open, so this exclusive open fails.
    const Handle file = platform::Backend().OpenDevicePath(path, /*shared=*/false);
    if (file == platform::kInvalidHandle) continue;
    Handle interfaceHandle = 0;
    if (!platform::Backend().WinUsbInitialize(file, &interfaceHandle)) {
      platform::Backend().CloseHandle(file);
      continue;
    }
    const uint32_t di = LowestFreeEntry();
    if (di == kDeviceCount) {
      platform::Backend().WinUsbFree(interfaceHandle);
      platform::Backend().CloseHandle(file);
      return;
    }
    StartLink(di, dtWinUSB, interfaceHandle, file, path);
  }
}

void LoadDriverLinksLocked() REQUIRES(LinkingMutex()) {
  for (TDeviceData &device : Dev) ReapRetiredWorkers(device);
  LoadCyUSBLinksLocked(QELCyUSBClassGUID);
  LoadWinUSBLinksLocked(QELWinUSBClassGUID);
}

}  // namespace

void LoadWinUSB() { bWinUSBLoaded = platform::Backend().LoadWinUsb(); }

std::vector<std::string> GetDevicePaths(DeviceClass ClassGUID) {
  return platform::Backend().ListDevicePaths(ClassGUID);
}

TUSBDriverType GetCyUSBDriverType(Handle hDevice) {
  uint32_t version = 0;
  uint32_t returned = 0;
  platform::Backend().DeviceIoControl(hDevice, platform::IOCTL_ADAPT_GET_DRIVER_VERSION, &version,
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

uint32_t CloseDeviceEntry(uint32_t DeviceIndex, const TLink *callerLink) {
  MutexLock lock(LinkingMutex());
  if (callerLink != nullptr && Dev[DeviceIndex].Link.Load().get() != callerLink)
    return ERROR_INVALID_HANDLE;
  return CloseDeviceEntryLocked(DeviceIndex);
}

void ClearRemovalMark(uint32_t DeviceIndex) {
  MutexLock lock(LinkingMutex());
  TDeviceData &device = Dev[DeviceIndex];
  if (device.bGotHandle) return;
  ReapRetiredWorkers(device);
  if (const std::shared_ptr<TLink> link = device.Link.Load()) {
    link->RetireFamilies(device);
    device.Link.CompareExchange(link, nullptr);
  }
  device.bDeviceWasHere = false;
}

void MarkLinkRemoved(TLink &link) {
  if (link.DeviceIndex >= kDeviceCount) return;
  MutexLock lock(LinkingMutex());
  TDeviceData &device = Dev[link.DeviceIndex];
  // Only a live link is marked: a link closed meanwhile stays closed, and a
  // later board in the entry is another link, left alone.
  if (link.HasEnded()) return;
  ReapRetiredWorkers(device);
  const std::shared_ptr<TLink> shared = link.shared_from_this();
  if (device.Link.Load() != shared) {
    link.Finish(TLinkEnd::Removed);
    return;
  }
  EndLink(device, shared, TLinkEnd::Removed);
}

}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t MIRBAX_CloseDevice(uint32_t DeviceIndex) {
  return Guarded([&]() -> uint32_t {
    uint32_t di = DeviceIndex;
    if (const uint32_t result = Validate(di)) return result;
    // Inside a call or callback that acts on one link, the close is that
    // link's: an earlier board's callback cannot close a board linked since.
    const uint32_t result = CloseDeviceEntry(di, ThreadCallLink(di));
    // Nothing started on the closed link runs once the close has returned.
    WaitRetiredWorkers(Dev[di]);
    return result;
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
