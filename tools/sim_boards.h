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
// default board set; no word at all plugs in the default board set too.  The
// boards keep their programmed
// clocks in real time ("pacing" 1, as board-set files do).  False with a
// message on a bad word, a product ID the library does not know, or a file
// that does not load.
bool AttachSimulatedBoards(std::vector<std::string> specs, std::string &error);

// The rig MIRBAXSIM_BOARDS names becomes the first word of `specs`, and the
// variable is cleared before the simulated library is loaded: the tool loads
// the file itself, so that one that does not load fails the command with its
// message instead of leaving a bus without boards.
void TakeBoardSetVariable(std::vector<std::string> &specs);

// The handles of the simulated boards plugged in, in attach order.
const std::vector<uint32_t> &SimulatedBoards();

// The product IDs of the boards plugged in as waiting for firmware.
const std::vector<uint32_t> &SimulatedLoaderPids();

}  // namespace mirbax::tool
