/*
 * Gathers and presents everything known about one board. DescribeBoard clears the description,
 * takes the product ID, name and port and counter counts from the library, then adds the serial
 * number, capability record, ADC block and pipes; each of these readers stores a note instead of
 * failing the whole call. DescriptionText turns the description into aligned key-value lines built
 * by the per-feature line builders, each of which adds nothing when its feature is absent.
 * DescriptionJson gives the same facts as nested JSON. ProductFactsOf maps the library's product
 * table into ProductFacts.
 */
#include "board_description.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "board_inputs.h"
#include "hex_bytes.h"
#include "library_api.h"
#include "result_text.h"
#include "shared/product_facts.h"

namespace mirbax::tool {

namespace {

// ReadSerial shows this code as "not programmed", and ReadCapabilityRecord shows it as the older
// generation.
constexpr uint32_t kNotSupported = 50;  // no serial number, or an older firmware

// Text longer than 255 characters is cut short by snprintf.
std::string Format(const char *format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The product name is Latin-1; the terminal wants UTF-8.
std::string Latin1ToUtf8(const std::string &latin1) {
  // Each byte of 0x80 or above becomes two bytes: 0xE9 becomes 0xC3 0xA9, while ASCII bytes are
  // copied as they are.
  std::string utf8;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      utf8.push_back(char(c));
    } else {
      utf8.push_back(char(0xC0 | (c >> 6)));
      utf8.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

// The library's code, followed by ResultText's words for it in parentheses.
std::string Unavailable(uint32_t code) { return Format("%u (%s)", code, ResultText(code).c_str()); }

// Picks the largest unit in which the value is at least 1, and %g drops trailing zeros: 4e6 gives
// "4 MHz" and 1500 gives "1.5 kHz".
std::string Hertz(double hz) {
  if (hz >= 1e6) return Format("%g MHz", hz / 1e6);
  if (hz >= 1e3) return Format("%g kHz", hz / 1e3);
  return Format("%g Hz", hz);
}

// Only a count of exactly 1 takes the singular; 0 reads "0 ports".
std::string Plural(uint32_t count, const char *one, const char *many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void ReadSerial(uint32_t entry, BoardDescription &d) {
  uint64_t serial = 0;
  const uint32_t result = GetDeviceSerialNumber(entry, &serial);
  if (result == 0) {
    d.serial = serial;
  } else {
    // The serial stays empty on any failure, and serialNote says why.
    d.serialNote = result == kNotSupported ? "not programmed" : Unavailable(result);
  }
}

void ReadCapabilityRecord(uint32_t entry, BoardDescription &d) {
  TPNPData record{};
  // The buffer starts one byte into the record, so the bytes the library returns land from Rev on;
  // the size therefore counts bytes past that first byte.
  uint32_t size = sizeof record - 1;  // the library hands it out from Rev on
  const uint32_t result =
      MIRBAX_QuerySimplePNPData(entry, reinterpret_cast<uint8_t *>(&record) + 1, &size);
  if (result == kNotSupported) {
    d.firmwareNote = "older generation (no capability record)";
    d.rawCapabilities = "none";
    return;
  }
  if (result != 0) {
    d.firmwareNote = "not known: " + Unavailable(result);
    d.rawCapabilities = Unavailable(result);
    return;
  }
  d.firmwareNewer = true;
  // The clamp keeps the hex dump and the field checks inside the record even if the library
  // reports more bytes.
  size = std::min<uint32_t>(size, sizeof record - 1);
  d.rawCapabilities = size ? HexBytes(reinterpret_cast<uint8_t *>(&record) + 1, size) : "none";
  // The revision is taken only when at least two bytes arrived; otherwise it stays 0.
  if (size >= 2) d.capabilityRevision = record.Rev;
  // HasLatch counts only if the returned bytes reach its offset, which shifts down by one because
  // the bytes start one byte into the record.
  d.hasLatch = size > offsetof(TPNPData, HasLatch) - 1 && record.HasLatch;
  d.firmwareNote = size ? Format("newer generation (capability record, revision %u)",
                                 unsigned(d.capabilityRevision))
                        : "newer generation (empty capability record)";
}

void ReadAdcBlock(uint32_t entry, BoardDescription &d) {
  // Boards without a streamed ADC keep no scan; DescribeBoard then fills rawAdcBlock with its own
  // text.
  if (!d.product.adcStreamed && !d.product.adcInDigitalStream) return;
  uint8_t block[32] = {};
  uint32_t size = sizeof block;
  const uint32_t result = ADC_GetConfig(entry, block, &size);
  if (result != 0) {
    d.scanNote = Unavailable(result);
    d.rawAdcBlock = d.scanNote;
    return;
  }
  size = std::min<uint32_t>(size, sizeof block);
  // A scan exists only when the block was read; otherwise scanNote holds the library's code.
  d.scan = LayoutOfBlock(block, size, d.pid);
  d.rawAdcBlock = HexBytes(block, size);
}

void ReadPipes(uint32_t entry, BoardDescription &d) {
  uint32_t pipes[16] = {};
  uint32_t count = 16;
  // count goes in as the array's capacity and comes back as the number of pipes.
  const uint32_t result = GetPipes(entry, &count, pipes);
  if (result != 0) {
    d.pipes = "- (" + ResultText(result) + ")";
    return;
  }
  // The driver is named only when pipes could be read; otherwise the field stays empty and no
  // driver line is shown.
  d.driver = "WinUSB";
  static const char *const kTypes[] = {"control", "isochronous", "bulk", "interrupt"};
  for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i)
    d.pipes += Format("%s%02x %s", i ? ", " : "", pipes[i] & 0xFF, kTypes[(pipes[i] >> 8) & 3]);
  if (d.pipes.empty()) d.pipes = "none";
}

// "0-15" or "12-15, 0-3" (a scan that wraps).
std::string ChannelList(const std::vector<uint32_t> &channels) {
  std::string text;
  // Collapses runs of consecutive numbers: 12,13,14,15,0,1,2,3 gives "12-15, 0-3", a single 5
  // gives "5", and an empty list gives "".
  for (size_t i = 0; i < channels.size();) {
    size_t j = i;
    while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1) ++j;
    text += (text.empty() ? "" : ", ") + std::to_string(channels[i]) +
            (j > i ? "-" + std::to_string(channels[j]) : "");
    i = j + 1;
  }
  return text;
}

std::string RangeByteText(uint8_t rangeByte) {
  // The low three bits are the range code and bit 3 marks a differential input: 0x0B reads "±5 V
  // differential".
  return AdcRangeText(rangeByte & 7) + ((rangeByte & 0x08) ? " differential" : "");
}

std::string ScanText(const ScanLayout &scan) {
  std::string ranges;
  // When every channel has the same range byte, it is printed once instead of per channel.
  const bool same = std::all_of(scan.ranges.begin(), scan.ranges.end(),
                                [&](uint8_t r) { return r == scan.ranges[0]; });
  if (same) {
    ranges = RangeByteText(scan.ranges[0]);
  } else {
    for (size_t c = 0; c < scan.channels.size(); ++c)
      ranges += (c ? ", " : "") + ("ch" + std::to_string(scan.channels[c])) + " " +
                RangeByteText(scan.ranges[c]);
  }
  // Channels 0-3 at range byte 0 with one conversion read "inputs 0-3, 0 to 10 V, 1 conversion
  // each".
  return (scan.channels.size() == 1 ? "input " : "inputs ") + ChannelList(scan.channels) + ", " + ranges + ", " +
         Plural(scan.conversionsPerChannel, "conversion", "conversions") + " each";
}

using Lines = std::vector<std::pair<std::string, std::string>>;

void AnalogInputLines(const BoardDescription &d, Lines &lines) {
  const ProductFacts &p = d.product;
  if (p.adcStreamed || p.adcInDigitalStream) {
    const char *how = p.adcInDigitalStream ? "in the digital stream" : "streamed over bulk USB";
    lines.emplace_back("analog inputs", Format("%u, 16-bit counts, %s", p.adcInputs, how));
    const auto inputs = AnalogInputsOf(d.pid);
    // The range bytes cover groups of 1 << rangeShift inputs, so a shift of 1 reads "per group of
    // 2 inputs"; an unknown ID or the DIO-stream board reads per input.
    const uint32_t group = inputs && !inputs->dioStream ? 1u << inputs->rangeShift : 1;
    lines.emplace_back("  ranges", "0 to 10 V, ±10 V, 0 to 5 V, ±5 V, 0 to 2 V, ±2 V, 0 to 1 V, ±1 V");
    lines.emplace_back("  range set", group == 1 ? "per input, single-ended or differential"
                                                 : Format("per group of %u inputs, single-ended or "
                                                          "differential", group));
    lines.emplace_back("  resolution", "1/65536 of the span: 153 µV on 0 to 10 V, 15.3 µV on 0 to 1 V");
    lines.emplace_back("  scan now", d.scan ? ScanText(*d.scan) : d.scanNote);
  }
  if (p.immediateAdcs)
    lines.emplace_back(p.adcStreamed ? "  read at once" : "analog inputs",
                       Format("%u read one at a time, 0 to 5 V", p.immediateAdcs));
}

void AnalogOutputLines(const ProductFacts &p, Lines &lines) {
  if (!p.dacOutputs) return;
  lines.emplace_back("analog outputs", Format("%u, 16-bit counts (0-65535)", p.dacOutputs));
  lines.emplace_back("  range", p.dacBoardRange ? "one for the whole board (mirbax dac range CODE)"
                                                : "fixed");
  if (p.dacChannelCalibration) lines.emplace_back("  calibration", "per output, in the board");
  // The FIFO takes 12-bit counts with point flags: a waveform's counts are
  // narrower than what an output is set to at once.
  if (p.dacWaveform)
    lines.emplace_back("  waveforms", p.dacWaveformFifo
                                          ? "12-bit counts (0-4095), played from the board's FIFO "
                                            "(mirbax dac play)"
                                          : "played from the board's FIFO (mirbax dac play)");
  // This can add a second "waveforms" line after the FIFO one.
  if (p.dacInDigitalStream) lines.emplace_back("  waveforms", "fed by the digital output stream");
}

void DigitalLines(const BoardDescription &d, Lines &lines) {
  const ProductFacts &p = d.product;
  // With no digital ports the whole section is skipped, the watchdog line included.
  if (!d.dioBytes) return;
  // Three ports read "24 (3 ports of 8)".
  lines.emplace_back("digital lines", Format("%u (%s of 8)", d.dioBytes * 8,
                                             Plural(d.dioBytes, "port", "ports").c_str()));
  lines.emplace_back("  direction", p.dioConfigBits
                                        ? Format("%u control bits", p.dioConfigBits)
                                        : std::string("per port (mirbax dio config)"));
  if (p.tristateGroups)
    lines.emplace_back("  tristate", Format("outputs can float, %s",
                                            Plural(p.tristateGroups, "group", "groups").c_str()));
  std::string extras;
  auto add = [&](const char *what) { extras += (extras.empty() ? "" : ", ") + std::string(what); };
  if (p.debounce) add("debounce");
  if (d.hasLatch) add("latches");
  if (p.dioStream) add("clocked stream");
  if (p.spi) add("SPI");
  if (!extras.empty()) lines.emplace_back("  extras", extras);
  if (p.watchdogBytes) lines.emplace_back("watchdog", Format("%u bytes of settings", p.watchdogBytes));
}

void CounterLines(const BoardDescription &d, Lines &lines) {
  const ProductFacts &p = d.product;
  if (!d.counterBlocks) return;
  // Each 8254 holds three counters, so 2 blocks read "6 (2 8254s of three 16-bit counters)".
  std::string text = Format("%u (%s of three 16-bit counters)", d.counterBlocks * 3,
                            Plural(d.counterBlocks, "8254", "8254s").c_str());
  lines.emplace_back("counters", text);
  // A clock rate of 0 or less from the product table shows no clock line.
  if (p.counterClockHz > 0) lines.emplace_back("  clock", Hertz(p.counterClockHz));
  if (p.gateSelectable) lines.emplace_back("  gate", "selectable (mirbax counter gate)");
}

void StreamingLines(const ProductFacts &p, Lines &lines) {
  std::string text;
  auto add = [&](const std::string &what) { text += (text.empty() ? "" : "; ") + what; };
  if (p.clearsFifo) add("FIFO on the board, cleared before each run");
  if (p.streamingBlockBytes) add(Format("blocks of %u bytes", p.streamingBlockBytes));
  if (!text.empty()) lines.emplace_back("streaming", text);
  // Four sectors read "4 sectors of 64 KiB (256 KiB)".
  if (p.flashSectors)
    lines.emplace_back("flash", Format("%u sectors of 64 KiB (%u KiB)", p.flashSectors,
                                       p.flashSectors * 64));
}

std::string SerialText(const BoardDescription &d) {
  // Sixteen uppercase hex digits, zero-padded.
  return d.serial ? Format("%016" PRIX64, *d.serial) : d.serialNote;
}

}  // namespace

ProductFacts ProductFactsOf(uint32_t pid) {
  const mirbax::TProductFacts d = mirbax::ProductFactsOf(pid);
  ProductFacts p;
  // An ID is known when the product table marks it as having a name; every other field is copied
  // or derived from the table entry.
  p.known = d.bGetName;
  p.adcInputs = d.ADCMUXChannels;
  p.adcBlockBytes = d.ConfigBytes;
  p.adcStreamed = d.bADCBulk;
  p.adcInDigitalStream = d.bADCDIOStream;
  p.immediateAdcs = d.ImmADCs;
  p.dacOutputs = d.ImmDACs;
  p.dacBoardRange = d.bDACBoardRange;
  p.dacChannelCalibration = d.bDACChannelCal;
  p.dacWaveform = d.bDACStream || d.bDACSlowWaveStream;
  p.dacWaveformFifo = d.bDACStream;
  p.dacInDigitalStream = d.bDACDIOStream;
  p.dioBytes = d.DIOBytes;
  p.tristateGroups = d.Tristates;
  p.dioConfigBits = d.DIOConfigBits;
  p.debounce = d.bDIODebounce;
  p.dioStream = d.bDIOStream;
  p.spi = d.bDIOSPI;
  p.watchdogBytes = d.WDGBytes;
  p.counterBlocks = d.Counters;
  p.counterClockHz = d.RootClock;
  p.gateSelectable = d.bGateSelectable;
  p.customClocks = d.bSetCustomClocks;
  p.clearsFifo = d.bClearFIFO;
  // A streaming block size is kept only for boards with a DIO stream.
  p.streamingBlockBytes = d.bDIOStream ? d.StreamingBlockSize : 0;
  // A negative sector count becomes 0.
  p.flashSectors = uint32_t(std::max(d.FlashSectors, 0));
  return p;
}

bool IsKnownProductId(uint32_t pid) { return mirbax::IsKnownProductId(pid); }

std::string KnownProductIdsText() {
  auto ranges = mirbax::KnownProductIdRanges();
  // The pairs sort by their first ID, so merging needs only one pass.
  std::sort(ranges.begin(), ranges.end());
  // Ranges that touch read as one.
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto &range : ranges) {
    // The +1 joins ranges that merely touch: 8001-8003 and 8004-8006 become 8001-8006, and
    // overlapping ranges merge as well.
    if (!merged.empty() && range.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, range.second);
    else
      merged.push_back(range);
  }
  std::string text;
  for (const auto &[first, last] : merged)
    text += (text.empty() ? "" : ", ") +
            (first == last ? Format("%04X", first) : Format("%04X-%04X", first, last));
  return text;
}

std::string AdcRangeText(uint8_t rangeCode) {
  static const char *const kRanges[] = {"0 to 10 V", "±10 V", "0 to 5 V", "±5 V",
                                        "0 to 2 V",  "±2 V",  "0 to 1 V", "±1 V"};
  // Only the low three bits index the table, so any byte maps to one of the eight texts.
  return kRanges[rangeCode & 7];
}

uint32_t DescribeBoard(uint32_t entry, BoardDescription &d) {
  char name[128] = {};
  // One byte is held back so the name keeps a terminating zero.
  uint32_t nameSize = sizeof name - 1;
  // Resetting first means no field from an earlier board survives a reuse of the description.
  d = BoardDescription{};
  d.entry = entry;
  if (const uint32_t result =
          QueryDeviceInfo(entry, &d.pid, &nameSize, name, &d.dioBytes, &d.counterBlocks))
    return result;
  // The reported length is clamped to the buffer before the name is copied.
  d.name = Latin1ToUtf8(std::string(name, std::min<uint32_t>(nameSize, sizeof name - 1)));
  // The product facts must come before ReadAdcBlock, which checks them to decide whether to read
  // the block at all.
  d.product = ProductFactsOf(d.pid);
  ReadSerial(entry, d);
  ReadCapabilityRecord(entry, d);
  ReadAdcBlock(entry, d);
  ReadPipes(entry, d);
  // An empty rawAdcBlock here means ReadAdcBlock skipped a board without a streamed ADC.
  if (d.rawAdcBlock.empty()) d.rawAdcBlock = "- (no analog inputs)";
  return 0;
}

std::string CapabilitySummary(const BoardDescription &d) {
  const ProductFacts &p = d.product;
  std::string words;
  auto add = [&](const std::string &word) { words += (words.empty() ? "" : ", ") + word; };
  if (p.adcInputs) add(std::to_string(p.adcInputs) + " analog in");
  if (p.immediateAdcs) add(std::to_string(p.immediateAdcs) + " analog in (one at a time)");
  if (p.dacOutputs) add(std::to_string(p.dacOutputs) + " analog out");
  if (d.dioBytes) add(std::to_string(d.dioBytes * 8) + " DIO lines");
  if (d.counterBlocks) add(std::to_string(d.counterBlocks * 3) + " counters");
  if (p.watchdogBytes) add("watchdog");
  // A board with none of these features shows "-".
  return words.empty() ? "-" : words;
}

std::string DescriptionText(const BoardDescription &d, bool raw) {
  Lines lines;
  lines.emplace_back("entry", std::to_string(d.entry));
  lines.emplace_back("product", Format("%04X %s", d.pid, d.name.c_str()) +
                                    (d.product.known ? "" : " (a product ID the library does not know)"));
  lines.emplace_back("serial", SerialText(d));
  lines.emplace_back("firmware", d.firmwareNote);
  if (!d.usbSpeed.empty()) lines.emplace_back("USB speed", d.usbSpeed);
  if (!d.driver.empty()) lines.emplace_back("driver", d.driver);
  AnalogInputLines(d, lines);
  AnalogOutputLines(d.product, lines);
  DigitalLines(d, lines);
  CounterLines(d, lines);
  StreamingLines(d.product, lines);
  if (raw) {
    lines.emplace_back("capabilities", d.rawCapabilities);
    lines.emplace_back("pipes", d.pipes);
    lines.emplace_back("ADC config", d.rawAdcBlock);
  }
  std::string text;
  // Keys are left-aligned in 16 columns, and a longer key pushes its value right.
  for (const auto &[key, value] : lines) text += Format("%-16s ", key.c_str()) + value + "\n";
  return text;
}

nlohmann::json DescriptionJson(const BoardDescription &d) {
  const ProductFacts &p = d.product;
  nlohmann::json board = {
      {"entry", d.entry},
      {"pid", Format("%04X", d.pid)},
      {"name", d.name},
      {"known_product", p.known},
      {"serial", d.serial ? nlohmann::json(SerialText(d)) : nlohmann::json(nullptr)},
      {"firmware", {{"newer_generation", d.firmwareNewer}, {"text", d.firmwareNote}}},
      {"digital", {{"lines", d.dioBytes * 8}, {"ports", d.dioBytes}, {"debounce", p.debounce},
                   {"latches", d.hasLatch}, {"stream", p.dioStream}}},
      {"counters", {{"count", d.counterBlocks * 3}, {"clock_hz", p.counterClockHz},
                    {"gate_selectable", p.gateSelectable}}},
      {"analog_outputs", {{"count", p.dacOutputs}, {"bits", p.dacOutputs ? 16 : 0},
                          {"board_range", p.dacBoardRange}, {"waveform", p.dacWaveform}}},
      {"fifo", p.clearsFifo},
      {"flash_sectors", p.flashSectors},
      {"raw", {{"capabilities", d.rawCapabilities}, {"adc_config", d.rawAdcBlock},
               {"pipes", d.pipes}}},
  };
  if (!d.usbSpeed.empty()) board["usb_speed"] = d.usbSpeed;
  nlohmann::json analog = {{"count", p.adcInputs},
                           {"bits", p.adcInputs ? 16 : 0},
                           {"streamed", p.adcStreamed || p.adcInDigitalStream},
                           {"immediate", p.immediateAdcs}};
  if (d.scan) {
    nlohmann::json ranges = nlohmann::json::array();
    // Each channel pairs with the range byte at the same index; LayoutOfBlock fills both lists in
    // step.
    for (size_t c = 0; c < d.scan->channels.size(); ++c)
      ranges.push_back({{"channel", d.scan->channels[c]},
                        {"code", d.scan->ranges[c] & 7},
                        {"differential", (d.scan->ranges[c] & 8) != 0},
                        {"text", AdcRangeText(d.scan->ranges[c] & 7)}});
    analog["scan"] = {{"ranges", ranges},
                      {"conversions_per_channel", d.scan->conversionsPerChannel}};
  }
  board["analog_inputs"] = analog;
  return board;
}

}  // namespace mirbax::tool
