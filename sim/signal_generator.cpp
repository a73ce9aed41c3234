/*
 * Computes a signal's counts from its shape at a board time, then adds noise, rounds and clips;
 * IsValidSignal checks the parameters that Shape depends on.
 */
#include "sim/signal_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirbax::sim {

namespace {

// The fraction of a period at `seconds`, in [0, 1).
double Cycle(const AnalogSignal &signal, double seconds) {
  const double turns = signal.frequency * seconds + signal.phase / 360.0;
  // Subtracting the floor keeps the result in [0, 1) also for negative turns: -0.25 becomes 0.75.
  return turns - std::floor(turns);
}

double Shape(const AnalogSignal &signal, double seconds) {
  switch (signal.kind) {
    case SignalKind::Constant: return signal.offset;
    case SignalKind::Sine:
      return signal.offset +
             signal.amplitude * std::sin(2 * std::numbers::pi * Cycle(signal, seconds));
    case SignalKind::Square:
      return signal.offset + (Cycle(signal, seconds) < 0.5 ? signal.amplitude : -signal.amplitude);
    case SignalKind::Ramp:
      return signal.offset + signal.amplitude * (2 * Cycle(signal, seconds) - 1);
    case SignalKind::Samples: {
      if (signal.samples.empty()) return signal.offset;
      // Negative times count as 0; with 4 samples at 1000 per second, 5.5 ms gives index 5, which
      // wraps to sample 1.
      const double index = std::floor(std::max(seconds, 0.0) * signal.sampleRate);
      return signal.samples[std::size_t(std::fmod(index, double(signal.samples.size())))];
    }
  }
  return signal.offset;
}

}  // namespace

uint16_t EvaluateSignal(const AnalogSignal &signal, double seconds, std::mt19937 &noise) {
  double counts = Shape(signal, seconds);
  // Noise is drawn only when there is some, so a noiseless signal leaves the generator's sequence
  // untouched.
  if (signal.noiseRms > 0) counts += std::normal_distribution<double>(0, signal.noiseRms)(noise);
  return uint16_t(std::clamp(std::nearbyint(counts), 0.0, 65535.0));
}

bool IsValidSignal(const AnalogSignal &signal) {
  const auto finite = [](double value) { return std::isfinite(value); };
  if (!finite(signal.offset) || !finite(signal.amplitude) || !finite(signal.phase)) return false;
  if (!finite(signal.frequency) || signal.frequency < 0) return false;
  if (!finite(signal.noiseRms) || signal.noiseRms < 0) return false;
  // Rejects numbers cast to SignalKind that lie outside the enumerators.
  if (signal.kind > SignalKind::Samples) return false;
  if (signal.kind == SignalKind::Samples)
    return !signal.samples.empty() && finite(signal.sampleRate) && signal.sampleRate > 0;
  return true;
}

}  // namespace mirbax::sim
