// Board time: whether a board's clocked activities keep their programmed
// clocks in real time, and how fast its time runs.
//
//   "pacing"      0 (default of MIRBAXSIM_Attach): clocked activities run as
//                 fast as the host reads or writes; 1: at the clocks the
//                 library programmed (ADC conversions, DAC waveform points,
//                 counters), and paced data waits in a bounded FIFO that
//                 overflows when the host reads too slowly.
//   "time_scale"  per mille of real time a paced board's clocks run at
//                 (default 1000; 500 runs them at half speed).  0 counts as 1.
//
// Both are read with the board's lock held, at the moment an activity starts
// or is asked for data: set them before starting an acquisition.
#pragma once

#include <chrono>
#include <cstdint>

#include "sim/bulk_pipe.h"

namespace mirbax::sim {

class Board;

struct BoardTime {
  bool paced = false;
  double scale = 1.0;  // board seconds per real second

  // Board seconds from `since` to `now`.
  double SecondsBetween(Clock::time_point since, Clock::time_point now) const {
    return std::chrono::duration<double>(now - since).count() * scale;
  }
  // The real moment `boardSeconds` after `since`.
  Clock::time_point RealTimeAfter(Clock::time_point since, double boardSeconds) const {
    return since + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(boardSeconds / scale));
  }
};

// Registers "pacing" and "time_scale" (board construction).
void RegisterPacingOptions(Board &board);

// The board's time settings now (board's lock held).
BoardTime TimeOf(const Board &board);

}  // namespace mirbax::sim
