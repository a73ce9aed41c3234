// Opening an entry (EnsureOpen) and the cached probes of the board: its
// firmware generation, its capability record and its bus speed.
#include <array>
#include <cstddef>
#include <new>

#include "core/device_table.h"
#include "core/links.h"
#include "core/result_codes.h"
#include "core/transport.h"
#include "platform/platform.h"

namespace mirbax {

namespace {
using DeviceArray = std::array<TDeviceData, kDeviceCount>;
alignas(DeviceArray) unsigned char deviceStorage[sizeof(DeviceArray)];
}  // namespace

std::array<TDeviceData, kDeviceCount> &Dev = *::new (deviceStorage) DeviceArray();

Mutex &LinkingMutex() {
  // Never destroyed, like the table it guards.
  alignas(Mutex) static unsigned char storage[sizeof(Mutex)];
  static Mutex &mutex = *::new (storage) Mutex();
  return mutex;
}

// Library load: the WinUSB entry points, then every attached board is linked
// (none is opened).  Runs right after the table exists.
[[maybe_unused]] static const bool libraryLoaded = [] {
  LoadWinUSB();
  LoadDriverLinks();
  return true;
}();

namespace {

constexpr uint32_t kOpening = 0xFFFFFFFF;

// Reads the 18-byte device descriptor through the entry's driver path and
// takes idProduct from it.
uint32_t ReadProductId(uint32_t DeviceIndex, uint32_t &pid) {
  TDeviceData &device = Dev[DeviceIndex];
  std::array<uint8_t, kDeviceDescriptorSize> descriptor{};
  switch (device.USBDriverType.load()) {
    case dtWinUSB: {
      const Handle handle = GetThreadHandleForDevice(DeviceIndex);
      uint32_t received = 0;
      if (!platform::WinUsbGetDescriptor(handle, 1, 0, 0x0409, descriptor.data(),
                                         kDeviceDescriptorSize, &received))
        return GetMappedFailure(DeviceIndex);
      if (received < kDeviceDescriptorSize) return ERROR_READ_FAULT;
      break;
    }
    case dtCyUSB2:
    case dtCyUSB3: {
      uint32_t size = kDeviceDescriptorSize;
      // The standard GET_DESCRIPTOR request, device descriptor.
      if (const uint32_t result =
              _Cy_GenericRead(DeviceIndex, 0x80, 6, 0x0100, 0, size, descriptor.data()))
        return result;
      if (size < kDeviceDescriptorSize) return ERROR_READ_FAULT;
      break;
    }
    default:
      pid = 0;
      return ERROR_SUCCESS;
  }
  pid = uint32_t(descriptor[10]) | uint32_t(descriptor[11]) << 8;
  return ERROR_SUCCESS;
}

// What was read from a board is stored only while the entry still holds the
// link it was read through, tested under the handle-table mutex.  A new link
// grows the generation (under that mutex) before it resets the entry, so a
// store made before that is undone by the reset, and one made after is
// refused: nothing read from a board ever lands on the next board of the
// entry.
bool HoldsLink(const TDeviceData &device, uint64_t generation)
    REQUIRES(device.hHandleTableMutex) {
  return device.bGotHandle && device.LinkGeneration.load() == generation;
}

// Runs `store` only while the entry holds the link of `generation` (above);
// for fields the mutex does not guard, which `store` may write.
template <typename Store>
bool StoreForLink(TDeviceData &device, uint64_t generation, Store &&store) {
  MutexLock lock(device.hHandleTableMutex);
  if (!HoldsLink(device, generation)) return false;
  store();
  return true;
}

// Stores the capability record read on the link of `generation`.
void StorePNPData(TDeviceData &device, uint64_t generation, const TPNPData &record) {
  MutexLock lock(device.hHandleTableMutex);
  if (HoldsLink(device, generation)) device.PNPData = record;
}

}  // namespace

uint32_t EnsureOpen(uint32_t DeviceIndex) {
  TDeviceData &device = Dev[DeviceIndex];
  for (;;) {
    // A worker whose link has been followed by another: its board is gone.
    if (CallerLinkIsGone(DeviceIndex)) return ERROR_DEVICE_REMOVED;
    if (!device.bGotHandle)
      return device.bDeviceWasHere ? ERROR_DEVICE_REMOVED : ERROR_FILE_NOT_FOUND;
    if (device.bOpen) return ERROR_SUCCESS;

    MutexLock lock(device.hOpenMutex);
    // The link this open is for, taken before anything is read from it.
    const uint64_t generation = CallerLinkOf(DeviceIndex).Generation;
    if (!device.bGotHandle) continue;  // closed meanwhile: answered above
    if (device.bOpen) return ERROR_SUCCESS;  // another thread finished the open
    device.PID = kOpening;
    uint32_t pid = 0;
    if (const uint32_t result = ReadProductId(DeviceIndex, pid)) {
      // A read that failed because its link ended under it says nothing of
      // the link the entry holds now.
      if (device.LinkGeneration.load() != generation) continue;
      return result;
    }
    device.PID = pid;

    // The capabilities of this board, swapped in whole; the open's own
    // settings back to their defaults.
    const std::shared_ptr<const TCapabilities> caps = MakeCapabilities(pid);
    device.Capabilities.Store(caps);
    device.StreamingBlockSize = caps->StreamingBlockSize;
    device.USBSpeed = usUnknown;
    if (caps->bGetName) CheckPNPData(DeviceIndex);
    if (StoreForLink(device, generation, [&] { device.bOpen = true; })) return ERROR_SUCCESS;
    // Another board was linked into the entry during the open: what was
    // read describes the board before.  The open starts again, for the link
    // the entry holds now (the fields written are rewritten before any
    // caller can find the entry open).
  }
}

uint32_t CheckFirmware20(uint32_t DeviceIndex) {
  TDeviceData &device = Dev[DeviceIndex];
  if (device.bFirmware20) return ERROR_SUCCESS;
  const uint64_t generation = CallerLinkOf(DeviceIndex).Generation;
  std::array<uint8_t, 3> reply{};
  uint32_t size = uint32_t(reply.size());
  if (const uint32_t result =
          _GenericControlRead(DeviceIndex, 0xC0, CUR_RAM_READ, 0x8000, 1, size, reply.data()))
    return result;
  const bool newer = size >= 3 && reply[0] != 0xFF && reply[0] >= 3 && (reply[2] & 2) != 0;
  if (!newer) return ERROR_NOT_SUPPORTED;
  StoreForLink(device, generation, [&] { device.bFirmware20 = true; });
  return ERROR_SUCCESS;
}

uint32_t CheckPNPData(uint32_t DeviceIndex) {
  TDeviceData &device = Dev[DeviceIndex];
  const uint64_t generation = CallerLinkOf(DeviceIndex).Generation;
  StorePNPData(device, generation, TPNPData{});
  if (const uint32_t result = CheckFirmware20(DeviceIndex)) return result;
  TPNPData record{};
  uint32_t size = sizeof record;
  const uint32_t result = _GenericControlRead(DeviceIndex, 0xC0, VRQ_PNP_DATA, 0, 0, size, &record);
  // PNPSize as the board sent it is what counts, not the bytes received.
  if (result != ERROR_SUCCESS || record.PNPSize == 0xFF) record.PNPSize = 0;
  StorePNPData(device, generation, record);
  return result;
}

TUSBSpeed CheckUSBSpeed(uint32_t DeviceIndex) {
  TDeviceData &device = Dev[DeviceIndex];
  if (device.USBSpeed != usUnknown) return device.USBSpeed;
  const uint64_t generation = CallerLinkOf(DeviceIndex).Generation;
  const Handle handle = GetThreadHandleForDevice(DeviceIndex);
  uint32_t speed = 0;
  uint32_t returned = 0;
  TUSBSpeed probed = usUnknown;
  if (platform::DeviceIoControl(handle, platform::IOCTL_ADAPT_GET_DEVICE_SPEED, &speed,
                                sizeof speed, &speed, sizeof speed, &returned) &&
      returned == sizeof speed) {
    if (speed == 1) probed = usLowFull;
    if (speed == 2) probed = usHigh;
  }
  if (probed != usUnknown) StoreForLink(device, generation, [&] { device.USBSpeed = probed; });
  return probed;
}

bool bDevHasPNPByte(const TPNPData &record, std::size_t offset) {
  return offset < record.PNPSize;
}

}  // namespace mirbax
