// The board's ADC configuration block as the tool reads it: which inputs a
// scan covers, in which order, how many conversions each gets, the range of
// each, and how many clock ticks a scan takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirbax::tool {

struct ScanLayout {
  std::vector<uint32_t> channels{0};  // in scan order
  uint32_t conversionsPerChannel = 1;  // oversample + 1
  std::vector<uint8_t> ranges{0};     // the range byte of each channel
  // One tick of the board's clock starts a whole scan (start-mode bit 2);
  // otherwise each tick converts one channel.
  bool wholeScanPerTick = false;
  // The DIO-stream board: each scan is a record of its two inputs and a
  // 32-bit digital value (high word first).
  bool dioStream = false;

  // Channels start..end (no wrap), each converted `conversions` times, range byte 0.
  static ScanLayout Range(uint32_t start, uint32_t end, uint32_t conversions = 1);

  uint32_t Channels() const { return uint32_t(channels.size()); }
  uint32_t SamplesPerScan() const {
    return dioStream ? 4 : Channels() * conversionsPerChannel;
  }
  uint32_t TicksPerScan() const { return wholeScanPerTick || dioStream ? 1 : Channels(); }
  // The values one scan gives: a value per channel, and the DIO-stream
  // board's digital value.
  uint32_t ValuesPerScan() const { return Channels() + (dioStream ? 1 : 0); }
  // The names of those values ("ch3", "dio"), and of the raw samples of a
  // scan ("ch3.0", "ch3.1" when oversampled; "dio.hi", "dio.lo").
  std::vector<std::string> ValueNames() const;
  std::vector<std::string> SampleNames() const;
};

// The layout the board's block describes, with the board's product ID for
// its inputs (board_inputs.h); the library's code when the block cannot be
// read.
uint32_t ReadScanLayout(uint32_t entry, uint32_t pid, ScanLayout &layout);

// Sets a block up for a paced run: one tick of the board's clock starts a
// whole scan (start by counter and whole scan, no external start), each
// channel converted `conversions` times.  The rest of the block is kept.
void SetPacedScan(uint8_t *block, uint32_t size, uint32_t conversions);

// The layout a block describes (the pure part of ReadScanLayout).
ScanLayout LayoutOfBlock(const uint8_t *block, uint32_t size, uint32_t pid);

}  // namespace mirbax::tool
