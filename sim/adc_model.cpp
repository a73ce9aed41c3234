/*
 * Implements the analog inputs of a simulated board. RegisterAdcRequests, run while the board is
 * built, sizes the board's AdcState from the product table and registers the control requests,
 * options and regions that read and change it. The arm, start and stop handlers (0xBC, 0xC5 and
 * the 0xBF write) move adc.run between its states and wake pipe 0x86, whose source, installed
 * last, produces samples through AdcConvert. AdcConvert maps a channel's raw counts, from a
 * constant or a generated signal, through the bipolar or unipolar calibration table the block
 * selects. The tables start as identity maps and are overwritten by chunks stored from pipe 0x02.
 */
#include "sim/adc_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shared/result_codes.h"
#include "sim/board.h"
#include "sim/product_info.h"

namespace mirbax::sim {

namespace {

constexpr uint8_t kRequestProbeCal = 0xBA;
constexpr uint8_t kRequestBulkSram = 0xBB;
constexpr uint8_t kRequestBcControl = 0xBC;
constexpr uint8_t kRequestSetConfig = 0xBE;
constexpr uint8_t kRequestImmediate = 0xBF;
constexpr uint8_t kRequestClockedStart = 0xC5;
constexpr uint8_t kRequestGetConfig = 0xD2;
constexpr uint8_t kRequestDebug = 0xD4;

constexpr uint32_t kTableEntries = 65536;
// 131072 bytes per table: the bipolar table fills calTables[0, 131072), the unipolar one starts at
// 131072.
constexpr uint32_t kTableBytes = 2 * kTableEntries;
constexpr uint16_t kHiRefAddress = 0x1DF2;
constexpr uint16_t kDefaultHiRef = 65103;  // 65102.80704 rounded

constexpr uint8_t kArmRecord[4] = {0x05, 0x00, 0x00, 0x00};
constexpr uint8_t kStartRecord[4] = {0x07, 0x00, 0x00, 0x01};
constexpr uint8_t kStopRecord[4] = {0x02, 0x00, 0x02, 0x00};

bool Sent(const ControlRequest &request, const uint8_t (&record)[4]) {
  // Only a payload of exactly four bytes equal to the record matches.
  return request.sent.size() == 4 && std::memcmp(request.sent.data(), record, 4) == 0;
}

uint16_t TableEntry(const AdcState &adc, bool bipolar, uint32_t raw) {
  // Entries are little-endian. Example: unipolar raw 0x1234 reads bytes 131072 + 9320 and 9321.
  const std::size_t at = (bipolar ? 0 : kTableBytes) + 2 * std::size_t(raw);
  return uint16_t(adc.calTables[at] | adc.calTables[at + 1] << 8);
}

uint16_t HighReference(Board &board) {
  // A nonzero "adc_ref_high" overrides the EEPROM word; 0 means not forced.
  if (const uint64_t forced = board.options.Value("adc_ref_high")) return uint16_t(forced);
  const auto &eeprom = board.core.eeprom;
  const uint16_t stored = uint16_t(eeprom[kHiRefAddress] | eeprom[kHiRefAddress + 1] << 8);
  // Both an erased word (0xFFFF) and 0 fall back to the default.
  return stored == 0xFFFF || stored == 0 ? kDefaultHiRef : stored;
}

// Whether an armed block needs a start, and which.
bool NeedsSoftwareStart(uint8_t startMode) { return (startMode & 0x07) == 0x04; }
// Example: start mode 0x05 has low three bits 5, so no software start, but low two bits 1, so it
// needs a hardware start.
bool NeedsHardwareStart(uint8_t startMode) { return (startMode & 0x03) != 0; }

void StartWaitingBlock(Board &board) {
  // Only a waiting block moves on; in any other state a start does nothing. pacedSince is reset so
  // pacing counts from the start, not from the arm.
  if (board.adc.run != AdcRun::BlockWaiting) return;
  board.adc.run = AdcRun::Block;
  board.adc.pacedSince = std::chrono::steady_clock::now();
  board.InPipe(0x86)->Wake();
}

void ArmBlock(Board &board, uint64_t samples) {
  AdcBeginRun(board, AdcRun::Block, samples);
  // A zero-sample arm still resets the run (clearing a pending stall) but leaves the board idle.
  if (samples == 0) {
    board.adc.run = AdcRun::Idle;
    return;
  }
  const uint8_t startMode = board.adc.config[17];
  // A block starts at once unless it needs a software start or its hardware start is withheld by
  // "adc_trigger" 0; a started block joins the counter's timeline.
  const bool waits = NeedsSoftwareStart(startMode) ||
                     (NeedsHardwareStart(startMode) && board.options.Value("adc_trigger") == 0);
  if (waits)
    board.adc.run = AdcRun::BlockWaiting;
  else
    AdcFollowCounter(board);
  board.InPipe(0x86)->Wake();
}

void StopContinuous(Board &board) {
  AdcState &adc = board.adc;
  // The option is in bytes, halved to samples (an odd byte is dropped); when it is 0, a continuous
  // run uses what the paced FIFO holds.
  uint64_t heldSamples = board.options.Value("adc_held_bytes") / 2;
  if (heldSamples == 0 && adc.run == AdcRun::Continuous) heldSamples = AdcFifoSamples(board);
  // The held samples go out unpaced as a block, so the bytes-left read reports them; any other run
  // simply goes idle.
  if (adc.run == AdcRun::Continuous && heldSamples > 0) {
    adc.run = AdcRun::Block;  // the stream goes on for the held samples
    adc.blockSamplesLeft = heldSamples;
    adc.draining = true;
  } else {
    adc.run = AdcRun::Idle;
  }
}

Reply BcControl(Board &board, const ControlRequest &request) {
  AdcState &adc = board.adc;
  const ControlSetup &setup = request.setup;
  if (setup.IsRead()) {
    // Bytes left are nonzero only during a block and sent little-endian. Example: 70000 samples
    // give 140000 = 0x000222E0, sent E0 22 02 00.
    const uint32_t left = adc.run == AdcRun::Block ? uint32_t(adc.blockSamplesLeft * 2) : 0;
    const uint8_t answer[4] = {uint8_t(left), uint8_t(left >> 8), uint8_t(left >> 16),
                               uint8_t(left >> 24)};
    const std::size_t n = std::min<std::size_t>(request.reply.size(), 4);
    std::memcpy(request.reply.data(), answer, n);
    return uint32_t(n);
  }
  if (adc.bulk && Sent(request, kArmRecord)) {
    // The sample count is value in the high and index in the low 16 bits. Example: value 1, index
    // 0x86A0 arms 100000 samples.
    ArmBlock(board, uint64_t(setup.value) << 16 | setup.index);
  } else if (adc.bulk && Sent(request, kStartRecord)) {
    AdcBeginRun(board, AdcRun::Continuous, 0);
  } else if (adc.bulk && Sent(request, kStopRecord)) {
    StopContinuous(board);
  } else if (request.sent.empty() && setup.value == 3 && adc.dioStream) {
    AdcBeginRun(board, AdcRun::DioStream, 0);
  } else if (request.sent.empty() && (setup.value == 0 || setup.value == 0x10)) {
    adc.run = AdcRun::Idle;
  } else {
    return kStall;
  }
  // The source of pipe 0x86 is woken so it sees the new run state.
  board.InPipe(0x86)->Wake();
  return 0u;
}

Reply Immediate(Board &board, const ControlRequest &request) {
  AdcState &adc = board.adc;
  if (!request.setup.IsRead()) {
    if (!adc.bulk) return kStall;
    StartWaitingBlock(board);  // the software start of a conversion or scan
    return 0u;
  }
  // Only boards with plain immediate inputs answer the read; bulk and DIO-stream boards stall it.
  if (adc.bulk || adc.dioStream || adc.inputs.empty()) return kStall;
  // All channels of one read are converted at the same board time.
  adc.sampleSeconds = AdcBoardSeconds(board);
  const std::size_t n = std::min(request.reply.size(), adc.inputs.size() * 2);
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const uint16_t counts = AdcConvert(board, uint32_t(i / 2));
    request.reply[i] = uint8_t(counts);
    request.reply[i + 1] = uint8_t(counts >> 8);
  }
  // An odd reply length ends with the low byte of the next channel. Example: 5 bytes over 4 inputs
  // give channels 0 and 1 whole and channel 2's low byte.
  if (n % 2) request.reply[n - 1] = uint8_t(AdcConvert(board, uint32_t(n / 2)));
  return uint32_t(n);
}

// Stores the chunk last received on pipe 0x02 into the table the block's
// calibration mode selects: bit 2 (5: bipolar coding) the bipolar table,
// else the unipolar one.
Reply BulkSram(Board &board, const ControlRequest &request) {
  AdcState &adc = board.adc;
  if (request.setup.IsRead()) return kStall;
  const bool bipolar = (adc.config[16] & 0x04) != 0;
  const uint32_t first = request.setup.value;
  // The store is limited by the entries asked for, the entries in the chunk and the room left in
  // the table. Example: value 65000, index 1000, a 4096-byte chunk: min(1000, 2048, 536) = 536
  // entries.
  const uint32_t count = std::min<uint32_t>(
      {uint32_t(request.setup.index), uint32_t(adc.tableChunk.size() / 2), kTableEntries - first});
  // A store before any chunk (or of none) stores nothing.
  if (count == 0) return 0u;
  std::memcpy(&adc.calTables[(bipolar ? 0 : kTableBytes) + 2 * first], adc.tableChunk.data(),
              2 * count);
  return 0u;
}

void LoadCounterClock(Board &board, uint16_t divisorA, uint16_t divisorB) {
  std::vector<SimCounter> &counters = board.counters.counters;
  // With fewer than three counters nothing is loaded, though the clocked start still begins its
  // run.
  if (counters.size() < 3) return;
  const auto now = std::chrono::steady_clock::now();
  counters[1] = SimCounter{divisorA, 0, 2, divisorA, true, now};
  counters[2] = SimCounter{divisorB, 0, 3, divisorB, true, now};
}

void RegisterBulkRequests(Board &board) {
  board.RegisterRequest(kRequestProbeCal, [](Board &b, const ControlRequest &request) -> Reply {
    if (!request.setup.IsRead() || request.reply.empty()) return kStall;
    request.reply[0] = b.options.Value("cal_supported") ? 0xBB : 0x00;
    return 1u;
  });
  board.RegisterRequest(kRequestBulkSram, BulkSram);
  board.RegisterRequest(kRequestClockedStart, [](Board &b, const ControlRequest &request) -> Reply {
    if (request.setup.IsRead()) return kStall;
    // The firmware loads the two divisors into counters 1 and 2 of block 0,
    // whose output then starts the conversions.
    LoadCounterClock(b, request.setup.value, request.setup.index);
    // AdcBeginRun clears counterClocked, so the flag must be set after it.
    AdcBeginRun(b, AdcRun::Continuous, 0);
    b.adc.counterClocked = true;
    b.InPipe(0x86)->Wake();
    return 0u;
  });
  board.RegisterRequest(kRequestDebug, [](Board &b, const ControlRequest &request) -> Reply {
    if (request.setup.IsRead() || request.setup.value != 30 || request.sent.size() != 1)
      return kStall;
    b.adc.fastScanDebug = request.sent[0] != 0;
    return 0u;
  });
  // Calibration chunks arrive on pipe 0x02 ahead of their store request.
  board.OutPipe(0x02)->SetSink([&board](std::span<const uint8_t> data, BulkWait &) -> uint32_t {
    // The sink changes AdcState, which the board's lock guards, so it takes the lock itself.
    auto lock = board.Lock();
    const uint64_t accept = board.options.Value("adc_table_accept");
    // Example: accept 512 and a 2048-byte transfer keep 512 bytes and report 512 taken. Each
    // transfer replaces the previous chunk rather than appending to it.
    const std::size_t n = accept ? std::min<std::size_t>(accept, data.size()) : data.size();
    board.adc.tableChunk.assign(data.begin(), data.begin() + std::ptrdiff_t(n));
    return uint32_t(n);
  });
}

void RegisterBlockRequests(Board &board) {
  board.RegisterRequest(kRequestGetConfig, [](Board &b, const ControlRequest &request) -> Reply {
    if (!request.setup.IsRead()) return kStall;
    const std::size_t n = std::min(request.reply.size(), b.adc.config.size());
    std::memcpy(request.reply.data(), b.adc.config.data(), n);
    return uint32_t(n);
  });
  board.RegisterRequest(kRequestSetConfig, [](Board &b, const ControlRequest &request) -> Reply {
    if (request.setup.IsRead()) return kStall;
    // A shorter write changes only the leading bytes of the block; bytes beyond it are ignored.
    const std::size_t n = std::min(request.sent.size(), b.adc.config.size());
    std::memcpy(b.adc.config.data(), request.sent.data(), n);
    return 0u;
  });
  board.RegisterRequest(kRequestBcControl, BcControl);
}

void RegisterAdcOptions(Board &board) {
  board.RegisterOption("adc_trigger", 1, [](Board &b, uint64_t value) {
    // Setting the option to nonzero starts a block that is waiting at once.
    if (value != 0) StartWaitingBlock(b);
  });
  board.RegisterOption("adc_held_bytes", 0);
  board.RegisterOption("adc_ref_low", 0);
  board.RegisterOption("adc_ref_high", 0);
  board.RegisterOption("adc_table_accept", 0);
  board.RegisterOption("adc_fifo_bytes", 131072);
}

}  // namespace

