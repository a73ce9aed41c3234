/*
 * Turns the two options into a BoardTime each time it is asked, so a change takes effect on the
 * next call.
 */
#include "sim/pacing.h"

#include <algorithm>

#include "sim/board.h"

namespace mirbax::sim {

namespace {
constexpr uint64_t kRealTime = 1000;  // per mille
}  // namespace

void RegisterPacingOptions(Board &board) {
  board.RegisterOption("pacing", 0);
  board.RegisterOption("time_scale", kRealTime);
}

BoardTime TimeOf(const Board &board) {
  BoardTime time;
  time.paced = board.options.Value("pacing") != 0;
  // A setting of 0 is raised to 1, so RealTimeAfter never divides by zero; 500 gives a scale of
  // 0.5.
  time.scale = double(std::max<uint64_t>(board.options.Value("time_scale"), 1)) / kRealTime;
  return time;
}

}  // namespace mirbax::sim
