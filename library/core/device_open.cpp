// The device table, opening a link (EnsureOpen) and the cached probes of its
// board: its firmware generation, its capability record and its bus speed.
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

uint32_t NoLinkCode(const TDeviceData &device) {
  return device.bDeviceWasHere ? ERROR_DEVICE_REMOVED : ERROR_FILE_NOT_FOUND;
}

namespace {

constexpr uint32_t kOpening = 0xFFFFFFFF;

// Reads the 18-byte device descriptor through the link's driver path and
// takes idProduct from it.
uint32_t ReadProductId(TLink &link, uint32_t &pid) {
  std::array<uint8_t, kDeviceDescriptorSize> descriptor{};
  switch (link.USBDriverType) {
    case dtWinUSB: {
      if (link.HasEnded()) return link.EndedCode();
      const Handle handle = link.ThreadHandle();
      uint32_t received = 0;
      if (!platform::Backend().WinUsbGetDescriptor(handle, 1, 0, 0x0409, descriptor.data(),
                                         kDeviceDescriptorSize, &received))
        return GetMappedFailure(link);
      if (received < kDeviceDescriptorSize) return ERROR_READ_FAULT;
      break;
    }
    case dtCyUSB2:
    case dtCyUSB3: {
      uint32_t size = kDeviceDescriptorSize;
      // The standard GET_DESCRIPTOR request, device descriptor.
      if (const uint32_t result =
              CyControlRead(link, 0x80, 6, 0x0100, 0, size, descriptor.data()))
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

}  // namespace

uint32_t TLink::Open() {
  if (bOpen) return ERROR_SUCCESS;
  MutexLock lock(hOpenMutex);
  if (bOpen) return ERROR_SUCCESS;  // another thread finished the open
  if (HasEnded()) return EndedCode();
  PID = kOpening;
  uint32_t pid = 0;
  if (const uint32_t result = ReadProductId(*this, pid)) return result;
  PID = pid;
  // The capabilities of this board, read once for the link.
  const std::shared_ptr<const TCapabilities> caps = MakeCapabilities(pid);
  Capabilities.Store(caps);
  StreamingBlockSize = caps->StreamingBlockSize;
  USBSpeed = usUnknown;
  {
    // The entry's output mirror takes this board's length (kept bytes kept
    // for the same board, zero for another).
    TOutputMirror &mirror = Dev[DeviceIndex].OutputMirror;
    MutexLock mirrorLock(mirror.hDIOMirrorMutex);
    AdoptMirror(*this, mirror);
  }
  if (caps->bGetName) CheckPNPData(*this);
  bOpen = true;
  return ERROR_SUCCESS;
}

uint32_t EnsureOpen(uint32_t DeviceIndex) {
  const std::shared_ptr<TLink> link = CallLinkOf(DeviceIndex);
  if (!link) return NoLinkCode(Dev[DeviceIndex]);
  if (link->HasEnded()) return link->EndedCode();
  return link->Open();
}

uint32_t CheckFirmware20(TLink &link) {
  if (link.bFirmware20) return ERROR_SUCCESS;
  std::array<uint8_t, 3> reply{};
  uint32_t size = uint32_t(reply.size());
  if (const uint32_t result =
          DriverControlRead(link, 0xC0, CUR_RAM_READ, 0x8000, 1, size, reply.data()))
    return result;
  const bool newer = size >= 3 && reply[0] != 0xFF && reply[0] >= 3 && (reply[2] & 2) != 0;
  if (!newer) return ERROR_NOT_SUPPORTED;
  link.bFirmware20 = true;
  return ERROR_SUCCESS;
}

uint32_t CheckPNPData(TLink &link) {
  link.StorePNPRecord(TPNPData{});
  if (const uint32_t result = CheckFirmware20(link)) return result;
  TPNPData record{};
  uint32_t size = sizeof record;
  const uint32_t result = DriverControlRead(link, 0xC0, VRQ_PNP_DATA, 0, 0, size, &record);
  // PNPSize as the board sent it is what counts, not the bytes received.
  if (result != ERROR_SUCCESS || record.PNPSize == 0xFF) record.PNPSize = 0;
  link.StorePNPRecord(record);
  return result;
}

TUSBSpeed CheckUSBSpeed(TLink &link) {
  if (link.USBSpeed != usUnknown) return link.USBSpeed;
  const Handle handle = link.ThreadHandle();
  uint32_t speed = 0;
  uint32_t returned = 0;
  TUSBSpeed probed = usUnknown;
  if (platform::Backend().DeviceIoControl(handle, platform::IOCTL_ADAPT_GET_DEVICE_SPEED, &speed,
                                sizeof speed, &speed, sizeof speed, &returned) &&
      returned == sizeof speed) {
    if (speed == 1) probed = usLowFull;
    if (speed == 2) probed = usHigh;
  }
  if (probed != usUnknown) link.USBSpeed = probed;
  return probed;
}

bool bDevHasPNPByte(const TPNPData &record, std::size_t offset) {
  return offset < record.PNPSize;
}

}  // namespace mirbax
