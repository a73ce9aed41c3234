// What a simulated analog input sees: a generator evaluated at the moment of
// each conversion, in raw counts (0 to 65535, before the calibration table).
//
//   constant  offset
//   sine      offset + amplitude * sin(2 pi (frequency t + phase / 360))
//   square    offset + amplitude or offset - amplitude, high for the first
//             half of each period
//   ramp      offset - amplitude rising to offset + amplitude once a period
//   samples   the given counts played in a loop at `sampleRate` per second
// plus Gaussian noise of `noiseRms` counts; the result is clipped to the
// 16-bit range.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace mirbax::sim {

enum class SignalKind : uint32_t { Constant = 0, Sine = 1, Square = 2, Ramp = 3, Samples = 4 };

struct AnalogSignal {
  SignalKind kind = SignalKind::Constant;
  double offset = 0;
  double amplitude = 0;
  double frequency = 0;  // Hz
  double phase = 0;      // degrees
  double noiseRms = 0;
  std::vector<uint16_t> samples;
  double sampleRate = 0;

  bool Varies() const { return kind != SignalKind::Constant || noiseRms > 0; }
};

// The counts of `signal` at `seconds` (board time); `noise` draws the noise.
uint16_t EvaluateSignal(const AnalogSignal &signal, double seconds, std::mt19937 &noise);

// False for a signal that cannot be played: a negative or not-finite
// parameter where one must be finite, samples without a rate.
bool IsValidSignal(const AnalogSignal &signal);

}  // namespace mirbax::sim
