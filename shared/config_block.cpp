/*
 * Reads and writes fields of the configuration block as plain bytes. Each scan limit is split into
 * nibbles: its low nibble sits in byte 18, and in the wide form its high nibble sits in byte 20.
 */
#include "shared/config_block.h"

#include <algorithm>

namespace mirbax {

ScanLimits ScanLimitsOf(std::span<const uint8_t> block, bool wideForm) {
  const uint8_t low = block.size() > kScanLimitsOffset ? block[kScanLimitsOffset] : 0;
  // Low nibble is start, high nibble is end: 0x52 gives start 2 and end 5. A block too short gives
  // 0 and 0.
  ScanLimits limits{uint32_t(low & 0x0F), uint32_t(low >> 4)};
  if (wideForm && block.size() > kScanLimitsHighOffset) {
    const uint8_t high = block[kScanLimitsHighOffset];
    // Byte 20 adds bits 4-7 of each limit: 0x31 adds 0x10 to start and 0x30 to end.
    limits.start |= uint32_t(high & 0x0F) << 4;
    limits.end |= uint32_t(high & 0xF0);
  }
  return limits;
}

void StoreScanLimits(std::span<uint8_t> block, uint32_t start, uint32_t end, bool wideForm) {
  if (!wideForm) {
    block[kScanLimitsOffset] = uint8_t(start | (end << 4));
    return;
  }
  block[kScanLimitsOffset] = uint8_t((start & 0x0F) | (end << 4));
  block[kScanLimitsHighOffset] = uint8_t((start >> 4) | (end & 0xF0));
}

uint8_t MakeRangeByte(uint8_t gainCode, int32_t bDifferential) {
  // The differential flag adds 8: gain code 2, differential, gives 0x0A.
  return uint8_t(uint32_t(gainCode) | uint32_t(bDifferential) * 8u);
}

uint32_t RangeByteIndex(uint32_t channel, uint8_t rangeShift) {
  // Channel 40 with shift 1 gives 20, which is clamped to range byte 15.
  return std::min(channel >> rangeShift, kRangeBytes - 1);
}

bool IsKnownCalMode(uint8_t calMode) {
  return calMode == 0 || calMode == 1 || calMode == 3 || calMode == 5 || calMode == 7;
}

}  // namespace mirbax