void AdcBeginRun(Board &board, AdcRun run, uint64_t blockSamples) {
  AdcState &adc = board.adc;
  adc.run = run;
  adc.blockSamplesLeft = blockSamples;
  adc.streamSample = 0;
  adc.scanPosition = 0;
  adc.pacedSince = std::chrono::steady_clock::now();
  adc.pacedBase = 0;
  adc.scanChannels.clear();
  adc.conversions = 1;
  adc.counterClocked = false;
  adc.draining = false;
  adc.overrun = false;
  adc.stallPending = false;
  // A new run lifts the stall left by an earlier overrun.
  board.InPipe(0x86)->ClearStall();
  // Only bulk boards have a scan; other boards keep an empty scanChannels and one conversion.
  if (!adc.bulk) return;
  // The scan of the block: start to end, wrapping past the last input.
  const std::vector<uint8_t> &c = adc.config;
  // Byte 18 holds the low nibbles of start and end; blocks of 21 bytes or more add high nibbles
  // from byte 20. Example: c[18] = 0x3E on 16 inputs gives start 14, end 3, scanning 14, 15, 0, 1,
  // 2, 3.
  uint32_t start = c[18] & 0x0F, end = c[18] >> 4;
  if (adc.configBytes >= 21) {
    start |= uint32_t(c[20] & 0x0F) << 4;
    end |= c[20] & 0xF0;
  }
  if (end >= start) {
    for (uint32_t ch = start; ch <= end; ++ch) adc.scanChannels.push_back(ch);
  } else {
    for (uint32_t ch = start; ch < adc.muxChannels; ++ch) adc.scanChannels.push_back(ch);
    for (uint32_t ch = 0; ch <= end; ++ch) adc.scanChannels.push_back(ch);
  }
  // A scan has at least one channel.
  if (adc.scanChannels.empty()) adc.scanChannels.push_back(0);
  // Byte 19 is the conversion count minus one: 0 means one conversion.
  adc.conversions = c[19] + 1u;
}

