// The configuration block functions: the two that move it whole and the five
// field setters.  The library keeps no copy of the block: each setter reads
// it, changes its bytes and writes it back.
#include "adc/adc_config.h"

#include <mirbax.h>

#include <algorithm>

#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/transport.h"
#include "shared/config_block.h"

namespace mirbax {

// The length is passed by address but not read back here: callers get only the result code.
uint32_t ReadConfigBlock(uint32_t DeviceIndex, std::span<uint8_t> block) {
  uint32_t size = uint32_t(block.size());
  return ::GenericVendorRead(DeviceIndex, VRQ_ADC_GET_CONFIG, 0, 0, &size, block.data());
}

uint32_t WriteConfigBlock(uint32_t DeviceIndex, std::span<const uint8_t> block) {
  return ::GenericVendorWrite(DeviceIndex, VRQ_ADC_SET_CONFIG, 0, 0, uint32_t(block.size()),
                              block.data());
}

uint32_t ReadModifyWriteConfig(uint32_t DeviceIndex, const TCapabilities &caps,
                               const std::function<void(std::span<uint8_t>)> &change) {
  // change always gets exactly caps.ConfigBytes bytes, so every offset a setter writes, channel
  // numbers included, must lie below that size.
  std::vector<uint8_t> scratch(caps.ConfigBytes);
  if (const uint32_t result = ReadConfigBlock(DeviceIndex, scratch)) return result;
  change(scratch);
  return WriteConfigBlock(DeviceIndex, scratch);
}

std::vector<uint8_t> ReadCallerBytes(const void *callerSource, std::size_t size) {
  std::vector<uint8_t> bytes(size);
  if (CopyFromCaller(bytes.data(), callerSource, size) != ERROR_SUCCESS) throw CallerMemoryFault();
  return bytes;
}

namespace {

// The checks ADC_GetConfig and ADC_SetConfig share, in their order.
uint32_t CheckConfigBuffer(const TCapabilities &caps, const void *pConfigBuf,
                           uint32_t *ConfigBufSize) {
  // The size check comes before the null check, so a caller passing a null buffer and a size of 0
  // still learns the needed size: with ConfigBytes 21, the size becomes 21 and
  // ERROR_INSUFFICIENT_BUFFER is returned.
  if (caps.ConfigBytes == 0) return ERROR_BAD_TOKEN_TYPE;
  if (ReadCaller(ConfigBufSize) < caps.ConfigBytes) {
    WriteCaller(ConfigBufSize, caps.ConfigBytes);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (pConfigBuf == nullptr) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

bool HasBlockInputs(const TCapabilities &caps) { return caps.bADCBulk || caps.bADCDIOStream; }

}  // namespace

}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t ADC_GetConfig(uint32_t DeviceIndex, void *pConfigBuf,
                                     uint32_t *ConfigBufSize) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (const uint32_t check = CheckConfigBuffer(*caps, pConfigBuf, ConfigBufSize)) return check;
    // Exactly ConfigBytes are asked for even when the caller's buffer is larger: a 64-byte buffer
    // for a 21-byte block asks for 21 bytes, and the size of 21 is written back only on success.
    uint32_t size = caps->ConfigBytes;
    const uint32_t result = ::GenericVendorRead(di, VRQ_ADC_GET_CONFIG, 0, 0, &size, pConfigBuf);
    if (result == ERROR_SUCCESS) WriteCaller(ConfigBufSize, caps->ConfigBytes);
    return result;
  });
}

MIRBAX_EXPORT uint32_t ADC_SetConfig(uint32_t DeviceIndex, const void *pConfigBuf,
                                     uint32_t *ConfigBufSize) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (const uint32_t check = CheckConfigBuffer(*caps, pConfigBuf, ConfigBufSize)) return check;
    const uint32_t result =
        ::GenericVendorWrite(di, VRQ_ADC_SET_CONFIG, 0, 0, caps->ConfigBytes, pConfigBuf);
    if (result == ERROR_SUCCESS) WriteCaller(ConfigBufSize, caps->ConfigBytes);
    return result;
  });
}

