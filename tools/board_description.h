// One board described in words and units, as `mirbax info` and
// `list --verbose` show it and the server's board description gives it:
// what the product table says the model has, what the board reports (its
// capability record, its ADC configuration block, its serial number), and
// the raw bytes behind them for those who want them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adc_block.h"

namespace mirbax::tool {

// What the library's product-ID table gives a model (nothing for an ID it
// does not know).
struct ProductFacts {
  bool known = false;
  // Analog inputs.
  uint32_t adcInputs = 0;          // multiplexer inputs of a streaming ADC
  uint32_t adcBlockBytes = 0;      // size of its configuration block
  bool adcStreamed = false;        // bulk streaming
  bool adcInDigitalStream = false; // its two inputs come in the digital stream
  uint32_t immediateAdcs = 0;      // inputs read one at a time (0-5 V)
  // Analog outputs.
  uint32_t dacOutputs = 0;
  bool dacBoardRange = false;      // one range for the whole board
  bool dacChannelCalibration = false;
  bool dacWaveform = false;        // plays waveforms
  bool dacWaveformFifo = false;    // from a FIFO of 12-bit counts with point flags
  bool dacInDigitalStream = false;
  // Digital lines.
  uint32_t dioBytes = 0;
  uint32_t tristateGroups = 0;
  uint32_t dioConfigBits = 0;
  bool debounce = false;
  bool dioStream = false;
  bool spi = false;
  uint32_t watchdogBytes = 0;
  // Counters.
  uint32_t counterBlocks = 0;      // 8254 chips of three 16-bit counters
  double counterClockHz = 0;
  bool gateSelectable = false;
  bool customClocks = false;
  // Streaming.
  bool clearsFifo = false;
  uint32_t streamingBlockBytes = 0;
  uint32_t flashSectors = 0;       // 64 KiB sectors
};

ProductFacts ProductFactsOf(uint32_t pid);

// The product IDs the library knows, as "4001-4003, 8001-8006, ...".
std::string KnownProductIdsText();
bool IsKnownProductId(uint32_t pid);

struct BoardDescription {
  uint32_t entry = 0;
  uint32_t pid = 0;
  std::string name;
  uint32_t dioBytes = 0;       // as QueryDeviceInfo reports them
  uint32_t counterBlocks = 0;
  std::optional<uint64_t> serial;
  std::string serialNote;      // why there is none
  // The newer firmware generation reports a capability record.
  bool firmwareNewer = false;
  std::string firmwareNote;
  uint16_t capabilityRevision = 0;
  bool hasLatch = false;
  std::string usbSpeed;        // "high speed (480 Mbit/s)", "" when nobody tells
  std::string driver;          // "WinUSB" when it has pipes to list
  ProductFacts product;
  std::optional<ScanLayout> scan;  // the ADC configuration block now
  std::string scanNote;
  // The raw facts (--raw).
  std::string rawCapabilities;
  std::string rawAdcBlock;
  std::string pipes;
};

// 0 and the description of the board at `entry`, or QueryDeviceInfo's code.
uint32_t DescribeBoard(uint32_t entry, BoardDescription &description);

// The text `mirbax info` prints: one "key  value" line per fact, grouped;
// with `raw` the capability record, pipes and block as bytes too.
std::string DescriptionText(const BoardDescription &description, bool raw);
// The same facts as JSON (numbers in units: volts, hertz, bytes).
nlohmann::json DescriptionJson(const BoardDescription &description);

// The words of an ADC range code (0-7): "0 to 10 V", "±5 V".
std::string AdcRangeText(uint8_t rangeCode);
// The one-line summary `list` shows: "16 analog in (16-bit), 4 analog out, 16 DIO lines, 3 counters".
std::string CapabilitySummary(const BoardDescription &description);

}  // namespace mirbax::tool
