// Board-set files: a rig of simulated boards described in JSON (models,
// serial numbers, options, signals, patterns, faults), so an application
// runs unchanged on a configured simulated rig.  docs/simulated-boards.md
// gives the format.
//
// The simulated bus loads the file named by the environment variable
// MIRBAXSIM_BOARDS when it is first used; MIRBAXSIM_LoadBoardSet loads one
// on request.  A file that cannot be read or is not valid attaches nothing.
#pragma once

#include <string>
#include <string_view>

namespace mirbax::sim {

class Bus;

inline constexpr char kBoardSetVariable[] = "MIRBAXSIM_BOARDS";

struct BoardSetResult {
  uint32_t error = 0;   // 0, 2 (no such file) or 13 (not a valid board set)
  std::string message;  // what was wrong, for a person
};

// Loads the board set of the file at `path` onto `bus`; relative sample
// files are found beside it.
BoardSetResult LoadBoardSetFile(Bus &bus, const std::string &path);
// Loads a board set given as JSON text; `baseDirectory` resolves relative
// sample files.
BoardSetResult LoadBoardSetText(Bus &bus, std::string_view text, const std::string &baseDirectory);

// The board set a bare `mirbax --sim` and the Python helper start with:
// full-scale sines with a little noise on the analog inputs, counting
// digital ports.
std::string_view DefaultBoardSet();

// Loads the file MIRBAXSIM_BOARDS names, if set; a failure is told on
// standard error.
void LoadBoardSetFromEnvironment(Bus &bus);

}  // namespace mirbax::sim