namespace {

// The raw counts `channel` shows at adc.sampleSeconds.
uint16_t RawInput(AdcState &adc, uint32_t channel) {
  // A channel beyond the inputs reads 0.
  if (channel >= adc.inputs.size()) return 0;
  const AnalogSignal &signal = adc.signals[channel];
  // A constant signal uses the stored counts directly, without evaluation or noise.
  if (!signal.Varies()) return adc.inputs[channel];
  return EvaluateSignal(signal, adc.sampleSeconds, adc.noise);
}

}  // namespace

double AdcBoardSeconds(Board &board) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - board.adc.bornAt).count();
}

uint16_t AdcConvert(Board &board, uint32_t channel) {
  AdcState &adc = board.adc;
  // Boards without bulk acquisition return raw counts, bypassing the tables.
  if (!adc.bulk) return RawInput(adc, channel);
  const uint8_t calMode = adc.config[16];
  if (calMode != 0) {  // measuring a reference: bit 1 the high one, bit 2 bipolar coding
    const bool bipolar = (calMode & 0x04) != 0;
    uint32_t raw = (calMode & 0x02) ? HighReference(board)
                                    : uint32_t(board.options.Value("adc_ref_low"));
    // Maps unipolar counts into bipolar coding: 0 becomes 32768, 65535 becomes 65536, which the
    // min below clamps to 65535.
    if (bipolar) raw = uint32_t(std::nearbyint((raw + 65536.0) * 0.5));
    return TableEntry(adc, bipolar, std::min<uint32_t>(raw, 65535));
  }
  // The channel's range group selects a block byte whose bit 0 means bipolar. Example: on 64
  // inputs (shift 2) channel 37 is group 9.
  const uint32_t group = std::min<uint32_t>(channel >> adc.rangeShift, 15);
  const bool bipolar = (adc.config[group] & 0x01) != 0;
  return TableEntry(adc, bipolar, RawInput(adc, channel));
}

