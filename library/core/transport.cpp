/*
 * Carries every vendor control, bulk and pipe-abort exchange with a board to the platform backend,
 * choosing per link between WinUSB calls and the CyUSB device-I/O control that puts a header in
 * front of the data. Each primitive on a TLink first refuses an ended link with its end code, then
 * runs the driver call on the link's thread handle. Control reads and writes copy caller memory
 * through a private vector with fault checks, while bulk transfers hand the caller's pointer
 * straight to the driver. Failures go through GetMappedFailure, which ends the link as removed on
 * a removal-type error, or through UnmappedFailure, which leaves the link alone. The overloads
 * taking a device index resolve the link through OnCallLink and forward to the TLink versions, and
 * the stream operations use backend hooks that may be absent.
 */
#include "core/transport.h"

#include <algorithm>
#include <vector>

#include "core/caller_memory.h"
#include "core/cyusb_header.h"
#include "core/links.h"
#include "core/result_codes.h"
#include "platform/platform.h"

namespace mirbax {

namespace platform_ = mirbax::platform;

namespace {

// These are standard USB bmRequestType values for a vendor request to the device: 0xC0 sets bit 7
// for device-to-host, and 0x40 is the same request host-to-device.
constexpr uint8_t kVendorRead = 0xC0;
constexpr uint8_t kVendorWrite = 0x40;

// The driver's last error, or 31 when the driver gave none.
uint32_t DriverErrorOrGenFailure() {
  const uint32_t error = platform_::Backend().GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// A removal-type error: the board (or its handle) has gone.
bool IsRemovalError(uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_HANDLE:
    case ERROR_NO_SUCH_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
      return true;
    default:
      return false;
  }
}

// An unmapped failure of `link`: the driver's error, or the link's end code
// when the link ended under the transfer (the handle the driver failed on
// was closed by the library, not by the board).
uint32_t UnmappedFailure(const TLink &link) {
  const uint32_t error = DriverErrorOrGenFailure();
  // The driver's error is fetched first, and the end check only picks which value is returned;
  // unlike GetMappedFailure, the link is never marked removed here.
  return link.HasEnded() ? link.EndedCode() : error;
}

// An endpoint-0 transfer through the CyUSB driver on `handle`: the header
// followed by `data`, one block as input and output.  On success `received`
// is the number of data bytes the driver returned after the header.
bool CyControlTransfer(Handle handle, uint8_t requestType, uint8_t request, uint16_t value,
                       uint16_t index, std::vector<uint8_t> &data, uint32_t &received) {
  const CyHeader header = MakeCyControlHeader(requestType, request, value, index,
                                              uint32_t(data.size()));
  // The header is built with the data length and placed in front of a copy of `data`, and the
  // driver reads and rewrites that one block in place.
  std::vector<uint8_t> block(header.begin(), header.end());
  block.insert(block.end(), data.begin(), data.end());
  uint32_t returned = 0;
  const uint32_t blockSize = uint32_t(block.size());
  if (!platform_::Backend().DeviceIoControl(handle,
                                            platform_::IOCTL_ADAPT_SEND_EP0_CONTROL_TRANSFER,
                                            block.data(), blockSize, block.data(), blockSize,
                                            &returned))
    return false;
  // The driver's count covers header plus data and is clamped to the block. With 64 data bytes and
  // the 38-byte header the block is 102: a return of 102 gives received 64, and a return at or
  // below 38 gives 0. Only those bytes are copied back into `data`, and the rest keeps what the
  // caller sent.
  returned = std::min(returned, blockSize);
  received = returned > kCyHeaderSize ? returned - kCyHeaderSize : 0;
  std::copy_n(block.begin() + kCyHeaderSize, received, data.begin());
  return true;
}

// A WinUSB control read; failures are left for the caller to map or not.
bool WinUsbControlRead(TLink &link, uint8_t requestType, uint8_t Request, uint16_t Value,
                       uint16_t Index, std::vector<uint8_t> &work, uint32_t &received) {
  const Handle handle = link.ThreadHandle();
  // wLength is the work buffer's size, so the request asks for as many bytes as the caller gave
  // room for.
  const platform_::SetupPacket setup{requestType, Request, Value, Index, uint16_t(work.size())};
  uint32_t transferred = 0;
  if (!platform_::Backend().WinUsbControlTransfer(handle, setup, work.data(),
                                                  uint32_t(work.size()), &transferred))
    return false;
  // The reported count is clamped to the buffer, so callers can copy `received` bytes without
  // further checks.
  received = std::min<uint32_t>(transferred, uint32_t(work.size()));
  return true;
}

// Runs `primitive` on the link the caller acts on in entry `di`, or gives
// the entry's code when it holds no link.
template <typename Primitive>
uint32_t OnCallLink(uint32_t di, Primitive &&primitive) {
  // Inside a call or a worker the link is held there: no reference of our own.
  if (TLink *held = ThreadCallLink(di)) return primitive(*held);
  // Outside a call, this shared_ptr keeps the link alive until the primitive returns; with no
  // link, the entry's own code is returned and the primitive never runs.
  const std::shared_ptr<TLink> link = CallLinkOf(di);
  if (!link) return NoLinkCode(Dev[di]);
  return primitive(*link);
}

}  // namespace

// ---- Handles and failures ---------------------------------------------------

Handle GetThreadHandleForDevice(uint32_t DeviceIndex) {
  // Only CallLinkOf is consulted, and the reference is dropped on return, so this call does not
  // keep the returned handle's link alive.
  const std::shared_ptr<TLink> link = CallLinkOf(DeviceIndex);
  return link ? link->ThreadHandle() : platform_::kInvalidHandle;
}

// The error is read before anything else. Zero becomes 31, and a non-removal error passes through
// unchanged. A removal error first marks the link removed, so that EndedCode then reports its end.
uint32_t GetMappedFailure(TLink &link) {
  const uint32_t error = platform_::Backend().GetLastError();
  if (error == 0) return ERROR_GEN_FAILURE;
  if (!IsRemovalError(error)) return error;
  MarkLinkRemoved(link);
  // A link closed under the transfer stays closed: no link at all (2), as
  // for a call that finds the entry closed.
  return link.EndedCode();
}

// ---- Control transfers -------------------------------------------------------

uint32_t CyControlRead(TLink &link, uint8_t RequestType, uint8_t Request, uint16_t Value,
                       uint16_t Index, uint32_t &DataSize, void *pData) {
  // An ended link returns before caller memory is touched. Bit 7 is forced on below, so a request
  // type of 0x40 goes out as 0xC0, always a device-to-host read.
  if (link.HasEnded()) return link.EndedCode();
  std::vector<uint8_t> work;
  // `work` receives the caller's DataSize bytes; a fault while reading caller memory returns its
  // code before any driver call.
  if (const uint32_t fault = CopyCallerBuffer(work, pData, DataSize)) return fault;
  const Handle handle = link.ThreadHandle();
  uint32_t received = 0;
  if (!CyControlTransfer(handle, uint8_t(RequestType | 0x80), Request, Value, Index, work,
                         received))
    return UnmappedFailure(link);
  // DataSize shrinks to the bytes actually received, and only those are copied back, leaving the
  // rest of the caller's buffer as it was.
  DataSize = received;
  return CopyToCaller(pData, work.data(), received);
}

uint32_t VendorRequestRead(TLink &link, uint8_t Request, uint16_t Value, uint16_t Index,
                           uint32_t &DataSize, void *pData) {
  if (link.HasEnded()) return link.EndedCode();
  const TUSBDriverType type = link.USBDriverType;
  // CyUSB links delegate to CyControlRead, whose failures are unmapped; only the WinUSB branch
  // below maps a removal error onto the link.
  if (IsCyUSB(type)) return CyControlRead(link, kVendorRead, Request, Value, Index, DataSize, pData);
  if (type != dtWinUSB) return ERROR_NOT_SUPPORTED;

  std::vector<uint8_t> work;
  if (const uint32_t fault = CopyCallerBuffer(work, pData, DataSize)) return fault;
  uint32_t received = 0;
  if (!WinUsbControlRead(link, kVendorRead, Request, Value, Index, work, received))
    return GetMappedFailure(link);
  DataSize = received;
  return CopyToCaller(pData, work.data(), received);
}

uint32_t VendorRequestWrite(TLink &link, uint8_t Request, uint16_t Value, uint16_t Index,
                            uint32_t DataSize, const void *pData) {
  if (link.HasEnded()) return link.EndedCode();
  const TUSBDriverType type = link.USBDriverType;
  // Both driver paths are checked up front, so an unsupported type fails before caller memory is
  // copied.
  if (type != dtWinUSB && !IsCyUSB(type)) return ERROR_NOT_SUPPORTED;
  std::vector<uint8_t> work;
  if (const uint32_t fault = CopyCallerBuffer(work, pData, DataSize)) return fault;

  const Handle handle = link.ThreadHandle();
  bool ok;
  if (type == dtWinUSB) {
    // WinUSB sends the caller's bytes as the data stage with wLength equal to DataSize; the
    // transferred count is not checked.
    const platform_::SetupPacket setup{kVendorWrite, Request, Value, Index, uint16_t(DataSize)};
    uint32_t transferred = 0;
    ok = platform_::Backend().WinUsbControlTransfer(handle, setup, work.data(), DataSize,
                                                    &transferred);
  } else {
    uint32_t received = 0;
    // The CyUSB path sends the same bytes after the header, and what the driver writes back into
    // `work` is ignored.
    ok = CyControlTransfer(handle, kVendorWrite, Request, Value, Index, work, received);
  }
  // Both paths map failures, so a removal error here ends the link.
  return ok ? ERROR_SUCCESS : GetMappedFailure(link);
}

uint32_t DriverControlRead(TLink &link, uint8_t RequestType, uint8_t Request, uint16_t Value,
                           uint16_t Index, uint32_t &DataSize, void *pData) {
  if (link.HasEnded()) return link.EndedCode();
  // Every driver type other than WinUSB, not only the CyUSB types, takes the CyUSB path.
  if (link.USBDriverType != dtWinUSB)
    return CyControlRead(link, RequestType, Request, Value, Index, DataSize, pData);
  std::vector<uint8_t> work;
  if (const uint32_t fault = CopyCallerBuffer(work, pData, DataSize)) return fault;
  uint32_t received = 0;
  // The direction bit is forced on as in CyControlRead, and failures stay unmapped, so a failing
  // probe never ends the link.
  if (!WinUsbControlRead(link, uint8_t(RequestType | 0x80), Request, Value, Index, work,
                         received))
    return UnmappedFailure(link);
  DataSize = received;
  return CopyToCaller(pData, work.data(), received);
}

uint32_t VendorRequestRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                           uint32_t &DataSize, void *pData) {
  // Each index overload resolves the call's link through OnCallLink and forwards to the TLink
  // version with the same arguments.
  return OnCallLink(DeviceIndex, [&](TLink &link) {
    return VendorRequestRead(link, Request, Value, Index, DataSize, pData);
  });
}

