// The generators of the analog inputs, digital patterns, and the DAC counts
// recorded with their times.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <cmath>
#include <random>
#include <vector>

#include "sim/signal_generator.h"

namespace mirbax::sim {
namespace {

// Fills the five shape fields of an AnalogSignal; the others, such as noiseRms and the samples,
// keep their defaults.
AnalogSignal Make(SignalKind kind, double offset, double amplitude, double frequency,
                  double phase = 0) {
  AnalogSignal signal;
  signal.kind = kind;
  signal.offset = offset;
  signal.amplitude = amplitude;
  signal.frequency = frequency;
  signal.phase = phase;
  return signal;
}

TEST(SignalGenerator, ShapesAtChosenInstants) {
  struct Case {
    const char *what;
    AnalogSignal signal;
    double seconds;
    uint16_t counts;
  };
  // Three samples at 100 per second each last 10 ms and loop every 30 ms, so 5 ms reads 10, 25 ms
  // reads 30 and 35 ms wraps back to 10.
  AnalogSignal played;
  played.kind = SignalKind::Samples;
  played.samples = {10, 20, 30};
  played.sampleRate = 100;
  // Phase is in degrees and time in seconds: the 10 Hz sine at 0.025 s is a quarter turn, 32768 +
  // 10000 = 42768; the 2 Hz ramp climbs from offset − amplitude (25000) to the offset at a quarter
  // period; 60000 + 20000 clips to 65535 and 1000 − 5000 to 0.
  const Case cases[] = {
      {"constant", Make(SignalKind::Constant, 1234, 0, 0), 7.5, 1234},
      {"sine at 0", Make(SignalKind::Sine, 32768, 10000, 10), 0.0, 32768},
      {"sine at its peak", Make(SignalKind::Sine, 32768, 10000, 10), 0.025, 42768},
      {"sine at its trough", Make(SignalKind::Sine, 32768, 10000, 10), 0.075, 22768},
      {"sine shifted 90 degrees", Make(SignalKind::Sine, 32768, 10000, 10, 90), 0.0, 42768},
      {"square, first half", Make(SignalKind::Square, 30000, 5000, 1), 0.25, 35000},
      {"square, second half", Make(SignalKind::Square, 30000, 5000, 1), 0.75, 25000},
      {"ramp start", Make(SignalKind::Ramp, 30000, 5000, 2), 0.0, 25000},
      {"ramp middle", Make(SignalKind::Ramp, 30000, 5000, 2), 0.25, 30000},
      {"clipped high", Make(SignalKind::Sine, 60000, 20000, 1), 0.25, 65535},
      {"clipped low", Make(SignalKind::Square, 1000, 5000, 1), 0.75, 0},
      {"samples, first", played, 0.005, 10},
      {"samples, third", played, 0.025, 30},
      {"samples, looped", played, 0.035, 10},
  };
  std::mt19937 noise;
  for (const Case &c : cases) EXPECT_EQ(EvaluateSignal(c.signal, c.seconds, noise), c.counts) << c.what;
}

TEST(SignalGenerator, NoiseHasTheRmsAsked) {
  AnalogSignal signal = Make(SignalKind::Constant, 32768, 0, 0);
  signal.noiseRms = 300;
  // Seeded, so the 20000 draws repeat every run; the mean's spread is about 300 / √20000 ≈ 2.1
  // counts, well inside the tolerance of 10.
  std::mt19937 noise(7);
  double sum = 0, squares = 0;
  constexpr int kDraws = 20000;
  for (int i = 0; i < kDraws; ++i) {
    const double deviation = EvaluateSignal(signal, 0, noise) - 32768.0;
    sum += deviation;
    squares += deviation * deviation;
  }
  EXPECT_NEAR(sum / kDraws, 0, 10);
  EXPECT_NEAR(std::sqrt(squares / kDraws), 300, 15);
}

TEST(SignalGenerator, RefusesSignalsThatCannotPlay) {
  AnalogSignal negative = Make(SignalKind::Sine, 0, 1, -1);
  AnalogSignal notFinite = Make(SignalKind::Sine, NAN, 1, 1);
  AnalogSignal noRate;
  noRate.kind = SignalKind::Samples;
  noRate.samples = {1};
  AnalogSignal noisy = Make(SignalKind::Constant, 0, 0, 0);
  noisy.noiseRms = -1;
  // Each is refused for one fault: a negative frequency, a NaN offset, samples with no rate set,
  // or a negative noise RMS.
  for (const AnalogSignal &bad : {negative, notFinite, noRate, noisy}) EXPECT_FALSE(IsValidSignal(bad));
  EXPECT_TRUE(IsValidSignal(Make(SignalKind::Ramp, 100, 50, 3)));
}

// Indices are tried at their last valid value and one past it; 87 answers bad arguments, while 50
// answers a request the board's kind lacks, such as analog signals or DAC readback on the DIO
// board.
TEST(SignalControlApi, ChecksItsArguments) {
  MIRBAXSIM_Reset();
  uint32_t adc = 0, dio = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(0x8040, 3, &adc), 0u);
  ASSERT_EQ(MIRBAXSIM_Attach(0x8001, 3, &dio), 0u);
  MIRBAXSIM_AnalogSignal sine{MIRBAXSIM_SIGNAL_SINE, 0, 32768, 30000, 50, 0, 100};
  EXPECT_EQ(MIRBAXSIM_SetAnalogSignal(adc, 15, &sine), 0u);
  EXPECT_EQ(MIRBAXSIM_SetAnalogSignal(adc, 16, &sine), 87u);
  EXPECT_EQ(MIRBAXSIM_SetAnalogSignal(dio, 0, &sine), 50u);
  EXPECT_EQ(MIRBAXSIM_SetAnalogSignal(adc, 0, nullptr), 87u);
  MIRBAXSIM_AnalogSignal unknown = sine;
  unknown.Kind = 9;
  EXPECT_EQ(MIRBAXSIM_SetAnalogSignal(adc, 0, &unknown), 87u);
  const uint16_t counts[] = {1, 2};
  // Two counts with 0 in the fifth argument, or no counts at all, are refused; the same two with
  // 10 there are taken.
  EXPECT_EQ(MIRBAXSIM_SetAnalogSamples(adc, 0, counts, 2, 0, 0), 87u);
  EXPECT_EQ(MIRBAXSIM_SetAnalogSamples(adc, 0, counts, 0, 10, 0), 87u);
  EXPECT_EQ(MIRBAXSIM_SetAnalogSamples(adc, 0, counts, 2, 10, 0), 0u);
  // A null value list passes with a count of 0 but not with a count of 2; a negative rate is
  // refused too.
  EXPECT_EQ(MIRBAXSIM_SetDigitalPattern(dio, 3, nullptr, 0, 10), 0u);
  EXPECT_EQ(MIRBAXSIM_SetDigitalPattern(dio, 4, nullptr, 0, 10), 87u);
  EXPECT_EQ(MIRBAXSIM_SetDigitalPattern(dio, 0, nullptr, 0, -1), 87u);
  EXPECT_EQ(MIRBAXSIM_SetDigitalPattern(dio, 0, nullptr, 2, 1), 87u);
  EXPECT_EQ(MIRBAXSIM_SetCounterPulse(dio, 8, 0.001, 0.01), 0u);
  EXPECT_EQ(MIRBAXSIM_SetCounterPulse(dio, 9, 0.001, 0.01), 87u);
  // A high time equal to the period is refused: the pulse must drop before the period ends.
  EXPECT_EQ(MIRBAXSIM_SetCounterPulse(dio, 0, 0.01, 0.01), 87u) << "width not below the period";
  uint32_t none = 0;
  EXPECT_EQ(MIRBAXSIM_ReadDACWaveform(dio, nullptr, &none), 50u);
  MIRBAXSIM_Reset();
}

}  // namespace
}  // namespace mirbax::sim
