// The product-facts table: what each known board model is, by product ID.
//
// The one copy of these facts.  The library makes a board's capability
// snapshot from it when it opens the board (library/core/capabilities.h),
// the libusb backend recognizes the maker's boards by its product IDs
// (platform/libusb/board_classes.cpp) and the tool describes boards with it.
// It lives in shared/, the code below every layer, so that all three
// can include it; it includes nothing of theirs.
//
// The field names are those of the library's capability fields.  A product
// ID in no row gives facts that are all "none" (bGetName false).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace mirbax {

struct TProductFacts {
  bool bGetName = false;  // a known model (its name can be read)
  // Digital lines and counters.
  uint32_t DIOBytes = 0;
  uint32_t DIOConfigBits = 0;  // 0: the row names none (the open takes DIOBytes)
  uint32_t Tristates = 0;
  bool bDIODebounce = false;
  bool bDIOSPI = false;
  bool bSetCustomClocks = false;
  uint32_t WDGBytes = 0;
  uint32_t Counters = 0;  // blocks of three counters
  double RootClock = 0.0;
  bool bGateSelectable = false;
  // Streams and memory.
  bool bDIOStream = false;
  bool bClearFIFO = false;
  uint32_t StreamingBlockSize = 0x7C00;  // bytes per block of the bulk streams, by default
  int32_t FlashSectors = 0;
  // Analog outputs.
  uint32_t ImmDACs = 0;
  int32_t DACsUsed = 0;  // 0: the row names none
  bool bDACBoardRange = false;
  bool bDACChannelCal = false;
  bool bDACStream = false;
  bool bDACDIOStream = false;
  bool bDACSlowWaveStream = false;
  // Analog inputs.
  uint32_t ImmADCs = 0;
  double ImmADCPostScale = 1.0;
  bool bADCBulk = false;
  bool bADCDIOStream = false;
  uint32_t ADCChannels = 0;
  uint32_t ADCMUXChannels = 0;
  uint32_t ConfigBytes = 0;
  uint8_t RangeShift = 0;  // input c takes range byte c >> RangeShift
};

// The facts of product ID `pid` (all "none" for an ID of no row).
TProductFacts ProductFactsOf(uint32_t pid);

// True for the product IDs of the table's rows.
bool IsKnownProductId(uint32_t pid);

// The product IDs the table knows, as inclusive ranges in the table's order.
std::vector<std::pair<uint32_t, uint32_t>> KnownProductIdRanges();

}  // namespace mirbax
