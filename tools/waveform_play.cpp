#include "waveform_play.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "library_api.h"

namespace mirbax::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNotReady = 21;        // the waveform queue is full for now
constexpr uint32_t kAlreadyStarted = 183;  // the library's worker started the output first
constexpr uint32_t kMaxFramePoints = 6400;
// How far the feed of a repeated waveform runs ahead of the output's clock,
// in counts: half the 64 KiB FIFO of a waveform-FIFO board (four of the
// library's 8192-byte buffers).  The board keeps playing from it while the
// feed waits, and at a stop it has room for all of it, so the close (which
// sends everything queued) does not wait for the board to play it.
constexpr uint64_t kLeadCounts = 16384;
// A frame of a repeated waveform plays for at most this long: the stop is
// asked between frames, and a board fed on the caller's thread takes a
// frame at its own clock.
constexpr double kMostFrameSeconds = 0.1;
// The feed counts the output's points by this machine's clock, which the
// board's crystal may outrun by some tens of parts per million: fed by our
// clock alone, a board a little faster would empty its FIFO after some
// minutes.  The feed therefore runs 500 ppm fast.  The surplus grows the
// lead slowly (at 1 MHz by 500 points a second: the FIFO is full after half
// a minute, then the library's full queue (21) holds the feed back); at a
// stop the close waits for what the library still queues, which only a run
// of many hours at a slow rate makes long.
constexpr double kFeedAhead = 1.0005;
constexpr auto kPause = std::chrono::milliseconds(1);

// The library's outcome of a failed call, after closing the output without
// the end mark.
WaveformPlayOutcome Failed(uint32_t entry, WaveformPlayOutcome outcome, const char *function,
                           uint32_t result) {
  DACOutputCloseNoEnd(entry, 1);
  outcome.code = result;
  outcome.function = function;
  return outcome;
}

bool Stopping(const WaveformPlayHooks &hooks) { return hooks.stopping && hooks.stopping(); }

WaveformPlayOutcome PlayOnce(uint32_t entry, std::span<const uint16_t> samples, uint32_t channels,
                             const WaveformPlayHooks &hooks, WaveformPlayOutcome outcome) {
  const auto points = uint32_t(samples.size() / channels);
  while (outcome.points < points) {
    if (Stopping(hooks)) {
      DACOutputCloseNoEnd(entry, 1);
      outcome.stopped = true;
      return outcome;
    }
    const auto done = uint32_t(outcome.points);
    const uint32_t frame = std::min(kMaxFramePoints, points - done);
    const uint32_t result = DACOutputFrame(entry, frame, &samples[std::size_t(done) * channels]);
    if (result == kNotReady) {  // the library is sending; try again soon
      std::this_thread::sleep_for(kPause);
      continue;
    }
    if (result != 0) return Failed(entry, outcome, "DACOutputFrame", result);
    outcome.points += frame;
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

// `count` points of the cycle from point `first` on, going round its end.
void CyclePoints(std::span<const uint16_t> cycle, uint32_t channels, uint64_t first,
                 uint32_t count, std::vector<uint16_t> &frame) {
  const uint64_t points = cycle.size() / channels;
  frame.clear();
  for (uint64_t point = first; frame.size() < std::size_t(count) * channels;) {
    const uint64_t run = std::min<uint64_t>(points - point, count - frame.size() / channels);
    frame.insert(frame.end(), cycle.begin() + std::ptrdiff_t(point * channels),
                 cycle.begin() + std::ptrdiff_t((point + run) * channels));
    point = 0;
  }
}

// The output's start once the lead is queued (or the library's queue is
// full first): true when the board has a waveform FIFO that is now
// playing; the other kinds answer 1349 and play as they are fed.
bool StartRepeated(uint32_t entry) {
  const uint32_t result = DACOutputStart(entry);
  return result == 0 || result == kAlreadyStarted;
}

// The repeated output's start, and the points its clock has played since
// as this machine counts them (kFeedAhead fast).
struct RepeatedOutput {
  bool started = false;
  bool fifo = false;  // a waveform-FIFO board, playing once started
  Clock::time_point startedAt;

  void Start(uint32_t entry) {
    if (started) return;
    fifo = StartRepeated(entry);
    started = true;
    startedAt = Clock::now();
  }
  uint64_t Played(double hz) const {
    if (!started) return 0;
    return uint64_t(std::chrono::duration<double>(Clock::now() - startedAt).count() * hz *
                    kFeedAhead);
  }
};

WaveformPlayOutcome PlayRepeated(uint32_t entry, std::span<const uint16_t> cycle,
                                 uint32_t channels, const WaveformPlayHooks &hooks,
                                 WaveformPlayOutcome outcome) {
  const uint64_t cyclePoints = cycle.size() / channels;
  const uint64_t lead = std::max<uint64_t>(1, kLeadCounts / channels);
  const auto mostFrame =
      uint32_t(std::clamp(outcome.hz * kMostFrameSeconds, 1.0, double(kMaxFramePoints)));
  std::vector<uint16_t> frame;
  RepeatedOutput output;
  while (!Stopping(hooks)) {
    // Points the feed may have handed over by now: the lead, and every
    // point the output's clock has played since the start.
    const uint64_t allowed = lead + output.Played(outcome.hz);
    if (outcome.points >= allowed) {
      if (output.started)
        std::this_thread::sleep_for(kPause);
      else
        output.Start(entry);
      continue;
    }
    const auto count = uint32_t(std::min<uint64_t>(mostFrame, allowed - outcome.points));
    CyclePoints(cycle, channels, outcome.points % cyclePoints, count, frame);
    const uint32_t result = DACOutputFrame(entry, count, frame.data());
    if (result == kNotReady) {
      output.Start(entry);  // full before the lead: the board must play to make room
      std::this_thread::sleep_for(kPause);
      continue;
    }
    if (result != 0) return Failed(entry, outcome, "DACOutputFrame", result);
    outcome.points += count;
  }
  DACOutputCloseNoEnd(entry, 1);
  outcome.stopped = true;
  if (!output.fifo) return outcome;
  // The board would play on what it holds.
  WaveformPlayOutcome emptied = EmptyWaveformFifo(entry, outcome.hz);
  emptied.points = outcome.points;
  return emptied;
}

}  // namespace

WaveformPlayOutcome PlayWaveform(uint32_t entry, std::span<const uint16_t> samples,
                                 uint32_t channels, double hz, const WaveformPlayHooks &hooks,
                                 WaveformRepeat repeat) {
  WaveformPlayOutcome outcome;
  if (const uint32_t result = DACOutputOpen(entry, &hz)) return {result, "DACOutputOpen", 0, false};
  outcome.hz = hz;
  if (hooks.opened) hooks.opened(hz);
  if (const uint32_t result = DACOutputSetCount(entry, channels))
    return Failed(entry, outcome, "DACOutputSetCount", result);
  if (repeat == WaveformRepeat::UntilStopped && samples.size() >= channels)
    return PlayRepeated(entry, samples, channels, hooks, outcome);
  return PlayOnce(entry, samples, channels, hooks, outcome);
}

WaveformPlayOutcome EmptyWaveformFifo(uint32_t entry, double hz) {
  WaveformPlayOutcome outcome{0, "", hz, true};
  if (const uint32_t result = DACOutputOpen(entry, &hz)) return {result, "DACOutputOpen", hz, true};
  if (const uint32_t result = DACOutputCloseNoEnd(entry, 1))
    return {result, "DACOutputCloseNoEnd", hz, true};
  return outcome;
}

}  // namespace mirbax::tool
