// Playing a waveform on a board's DACs with the library's waveform output,
// as `mirbax dac play` and the server's analog-output route both do it:
// open at the rate asked, set the channels per point, queue frames of up to
// 6400 points (waiting while the library's queue is full), start, and close
// with the end of the waveform marked.  A waveform-FIFO board plays once
// started; the other kinds play the frames as they go.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace mirbax::tool {

struct WaveformPlayHooks {
  // Told the rate the output clock makes, once the output is open.
  std::function<void(double hz)> opened;
  // Asked between frames: true ends the output at once (closed without the
  // end mark).
  std::function<bool()> stopping;
};

struct WaveformPlayOutcome {
  uint32_t code = 0;     // 0, or the library's code of `function`
  std::string function;  // the call that failed
  double hz = 0;         // the rate the output clock made (0: never opened)
  bool stopped = false;  // ended early through `stopping`
};

// `samples`: points of `channels` counts each, channel 0 first.
WaveformPlayOutcome PlayWaveform(uint32_t entry, std::span<const uint16_t> samples,
                                 uint32_t channels, double hz, const WaveformPlayHooks &hooks);

}  // namespace mirbax::tool
