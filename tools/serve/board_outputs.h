// What the server set on each board's outputs that the board cannot tell
// back: the library reads a board's digital lines, its counters' counts and
// modes and (on boards with tristate control) its line directions, but not
// the counts its DACs hold, a counter's load value, the gate it watches or
// the frequency a block was set to make.  Those are kept here as they were
// set, per board and per coming of the board (board_registry.h): a board
// that went away and came back starts from nothing known, as from power-up.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "board_registry.h"

namespace mirbax::tool::serve {

// The volts a DAC's counts span: count 0 is `low`, the highest count
// `high`.  The board's jumpers or its range code decide the real span; the
// client names the one the board has.
struct DacSpan {
  double low = 0, high = 5;
};

struct CounterFrequency {
  double askedHz = 0, madeHz = 0;
};

struct HeldOutputs {
  uint32_t comings = 0;
  // Analog outputs.
  DacSpan span;
  bool spanSet = false;                       // false: the default 0-5 V
  std::optional<uint32_t> rangeCode;
  std::vector<std::optional<uint16_t>> levels;  // per DAC; nothing: not set
  // Digital lines: the direction mask as configured (one bit per control bit).
  std::optional<std::vector<uint8_t>> directions;
  // Counters, three per block.
  std::vector<std::optional<uint16_t>> loads;
  std::vector<std::optional<CounterFrequency>> frequencies;  // per block
  std::optional<uint32_t> gate;
};

class BoardOutputs {
 public:
  // Runs `change` on what is held for `board` (emptied first when this is
  // a newer coming of the board than the one held) and returns a copy of the
  // result, all under one lock.  A change for an older coming (a waveform
  // that ended after its board went away) is left out.
  template <typename Change>
  HeldOutputs Update(const BoardRecord &board, Change change) {
    std::lock_guard lock(mutex_);
    HeldOutputs &held = Slot(board);
    if (held.comings == board.comings) change(held);
    return held;
  }
  HeldOutputs Held(const BoardRecord &board) {
    return Update(board, [](HeldOutputs &) {});
  }

 private:
  HeldOutputs &Slot(const BoardRecord &board);

  std::mutex mutex_;
  std::map<std::string, HeldOutputs> boards_;  // by serial number
};

}  // namespace mirbax::tool::serve