uint32_t VendorRequestWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                            uint32_t DataSize, const void *pData) {
  return OnCallLink(DeviceIndex, [&](TLink &link) {
    return VendorRequestWrite(link, Request, Value, Index, DataSize, pData);
  });
}

uint32_t CyControlRead(uint32_t DeviceIndex, uint8_t RequestType, uint8_t Request,
                       uint16_t Value, uint16_t Index, uint32_t &DataSize, void *pData) {
  return OnCallLink(DeviceIndex, [&](TLink &link) {
    return CyControlRead(link, RequestType, Request, Value, Index, DataSize, pData);
  });
}

uint32_t CyHandleVendorWrite(Handle hDevice, uint8_t Request, uint16_t Value,
                             uint16_t Index, std::string_view Data) {
  std::vector<uint8_t> work(Data.begin(), Data.end());
  uint32_t received = 0;
  // No link is involved, so a failure is the driver's raw error or 31 and nothing is marked
  // removed; the driver's reply in `work` is discarded.
  if (!CyControlTransfer(hDevice, kVendorWrite, Request, Value, Index, work, received))
    return DriverErrorOrGenFailure();
  return ERROR_SUCCESS;
}

// ---- Bulk --------------------------------------------------------------------

uint32_t BulkPipeTransfer(TLink &link, uint32_t PipeID, void *pData, uint32_t DataSize,
                          uint32_t &BytesTransferred) {
  if (link.HasEnded()) return link.EndedCode();
  const TUSBDriverType type = link.USBDriverType;
  const uint8_t pipe = uint8_t(PipeID);
  // Bit 7 of the low byte picks the direction, and the cast drops higher bits of PipeID, so 0x182
  // acts as IN pipe 0x82.
  const bool in = (pipe & 0x80) != 0;
  if (type == dtWinUSB) {
    const Handle handle = link.ThreadHandle();
    // Presetting 31 means a failing call that sets no error reaches GetMappedFailure as a general
    // failure, not as a stale error from an earlier call that, if removal-type, would end the
    // link.
    platform_::Backend().SetLastError(ERROR_GEN_FAILURE);
    auto *data = static_cast<uint8_t *>(pData);
    const platform_::BackendOperations &backend = platform_::Backend();
    const bool ok = in ? backend.WinUsbReadPipe(handle, pipe, data, DataSize, &BytesTransferred)
                       : backend.WinUsbWritePipe(handle, pipe, data, DataSize, &BytesTransferred);
    return ok ? ERROR_SUCCESS : GetMappedFailure(link);
  }
  if (!IsCyUSB(type)) return ERROR_NOT_SUPPORTED;

  const Handle handle = link.ThreadHandle();
  // The header goes in as input and the caller's buffer is the output buffer for both directions;
  // the last argument marks the CyUSB3 driver.
  const CyHeader header = MakeCyBulkHeader(pipe, DataSize, type == dtCyUSB3);
  if (!platform_::Backend().DeviceIoControl(handle, platform_::IOCTL_ADAPT_SEND_NON_EP0_DIRECT,
                                            header.data(), kCyHeaderSize, pData, DataSize,
                                            &BytesTransferred))
    return GetMappedFailure(link);
  BytesTransferred = std::min(BytesTransferred, DataSize);
  return ERROR_SUCCESS;
}

