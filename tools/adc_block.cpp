/*
 * Turns the raw bytes of the board's ADC configuration block into a ScanLayout, and sets a block
 * up for a paced run. LayoutOfBlock reads the scan's channels, each channel's range byte, the
 * oversample count and the start mode. SetPacedScan rewrites only the start-mode and oversample
 * bytes, which LayoutOfBlock reads back. Range builds a layout without any block, and the name
 * functions label what a scan yields.
 */
#include "adc_block.h"

#include <algorithm>
#include <span>

#include "board_inputs.h"
#include "shared/config_block.h"

namespace mirbax::tool {

ScanLayout ScanLayout::Range(uint32_t start, uint32_t end, uint32_t conversions) {
  ScanLayout layout;
  // The default layout holds channel 0, so it is cleared first. Range(2, 4, 3) gives channels 2, 3
  // and 4, three range bytes of 0, and 3 conversions each; an end below the start gives no
  // channels.
  layout.channels.clear();
  for (uint32_t channel = start; channel <= end; ++channel) layout.channels.push_back(channel);
  layout.ranges.assign(layout.channels.size(), 0);
  layout.conversionsPerChannel = conversions;
  return layout;
}

std::vector<std::string> ScanLayout::ValueNames() const {
  std::vector<std::string> names;
  for (uint32_t channel : channels) names.push_back("ch" + std::to_string(channel));
  if (dioStream) names.push_back("dio");
  return names;
}

std::vector<std::string> ScanLayout::SampleNames() const {
  if (dioStream) return {"ch0", "ch1", "dio.hi", "dio.lo"};
  std::vector<std::string> names;
  // Channel-major order: channels 3 and 4 with 2 conversions give ch3.0, ch3.1, ch4.0, ch4.1; with
  // 1 conversion the suffix is dropped.
  for (uint32_t channel : channels)
    for (uint32_t conversion = 0; conversion < conversionsPerChannel; ++conversion)
      names.push_back("ch" + std::to_string(channel) +
                      (conversionsPerChannel == 1 ? "" : "." + std::to_string(conversion)));
  return names;
}

ScanLayout LayoutOfBlock(const uint8_t *block, uint32_t size, uint32_t pid) {
  const std::span<const uint8_t> bytes(block, size);
  // For a product ID the board table does not know, this assumes 16 inputs and range shift 0, and
  // treats a block of 2 bytes or less as the DIO-stream board's.
  const AnalogInputs inputs = AnalogInputsOf(pid).value_or(AnalogInputs{16, 0, size <= 2});
  ScanLayout layout;
  // A block too short to reach the oversample byte is read the DIO-stream way as well.
  if (inputs.dioStream || size <= kOversampleOffset) {
    // The 2-byte block of the DIO-stream board: the ranges of its two inputs.
    layout.dioStream = true;
    layout.channels = {0, 1};
    layout.ranges = {size > 0 ? block[0] : uint8_t(0), size > 1 ? block[1] : uint8_t(0)};
    return layout;
  }
  // The library's rules: the limits of the block's form, and a scan whose
  // end is below its start runs to the last input and on from input 0.
  const ScanLimits limits = ScanLimitsOf(bytes, size >= kWideBlockBytes);
  layout.channels.clear();
  if (limits.end >= limits.start) {
    for (uint32_t channel = limits.start; channel <= limits.end; ++channel)
      layout.channels.push_back(channel);
  } else {
    // A wrapping scan with start 14, end 1 and 16 inputs gives 14, 15, 0, 1.
    for (uint32_t channel = limits.start; channel < inputs.muxChannels; ++channel)
      layout.channels.push_back(channel);
    for (uint32_t channel = 0; channel <= limits.end; ++channel) layout.channels.push_back(channel);
  }
  // The scan always keeps at least one channel.
  if (layout.channels.empty()) layout.channels.push_back(limits.start);
  layout.ranges.clear();
  for (uint32_t channel : layout.channels)
    layout.ranges.push_back(block[RangeByteIndex(channel, inputs.rangeShift)]);
  // An oversample byte of 0 means one conversion per channel.
  layout.conversionsPerChannel = uint32_t(block[kOversampleOffset]) + 1;
  layout.wholeScanPerTick = (block[kStartModeOffset] & kStartScan) != 0;
  return layout;
}

void SetPacedScan(uint8_t *block, uint32_t size, uint32_t conversions) {
  if (size <= kStartModeOffset || size <= kOversampleOffset) return;
  block[kStartModeOffset] =
      uint8_t((block[kStartModeOffset] & ~(kStartCounter | kStartExternal | kStartScan)) |
              kStartCounter | kStartScan);
  // Stored as conversions minus one, the inverse of LayoutOfBlock: 4 conversions write 3.
  block[kOversampleOffset] = uint8_t(conversions - 1);
}

}  // namespace mirbax::tool
