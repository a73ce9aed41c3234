// --sim [PID[:driver] | FILE]...: simulated boards for the tool to run on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirbax::tool {

// Attaches one simulated board per "PID[:driver]" word: PID in hex; driver
// 1 WinUSB, 2 or 3 CyUSB (default 3), or "loader" for a board waiting for
// firmware under that product ID.  A word naming a file (it holds '/' or
// '.') plugs in the board set the file describes, "default" the built-in
// default board set.  (A rig MIRBAXSIM_BOARDS names is plugged in by the
// library itself.)  The boards keep their programmed clocks in real time
// ("pacing" 1, as board-set files do).  False with a message on a bad word
// or file.
bool AttachSimulatedBoards(const std::vector<std::string> &specs, std::string &error);

// The handles of the simulated boards plugged in, in attach order.
const std::vector<uint32_t> &SimulatedBoards();

}  // namespace mirbax::tool
