// Playing a waveform on a board's DACs with the library's waveform output,
// as `mirbax dac play` and the server's analog-output route both do it:
// open at the rate asked, set the channels per point, queue frames of up to
// 6400 points (waiting while the library's queue is full), start, and close
// with the end of the waveform marked.  A waveform-FIFO board plays once
// started; the other kinds play the frames as they go.
//
// Repeated until stopped, the samples are one cycle fed again and again:
// the frames continue the cycle point after point across its end, the
// output is started once a lead of points is queued (a waveform-FIFO board
// would otherwise wait for a start that never comes once its queue is
// full), and the feed stays at most that lead ahead of the output's clock so
// that a stop ends the output soon after.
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

enum class WaveformRepeat {
  Once,          // the samples once, closed with the end mark
  UntilStopped,  // the samples cycle after cycle until hooks.stopping says stop
};

struct WaveformPlayOutcome {
  uint32_t code = 0;     // 0, or the library's code of `function`
  std::string function;  // the call that failed
  double hz = 0;         // the rate the output clock made (0: never opened)
  bool stopped = false;  // ended early through `stopping`
  uint64_t points = 0;   // points handed to the library
};

// `samples`: points of `channels` counts each, channel 0 first.  Repeated
// until stopped, a waveform-FIFO board is also emptied and halted at the
// stop (EmptyWaveformFifo), so that it does not play on what it holds.
WaveformPlayOutcome PlayWaveform(uint32_t entry, std::span<const uint16_t> samples,
                                 uint32_t channels, double hz, const WaveformPlayHooks &hooks,
                                 WaveformRepeat repeat = WaveformRepeat::Once);

// Stops a waveform-FIFO board that plays what it holds: opening the output
// empties the board's FIFO and stops it, and the output is closed again
// with nothing queued.  The outcome is marked stopped.
WaveformPlayOutcome EmptyWaveformFifo(uint32_t entry, double hz);

}  // namespace mirbax::tool
