#include "output_plan.h"

#include <algorithm>

#include "shared/oscillator_clock.h"
#include "shared/product_facts.h"

namespace mirbax::tool {

namespace {

// Waveform-FIFO boards: 12-bit counts, up to 8 channels a point, a clock of
// 12 MHz divided by 2 to 65535.
constexpr uint32_t kFifoCounts = 4096;
constexpr uint32_t kFifoChannels = 8;
constexpr double kFifoClockHz = 12e6;
// Boards whose DAC is fed through the digital stream: an oscillator of 1039
// Hz (its slowest setting) to 40 MHz.
constexpr double kOscillatorSlowestHz = 1039;
// The others play from memory at the board's 12 MHz tick divided by 1 to
// 65535.
constexpr double kTickHz = 12e6;
constexpr double kDefaultHz = 1000;

// What the product table says of a product's DACs.
struct DacFacts {
  uint32_t outputs = 0;
  bool fifo = false;           // plays from a FIFO of 12-bit counts with point flags
  bool digitalStream = false;  // fed through the digital stream
  bool fromMemory = false;     // the slow-waveform boards
};

DacFacts DacFactsOf(uint32_t pid) {
  const mirbax::TProductFacts facts = mirbax::ProductFactsOf(pid);
  return {facts.ImmDACs, facts.bDACStream, facts.bDACDIOStream, facts.bDACSlowWaveStream};
}

}  // namespace

std::optional<ScanRateRange> WaveformRateRange(uint32_t pid) {
  const DacFacts dac = DacFactsOf(pid);
  if (dac.fifo) return ScanRateRange{kFifoClockHz / 65535, kFifoClockHz / 2};
  if (dac.digitalStream) return ScanRateRange{kOscillatorSlowestHz, kOscillatorMaxHz};
  if (dac.fromMemory) return ScanRateRange{kTickHz / 65535, kTickHz};
  return std::nullopt;
}

std::optional<std::string> RefuseWaveformRate(double hz, uint32_t pid) {
  const auto range = WaveformRateRange(pid);
  if (!range || (hz >= range->lowest && hz <= range->highest)) return std::nullopt;
  return "rate " + Number(hz) + " points/s is beyond what the output clock makes: " +
         Number(range->lowest) + " to " + Number(range->highest) + " points/s";
}

double DefaultWaveformRate(uint32_t pid) {
  return std::max(kDefaultHz, WaveformRateRange(pid).value_or(ScanRateRange{}).lowest);
}

uint32_t DacCountLimit(uint32_t pid) { return DacFactsOf(pid).fifo ? kFifoCounts : 0x10000; }

uint32_t MaxWaveformChannels(uint32_t pid) {
  const DacFacts dac = DacFactsOf(pid);
  if (dac.fifo) return kFifoChannels;
  if (dac.digitalStream) return 1;
  return dac.fromMemory ? dac.outputs : 0;
}

std::optional<std::string> RefuseCounterFrequency(double hz, uint32_t block, double clockHz) {
  if (hz <= 0 || clockHz <= 0) return std::nullopt;
  const ScanRateRange range = CounterRateRange(clockHz);
  if (hz >= range.lowest && hz <= range.highest) return std::nullopt;
  return Number(hz) + " Hz is beyond what block " + std::to_string(block) +
         "'s counters make from its " + Number(clockHz) + " Hz clock: " + Number(range.lowest) +
         " to " + Number(range.highest) + " Hz";
}

namespace {

// {"pid", "counter_hz", "block"}: whether the block's counters make that
// frequency, from the clock the product table gives the board's counters.
nlohmann::json CounterPlanJson(const nlohmann::json &request) {
  const bool numbers = request.contains("pid") && request["pid"].is_number_unsigned() &&
                       request["pid"] <= 0xFFFF && request["counter_hz"].is_number() &&
                       request.contains("block") && request["block"].is_number_unsigned() &&
                       request["block"] <= 0xFFFFFFFFu;
  if (!numbers)
    return {{"refusal", "want {\"pid\": a product ID, \"counter_hz\": Hz, \"block\": a "
                        "counter block}"}};
  const double clockHz = mirbax::ProductFactsOf(request["pid"].get<uint32_t>()).RootClock;
  const auto refusal = RefuseCounterFrequency(request["counter_hz"].get<double>(),
                                              request["block"].get<uint32_t>(), clockHz);
  return {{"refusal", refusal ? nlohmann::json(*refusal) : nlohmann::json()}};
}

}  // namespace

nlohmann::json OutputPlanJson(const nlohmann::json &request) {
  if (request.is_object() && request.contains("counter_hz")) return CounterPlanJson(request);
  const bool numbers = request.is_object() && request.contains("pid") && request.contains("rate") &&
                       request["pid"].is_number_unsigned() && request["pid"] <= 0xFFFF &&
                       request["rate"].is_number();
  if (!numbers)
    return {{"refusal", "want {\"pid\": a product ID, \"rate\": points per second}"},
            {"rate_range", nullptr}, {"count_limit", nullptr}, {"max_channels", nullptr}};
  const auto pid = request["pid"].get<uint32_t>();
  const auto range = WaveformRateRange(pid);
  const auto refusal = RefuseWaveformRate(request["rate"].get<double>(), pid);
  return {{"refusal", refusal ? nlohmann::json(*refusal) : nlohmann::json()},
          {"rate_range", range ? nlohmann::json{range->lowest, range->highest} : nlohmann::json()},
          {"count_limit", DacCountLimit(pid)},
          {"max_channels", MaxWaveformChannels(pid)}};
}

}  // namespace mirbax::tool
