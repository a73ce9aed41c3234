#include "waveform_play.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "library_api.h"

namespace mirbax::tool {

namespace {

constexpr uint32_t kNotReady = 21;  // the waveform queue is full for now
constexpr uint32_t kMaxFramePoints = 6400;

}  // namespace

WaveformPlayOutcome PlayWaveform(uint32_t entry, std::span<const uint16_t> samples,
                                 uint32_t channels, double hz, const WaveformPlayHooks &hooks) {
  WaveformPlayOutcome outcome;
  if (const uint32_t result = DACOutputOpen(entry, &hz)) return {result, "DACOutputOpen", 0, false};
  outcome.hz = hz;
  if (hooks.opened) hooks.opened(hz);
  auto fail = [&](const char *function, uint32_t result) {
    DACOutputCloseNoEnd(entry, 1);
    outcome.code = result;
    outcome.function = function;
    return outcome;
  };
  if (const uint32_t result = DACOutputSetCount(entry, channels))
    return fail("DACOutputSetCount", result);
  const auto points = uint32_t(samples.size() / channels);
  for (uint32_t done = 0; done < points;) {
    if (hooks.stopping && hooks.stopping()) {
      DACOutputCloseNoEnd(entry, 1);
      outcome.stopped = true;
      return outcome;
    }
    const uint32_t frame = std::min(kMaxFramePoints, points - done);
    const uint32_t result = DACOutputFrame(entry, frame, &samples[std::size_t(done) * channels]);
    if (result == kNotReady) {  // the library is sending; try again soon
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (result != 0) return fail("DACOutputFrame", result);
    done += frame;
  }
  // A waveform-FIFO board plays once started (a long waveform the library
  // has started already: 183); the other kinds play frames as they go (1349).
  DACOutputStart(entry);
  if (const uint32_t result = DACOutputClose(entry, 1)) {
    outcome.code = result;
    outcome.function = "DACOutputClose";
  }
  return outcome;
}

}  // namespace mirbax::tool