uint32_t BulkPipeTransfer(uint32_t DeviceIndex, uint32_t PipeID, void *pData, uint32_t DataSize,
                          uint32_t &BytesTransferred) {
  return OnCallLink(DeviceIndex, [&](TLink &link) {
    return BulkPipeTransfer(link, PipeID, pData, DataSize, BytesTransferred);
  });
}

// The stream marks are optional operations: a backend whose transfers
// complete one at a time has none, and a stream is then its transfers alone.
void BeginBulkStream(uint32_t DeviceIndex, uint8_t PipeID) {
  // Without a begin hook nothing is looked up; the primitive's result is discarded, so this never
  // reports an error.
  const auto begin = platform_::Backend().BeginPipeStream;
  if (!begin) return;
  OnCallLink(DeviceIndex, [&](TLink &link) -> uint32_t {
    if (!link.HasEnded()) begin(link.ThreadHandle(), PipeID);
    return ERROR_SUCCESS;
  });
}

uint32_t EndBulkStream(uint32_t DeviceIndex, uint8_t PipeID, std::vector<uint8_t> &rest) {
  const auto end = platform_::Backend().EndPipeStream;
  // An ended link gives its end code even when the backend has no end hook; otherwise a missing
  // hook succeeds and leaves `rest` untouched.
  return OnCallLink(DeviceIndex, [&](TLink &link) -> uint32_t {
    if (link.HasEnded()) return link.EndedCode();
    if (!end) return ERROR_SUCCESS;
    // The preset works as in BulkPipeTransfer, so an end hook that fails without setting an error
    // maps to 31.
    platform_::Backend().SetLastError(ERROR_GEN_FAILURE);
    if (!end(link.ThreadHandle(), PipeID, &rest)) return GetMappedFailure(link);
    return ERROR_SUCCESS;
  });
}

