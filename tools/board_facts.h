// What a subcommand needs to know about its board before a call: the entry
// the device option resolves to and the sizes QueryDeviceInfo reports.
#pragma once

#include <cstdint>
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

// The linked entries as "0 (8001 NAME), 2 (8040 NAME)"; empty when none.
std::string LinkedBoards();

// Reports a failed QueryBoard: a device option that selects no board (or
// several) is told with the entries that exist; any other failure as
// LibraryFailure does.  Returns kExitLibraryError.
int BoardFailure(const std::string &command, uint32_t device, const std::string &function,
                 uint32_t code);

}  // namespace mirbax::tool
