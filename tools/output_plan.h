// What a board's outputs can make, and the refusal of what they cannot, in
// one place: the tool's `dac` and `counter` commands, the server's output
// routes and (through the C entry mirbax_plan_output, tool_entries.cpp) the
// Python package refuse the same requests with the same words.  A board is
// named by its product ID: what its outputs are comes from the product table
// the library uses.
//   - waveform output: the rates the board's output clock makes, the counts
//     and the channels a point of its DACs takes;
//   - frequency output of a counter block: the frequencies its two chained
//     16-bit divisors make from the block's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "acquire_plan.h"

namespace mirbax::tool {

// The rates (points per second) a board's waveform output clock makes:
// waveform-FIFO boards 12 MHz / 65535 to 12 MHz / 2, boards fed through the
// digital stream 1039 Hz to 40 MHz (their oscillator), the others 12 MHz /
// 65535 to 12 MHz.  Nothing for a board without waveform output.
std::optional<ScanRateRange> WaveformRateRange(uint32_t pid);

// "rate 1e+08 points/s is beyond what the output clock makes: 183.108 to
// 6e+06 points/s", or nothing when the clock makes `hz` (or the range is not
// known: the library then says).
std::optional<std::string> RefuseWaveformRate(double hz, uint32_t pid);

// A waveform's rate when none is asked: 1000 points/s, or the slowest the
// clock makes when that is faster.
double DefaultWaveformRate(uint32_t pid);

// The counts a DAC takes: 4096 on waveform-FIFO boards (12-bit DACs),
// else 65536.
uint32_t DacCountLimit(uint32_t pid);

// The most channels one waveform point holds: 8 on waveform-FIFO boards, 1
// on those fed through the digital stream, every DAC on the others with
// waveform output; 0 when the library is to say.
uint32_t MaxWaveformChannels(uint32_t pid);

// "1e+09 Hz is beyond what block 0's counters make from its 1e+07 Hz clock:
// 0.00232838 to 2.5e+06 Hz", or nothing for 0 (the output stopped), a
// frequency the block makes, or a board whose clock is not known.
std::optional<std::string> RefuseCounterFrequency(double hz, uint32_t block, double clockHz);

// What mirbax_plan_output answers for a request {"pid", "rate"}:
// {"refusal": the words above or null, "rate_range": [lowest, highest] or
// null (no waveform output), "count_limit", "max_channels"}.  For a request
// {"pid", "counter_hz", "block"}: {"refusal": RefuseCounterFrequency's words
// with the clock of the board's counters, or null}.  A request that is not
// one gives a refusal saying what is wrong.
nlohmann::json OutputPlanJson(const nlohmann::json &request);

}  // namespace mirbax::tool