uint32_t BulkStreamWritesHeld(TLink &link, uint8_t PipeID) {
  // No ended-link check is made here; a backend without the hook reports zero writes held.
  const auto held = platform_::Backend().PipeWritesHeld;
  return held ? held(link.ThreadHandle(), PipeID) : 0;
}

uint32_t AbortPipe(TLink &link, uint8_t PipeID) {
  if (link.HasEnded()) return link.EndedCode();
  const TUSBDriverType type = link.USBDriverType;
  const Handle handle = link.ThreadHandle();
  bool ok;
  if (type == dtWinUSB) {
    platform_::Backend().SetLastError(ERROR_GEN_FAILURE);
    ok = platform_::Backend().WinUsbAbortPipe(handle, PipeID);
  } else if (IsCyUSB(type)) {
    // The pipe id goes as a one-byte input buffer with no output, and unlike the WinUSB branch no
    // error is preset first.
    ok = platform_::Backend().DeviceIoControl(handle, platform_::IOCTL_ADAPT_ABORT_PIPE, &PipeID,
                                              1, nullptr, 0, nullptr);
  } else {
    return ERROR_NOT_SUPPORTED;
  }
  return ok ? ERROR_SUCCESS : GetMappedFailure(link);
}

uint32_t AbortPipe(uint32_t DeviceIndex, uint8_t PipeID) {
  return OnCallLink(DeviceIndex, [&](TLink &link) { return AbortPipe(link, PipeID); });
}

}  // namespace mirbax