MIRBAX_EXPORT uint32_t ADC_RangeAll(uint32_t DeviceIndex, const uint8_t *pGainCodes,
                                    int32_t bDifferential) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    // The capability check comes first, so an unsuitable board reports ERROR_BAD_TOKEN_TYPE even
    // for a null pointer.
    if (caps->ADCChannels == 0 || !HasBlockInputs(*caps)) return ERROR_BAD_TOKEN_TYPE;
    if (pGainCodes == nullptr) return ERROR_INVALID_PARAMETER;
    // The DIO-stream board takes the caller's bytes as its whole block.
    const std::size_t codeBytes =
        caps->bADCBulk ? caps->ADCChannels : std::max(caps->ADCChannels, caps->ConfigBytes);
    // With 16 channels and a 20-byte block, a DIO-stream board copies 20 caller bytes, checks 16
    // and sends 20, while a bulk board copies 16. The checks and writes after this read only host
    // memory.
    const std::vector<uint8_t> codes = ReadCallerBytes(pGainCodes, codeBytes);
    // Codes must be 0 to 7, and all of them are checked before anything is sent, so one bad code
    // leaves the board unchanged.
    for (uint32_t i = 0; i < caps->ADCChannels; ++i)
      if (codes[i] & 0xF8) return ERROR_INVALID_DATA;
    // bDifferential plays no part here, and codes past ConfigBytes are not sent when the channels
    // outnumber the block bytes.
    if (!caps->bADCBulk)  // the DIO-stream board: the codes are the whole block
      return WriteConfigBlock(di, std::span(codes).first(caps->ConfigBytes));
    // Block bytes past the channel bytes keep the values just read.
    return ReadModifyWriteConfig(di, *caps, [&](std::span<uint8_t> block) {
      for (uint32_t i = 0; i < caps->ADCChannels; ++i)
        block[i] = MakeRangeByte(codes[i], bDifferential);
    });
  });
}

MIRBAX_EXPORT uint32_t ADC_Range1(uint32_t DeviceIndex, uint32_t ADChannel, uint8_t GainCode,
                                  int32_t bDifferential) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (!HasBlockInputs(*caps)) return ERROR_BAD_TOKEN_TYPE;
    // A board with block inputs but no channels fails here for every ADChannel, returning
    // ERROR_INVALID_ADDRESS where ADC_RangeAll returns ERROR_BAD_TOKEN_TYPE.
    if (ADChannel >= caps->ADCChannels) return ERROR_INVALID_ADDRESS;
    if (GainCode & 0xF8) return ERROR_INVALID_PARAMETER;
    return ReadModifyWriteConfig(di, *caps, [&](std::span<uint8_t> block) {
      block[ADChannel] = MakeRangeByte(GainCode, bDifferential);
    });
  });
}

MIRBAX_EXPORT uint32_t ADC_ADMode(uint32_t DeviceIndex, uint8_t TriggerMode, uint8_t CalMode) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (!caps->bADCBulk) return ERROR_BAD_TOKEN_TYPE;
    // Only CalMode is checked; TriggerMode is stored as given, in the same write.
    if (!IsKnownCalMode(CalMode)) return ERROR_INVALID_PARAMETER;
    return ReadModifyWriteConfig(di, *caps, [&](std::span<uint8_t> block) {
      block[kCalModeOffset] = CalMode;
      block[kStartModeOffset] = TriggerMode;
    });
  });
}

MIRBAX_EXPORT uint32_t ADC_SetScanLimits(uint32_t DeviceIndex, uint32_t StartChannel,
                                         uint32_t EndChannel) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (!caps->bADCBulk) return ERROR_BAD_TOKEN_TYPE;
    // The range is inclusive and bounded by ADCMUXChannels: with 16 multiplexed channels, 0..15
    // passes while 0..16 or 5..3 are refused.
    if (StartChannel > EndChannel || EndChannel >= caps->ADCMUXChannels)
      return ERROR_INVALID_PARAMETER;
    // The form is fixed from the block size before the read, and StoreScanLimits writes the
    // channel numbers in that form.
    const bool wideForm = caps->ConfigBytes >= kWideBlockBytes;
    return ReadModifyWriteConfig(di, *caps, [&](std::span<uint8_t> block) {
      StoreScanLimits(block, StartChannel, EndChannel, wideForm);
    });
  });
}

MIRBAX_EXPORT uint32_t ADC_SetOversample(uint32_t DeviceIndex, uint8_t Oversample) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (!caps->bADCBulk) return ERROR_BAD_TOKEN_TYPE;
    // Every value from 0 to 255 is stored as given.
    return ReadModifyWriteConfig(di, *caps, [&](std::span<uint8_t> block) {
      block[kOversampleOffset] = Oversample;
    });
  });
}
