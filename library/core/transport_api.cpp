// The exported transfer functions: the call frame around the primitives.
#include <algorithm>

#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/transport.h"

using namespace mirbax;

MIRBAX_EXPORT uint32_t GenericVendorRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value,
                                         uint16_t Index, uint32_t *DataSize, void *pData) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    // The room is read from the caller once into a local, and *DataSize is rewritten only on
    // success, so a failed read leaves the caller's value as it was.
    uint32_t size = ReadCaller(DataSize);
    const uint32_t result = mirbax::VendorRequestRead(link, Request, Value, Index, size, pData);
    if (result == ERROR_SUCCESS) WriteCaller(DataSize, size);
    return result;
  });
}

MIRBAX_EXPORT uint32_t GenericVendorWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value,
                                          uint16_t Index, uint32_t DataSize, const void *pData) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) {
    return mirbax::VendorRequestWrite(link, Request, Value, Index, DataSize, pData);
  });
}

MIRBAX_EXPORT uint32_t AWU_GenericBulkIn(uint32_t DeviceIndex, uint32_t PipeID, void *pData,
                                         uint32_t DataSize, uint32_t *BytesRead) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) {
    uint32_t transferred = 0;
    // Bit 7 is forced on, so PipeID 2 reads from pipe 0x82. The count is written back whether or
    // not the transfer succeeded, and it stays 0 when the primitive returns before the driver.
    const uint32_t result = BulkPipeTransfer(link, PipeID | 0x80, pData, DataSize, transferred);
    WriteCaller(BytesRead, transferred);
    return result;
  });
}

MIRBAX_EXPORT uint32_t AWU_GenericBulkOut(uint32_t DeviceIndex, uint32_t PipeID,
                                          const void *pData, uint32_t DataSize,
                                          uint32_t *BytesWritten) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) {
    uint32_t transferred = 0;
    const uint32_t result =
        BulkPipeTransfer(link, PipeID & ~0x80u, const_cast<void *>(pData), DataSize, transferred);
    WriteCaller(BytesWritten, transferred);
    return result;
  });
}

MIRBAX_EXPORT uint32_t MIRBAX_AbortPipe(uint32_t DeviceIndex, uint8_t PipeID) {
  return WithOpenDevice(DeviceIndex,
                        [&](uint32_t, TLink &link) { return AbortPipe(link, PipeID); });
}

MIRBAX_EXPORT uint32_t GetPipes(uint32_t DeviceIndex, uint32_t *PipeCount, uint32_t *pPipeData) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const TUSBDriverType type = link.USBDriverType;
    // Both CyUSB types are refused; any other non-WinUSB type succeeds without writing PipeCount
    // or pPipeData.
    if (type == dtCyUSB2 || type == dtCyUSB3) return ERROR_NOT_SUPPORTED;
    if (type != dtWinUSB) return ERROR_SUCCESS;

    const Handle handle = link.ThreadHandle();
    platform::Backend().SetLastError(ERROR_GEN_FAILURE);
    platform::InterfaceDescriptor descriptor{};
    if (!platform::Backend().WinUsbQueryInterfaceSettings(handle, 0, &descriptor)) {
      WriteCaller(PipeCount, 0u);
      return GetMappedFailure(link);
    }
    const uint32_t endpoints = descriptor.bNumEndpoints;
    // PipeCount returns the full endpoint count while only `room` slots are written: with room 2
    // and 5 endpoints, two slots are filled and PipeCount becomes 5.
    const uint32_t room = std::min(ReadCaller(PipeCount), endpoints);
    WriteCaller(PipeCount, endpoints);
    // Every slot is first set to 0xFFFFFFFF, so slots after a failing pipe query keep that value.
    for (uint32_t i = 0; i < room; ++i) WriteCaller(pPipeData + i, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < room; ++i) {
      platform::PipeInformation pipe{};
      platform::Backend().SetLastError(ERROR_GEN_FAILURE);
      if (!platform::Backend().WinUsbQueryPipe(handle, 0, uint8_t(i), &pipe))
        return GetMappedFailure(link);
      // Each slot packs the pipe id in the low byte and the type above it, so pipe 0x81 of type 2
      // gives 0x281.
      WriteCaller(pPipeData + i, uint32_t(pipe.pipeId) + uint32_t(pipe.pipeType) * 256);
    }
    return ERROR_SUCCESS;
  });
}

MIRBAX_EXPORT uint32_t GetDeviceHandle(uint32_t DeviceIndex, uint32_t *pData) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    WriteCaller(pData, link.ThreadHandle());
    return ERROR_SUCCESS;
  });
}
