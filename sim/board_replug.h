// A board plugged back in after MIRBAXSIM_Detach: the same board on the bus
// again.  It keeps what a real board keeps when it is unplugged and plugged
// in again: what it is (product, driver, product name), its options, its
// EEPROM and flash, and what is wired to it (the signals on its analog
// inputs, the levels and patterns on its digital inputs, the pulses on its
// counters' gates).  What its firmware held in RAM starts afresh, as at
// power-up: outputs, directions, counter modes, a run.
#pragma once

#include <memory>

namespace mirbax::sim {

class Board;
class Bus;

// Plugs in a new board (a new handle) as `unplugged` was; null when
// `unplugged` is still plugged in or is a board waiting for firmware.
std::shared_ptr<Board> ReplugBoard(Bus &bus, Board &unplugged);

}  // namespace mirbax::sim