void RegisterAdcRequests(Board &board) {
  const ProductInfo info = LookUpProduct(board.productId());
  AdcState &adc = board.adc;
  adc.bornAt = std::chrono::steady_clock::now();
  adc.noise.seed(board.id());
  // Boards without a block have only immediate inputs, with no options or regions; with neither,
  // the board has no analog inputs.
  if (info.adcConfigBytes == 0) {
    if (info.immediateAdcs == 0) return;
    adc.inputs.assign(info.immediateAdcs, 0);
    adc.signals.assign(info.immediateAdcs, AnalogSignal{});
    board.RegisterRequest(kRequestImmediate, Immediate);
    return;
  }
  adc.configBytes = info.adcConfigBytes;
  // A two-byte block marks the DIO-stream board, which has no bulk acquisition.
  adc.dioStream = info.adcConfigBytes == 2;
  adc.bulk = !adc.dioStream;
  adc.muxChannels = info.adcMuxChannels;
  // 16 inputs give shift 0, 64 give 2, any other count 3.
  adc.rangeShift = adc.muxChannels == 16 ? 0 : adc.muxChannels == 64 ? 2 : 3;
  adc.config.assign(adc.configBytes, 0);
  adc.inputs.assign(adc.muxChannels, 0);
  adc.signals.assign(adc.muxChannels, AnalogSignal{});
  board.RegisterRegion("adcconfig", adc.config);
  RegisterBlockRequests(board);
  RegisterAdcOptions(board);
  if (adc.bulk) {
    // Identity tables, so an uncalibrated conversion returns the raw count.
    adc.calTables.resize(2 * kTableBytes);
    for (uint32_t t = 0; t < 2; ++t)
      for (uint32_t i = 0; i < kTableEntries; ++i) {
        adc.calTables[t * kTableBytes + 2 * i] = uint8_t(i);
        adc.calTables[t * kTableBytes + 2 * i + 1] = uint8_t(i >> 8);
      }
    board.RegisterRegion("caltable", adc.calTables);
    board.RegisterRequest(kRequestImmediate, Immediate);
    RegisterBulkRequests(board);
  }
  InstallAdcSource(board);
}

uint32_t AdcSetAnalogInput(Board &board, uint32_t channel, uint16_t counts) {
  AdcState &adc = board.adc;
  if (adc.inputs.empty()) return ERROR_NOT_SUPPORTED;
  if (channel >= adc.inputs.size()) return ERROR_INVALID_PARAMETER;
  adc.inputs[channel] = counts;
  // The signal is reset to a constant at the new counts, so streamed and immediate reads agree.
  adc.signals[channel] = AnalogSignal{};
  adc.signals[channel].offset = counts;
  return ERROR_SUCCESS;
}

uint32_t AdcSetSignal(Board &board, uint32_t channel, const AnalogSignal &signal) {
  AdcState &adc = board.adc;
  if (adc.inputs.empty()) return ERROR_NOT_SUPPORTED;
  if (channel >= adc.inputs.size() || !IsValidSignal(signal)) return ERROR_INVALID_PARAMETER;
  adc.signals[channel] = signal;
  // inputs keeps the signal's offset, rounded and clamped to 16 bits.
  adc.inputs[channel] = uint16_t(std::clamp(std::nearbyint(signal.offset), 0.0, 65535.0));
  return ERROR_SUCCESS;
}

}  // namespace mirbax::sim
