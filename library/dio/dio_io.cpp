// Immediate digital I/O: one bit, one byte or every byte at a time, and the
// combined write of all DACs and digital outputs.
//
// Writes change the output mirror LastDIOData and send the whole mirror, so
// the bytes not named keep what was last sent.  Boards of the newer
// firmware that report the single-bit write take just the bit instead.
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/transport.h"
#include "dio/caller_bytes.h"
#include "dio/dio_layout.h"
#include "dio/dio_state.h"

namespace mirbax {
namespace {

using Bytes = std::vector<uint8_t>;

// Sends the mirror whole; called with the mirror's lock held.
uint32_t SendMirror(TLink &link, const Bytes &mirror) {
  return VendorRequestWrite(link, VRQ_DIO_WRITE, 0, 0, uint32_t(mirror.size()), mirror.data());
}

// Changes the mirror and sends it whole as one step: writes of several
// threads reach the board in the order they changed the mirror.
template <typename Change>
uint32_t WriteMirror(TLink &link, Change change) {
  return WithMirror(link, [&](Bytes &mirror) {
    change(mirror);
    return SendMirror(link, mirror);
  });
}

bool HasSingleBitWrite(const TLink &link) {
  if (!link.bFirmware20) return false;
  const TPNPData record = link.PNPRecord();
  return bDevHasPNPByte(record, offsetof(TPNPData, HasDIOWrite1)) && record.HasDIOWrite1 != 0;
}

// Reads every digital byte; the reply is D bytes long, zero past what the
// board returned.
uint32_t ReadInputs(uint32_t di, uint32_t D, Bytes &inputs) {
  inputs.assign(D, 0);
  uint32_t size = D;
  return VendorRequestRead(di, VRQ_DIO_READ, 0, 0, size, inputs.data());
}

}  // namespace
}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t DIO_Write1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t Data) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const uint32_t D = link.Caps()->DIOBytes;
    if (D == 0) return ERROR_BAD_TOKEN_TYPE;
    const uint32_t byteIndex = BitIndex / 8;
    if (byteIndex >= D) return ERROR_INVALID_ADDRESS;

    const uint8_t bit = uint8_t(1u << (BitIndex % 8));
    return WithMirror(link, [&](Bytes &mirror) {
      uint8_t &mirrored = mirror[byteIndex];
      mirrored = Data ? uint8_t(mirrored | bit) : uint8_t(mirrored & ~bit);
      if (HasSingleBitWrite(link))
        return mirbax::VendorRequestWrite(link, VRQ_DIO_WRITE, SignedByteValue(Data),
                                          uint16_t(BitIndex), 0, nullptr);
      return SendMirror(link, mirror);
    });
  });
}

MIRBAX_EXPORT uint32_t DIO_Write8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Data) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const uint32_t D = link.Caps()->DIOBytes;
    if (D == 0) return ERROR_BAD_TOKEN_TYPE;
    if (ByteIndex >= D) return ERROR_INVALID_ADDRESS;
    return WriteMirror(link, [&](Bytes &mirror) { mirror[ByteIndex] = Data; });
  });
}

MIRBAX_EXPORT uint32_t DIO_WriteAll(uint32_t DeviceIndex, const void *pData) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const uint32_t D = link.Caps()->DIOBytes;
    if (D == 0) return ERROR_BAD_TOKEN_TYPE;
    Bytes data = ReadCallerBytes(pData, D);
    return WriteMirror(link, [&](Bytes &mirror) { mirror = std::move(data); });
  });
}

MIRBAX_EXPORT uint32_t DIO_Read1(uint32_t DeviceIndex, uint32_t BitIndex, uint8_t *Buffer) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const uint32_t D = link.Caps()->DIOBytes;
    if (D == 0) return ERROR_BAD_TOKEN_TYPE;
    if (BitIndex / 8 >= D) return ERROR_INVALID_ADDRESS;
    Bytes inputs;
    const uint32_t result = ReadInputs(di, D, inputs);
    if (result == ERROR_SUCCESS)
      WriteCaller(Buffer, uint8_t((inputs[BitIndex / 8] >> (BitIndex % 8)) & 1));
    return result;
  });
}

MIRBAX_EXPORT uint32_t DIO_Read8(uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t *Buffer) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const uint32_t D = link.Caps()->DIOBytes;
    if (D == 0) return ERROR_BAD_TOKEN_TYPE;
    if (ByteIndex >= D) return ERROR_INVALID_ADDRESS;
    Bytes inputs;
    const uint32_t result = ReadInputs(di, D, inputs);
    if (result == ERROR_SUCCESS) WriteCaller(Buffer, inputs[ByteIndex]);
    return result;
  });
}

MIRBAX_EXPORT uint32_t DIO_ReadAll(uint32_t DeviceIndex, void *pData) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    uint32_t size = link.Caps()->DIOBytes;
    if (size == 0) return ERROR_BAD_TOKEN_TYPE;
    return mirbax::VendorRequestRead(di, VRQ_DIO_READ, 0, 0, size, pData);
  });
}

MIRBAX_EXPORT uint32_t DACDIO_WriteAll(uint32_t DeviceIndex, const uint16_t *pDACCounts,
                                       const void *pDIOData) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    const uint32_t D = caps->DIOBytes;
    if (D == 0) return ERROR_BAD_TOKEN_TYPE;
    if (caps->ImmDACs == 0 || caps->bDACDIOStream) return ERROR_BAD_TOKEN_TYPE;

    // D, the digital bytes, the DAC block's byte count, then one
    // little-endian word per DAC.  The output mirror is not involved.
    const uint32_t dacBytes = 2 * caps->ImmDACs;
    const Bytes digital = ReadCallerBytes(pDIOData, D);
    const Bytes counts = ReadCallerBytes(pDACCounts, dacBytes);
    Bytes record;
    record.push_back(uint8_t(D));
    record.insert(record.end(), digital.begin(), digital.end());
    record.push_back(uint8_t(dacBytes));
    for (uint32_t channel = 0; channel < caps->ImmDACs; ++channel) {
      uint16_t count;  // the caller's words are in host order
      std::memcpy(&count, counts.data() + 2 * channel, sizeof count);
      record.push_back(uint8_t(count));
      record.push_back(uint8_t(count >> 8));
    }
    return mirbax::VendorRequestWrite(di, VRQ_DACDIO_WRITEALL, 0, 0, uint32_t(record.size()),
                                      record.data());
  });
}
