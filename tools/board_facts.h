// What a subcommand needs to know about its board before a call: the entry
// the device option resolves to and the sizes QueryDeviceInfo reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirbax::tool {

struct BoardFacts {
  uint32_t entry = 0;
  uint32_t pid = 0;
  uint32_t dioBytes = 0;
  uint32_t counterBlocks = 0;
};

// 0 and the facts, or the failing library call's code (named in `function`).
uint32_t QueryBoard(uint32_t device, BoardFacts &facts, std::string &function);

// "board 1 (8001)": how messages name a board, by entry and product ID.
std::string BoardName(const BoardFacts &board);

// Refusals that name what the board has, or nothing when it has what was
// asked for:
//   "--channels 0-99: board 0 (8040) has analog inputs 0 to 15, first to last"
//   "board 1 (8001) has no analog inputs"
//   "--bit 40: board 0 (8001) has lines 0 to 31"
// `option` is how the command line gave it ("--channels 0-99").  A board
// that lacks the feature altogether is left to the library to answer.
std::optional<std::string> RefuseAnalogInputs(const BoardFacts &board);
std::optional<std::string> RefuseChannels(const BoardFacts &board, const std::string &option,
                                          uint32_t first, uint32_t last);
std::optional<std::string> RefuseLine(const BoardFacts &board, const std::string &option,
                                      uint64_t line);
std::optional<std::string> RefuseByte(const BoardFacts &board, const std::string &option,
                                      uint64_t byte);

// The linked entries as "0 (8001 NAME), 2 (8040 NAME)"; empty when none.
std::string LinkedBoards();

// Reports a failed QueryBoard: a device option that selects no board (or
// several) is told with the entries that exist; any other failure as
// LibraryFailure does.  Returns kExitLibraryError.
int BoardFailure(const std::string &command, uint32_t device, const std::string &function,
                 uint32_t code);

}  // namespace mirbax::tool
