/*
 * Gives BoardOutputs the slot of one board by serial, emptied and resized to the board's DACs and
 * counters whenever the board's coming is newer than the one held.
 */
#include "board_outputs.h"

namespace mirbax::tool::serve {

HeldOutputs &BoardOutputs::Slot(const BoardRecord &board) {
  HeldOutputs &held = boards_[board.serial];
  if (held.comings < board.comings) {
    held = HeldOutputs{};
    held.comings = board.comings;
    held.levels.resize(board.analogOutputs);
    held.loads.resize(std::size_t(board.counterBlocks) * 3);
    held.frequencies.resize(board.counterBlocks);
  }
  return held;
}

}  // namespace mirbax::tool::serve
