#include "output_plan.h"

#include <algorithm>

#include "dac/oscillator_clock.h"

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

}  // namespace

std::optional<ScanRateRange> WaveformRateRange(const ProductFacts &product) {
  if (product.dacWaveformFifo) return ScanRateRange{kFifoClockHz / 65535, kFifoClockHz / 2};
  if (product.dacInDigitalStream) return ScanRateRange{kOscillatorSlowestHz, kOscillatorMaxHz};
  if (product.dacWaveform) return ScanRateRange{kTickHz / 65535, kTickHz};
  return std::nullopt;
}

std::optional<std::string> RefuseWaveformRate(double hz, const ProductFacts &product) {
  const auto range = WaveformRateRange(product);
  if (!range || (hz >= range->lowest && hz <= range->highest)) return std::nullopt;
  return "rate " + Number(hz) + " points/s is beyond what the output clock makes: " +
         Number(range->lowest) + " to " + Number(range->highest) + " points/s";
}

double DefaultWaveformRate(const ProductFacts &product) {
  return std::max(kDefaultHz, WaveformRateRange(product).value_or(ScanRateRange{}).lowest);
}

uint32_t DacCountLimit(const ProductFacts &product) {
  return product.dacWaveformFifo ? kFifoCounts : 0x10000;
}

uint32_t MaxWaveformChannels(const ProductFacts &product) {
  if (product.dacWaveformFifo) return kFifoChannels;
  if (product.dacInDigitalStream) return 1;
  return product.dacWaveform ? product.dacOutputs : 0;
}

std::optional<std::string> RefuseCounterFrequency(double hz, uint32_t block, double clockHz) {
  if (hz <= 0 || clockHz <= 0) return std::nullopt;
  const ScanRateRange range = CounterRateRange(clockHz);
  if (hz >= range.lowest && hz <= range.highest) return std::nullopt;
  return Number(hz) + " Hz is beyond what block " + std::to_string(block) +
         "'s counters make from its " + Number(clockHz) + " Hz clock: " + Number(range.lowest) +
         " to " + Number(range.highest) + " Hz";
}

}  // namespace mirbax::tool
