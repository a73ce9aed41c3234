/*
 * Plugs simulated boards into the simulated library, from command-line words or board-set files,
 * and remembers what was plugged. AttachSimulatedBoards handles each word in order. It loads a
 * board set for 'default' or a file name, and attaches a single board otherwise. Afterwards it
 * fills the file-level lists that SimulatedBoards and SimulatedLoaderPids return. With the
 * real-board library it does nothing and succeeds.
 */
#include "sim_boards.h"

#include <cstdio>
#include <cstdlib>

#include "board_description.h"
#include "library_api.h"

namespace mirbax::tool {

namespace {

std::vector<uint32_t> attached;
std::vector<uint32_t> loaderPids;

bool ParseHex(const std::string &text, uint32_t &value) {
  // Takes at most four hex digits, and the whole text must parse: '1a2b' passes, while '12345' and
  // '1g' fail.
  if (text.empty() || text.size() > 4) return false;
  char *end = nullptr;
  value = uint32_t(std::strtoul(text.c_str(), &end, 16));
  return *end == '\0';
}

// A waiting board's path ends with the product-ID tag the loader reads.
uint32_t AttachLoader(uint32_t pid, uint32_t &board) {
  char tag[32];
  // Product ID 0x1a gives the tag 'vid_0000&pid_001a'.
  std::snprintf(tag, sizeof tag, "vid_0000&pid_%04x", pid);
  return Api().MIRBAXSIM_AttachLoader(tag, &board);
}

bool NamesFile(const std::string &word) {
  return word.find('/') != std::string::npos || word.find('.') != std::string::npos;
}

bool LoadBoardSet(const char *path, std::string &error) {
  char message[1024] = "";
  uint32_t size = sizeof message;
  const uint32_t result = Api().MIRBAXSIM_LoadBoardSet(path, message, &size);
  if (result == 0) return true;
  error = std::string("cannot load board set: ") + message;
  return false;
}

std::vector<uint32_t> PluggedBoards() {
  // Starts with room for 64. While the library answers 122, the vector is resized to count and the
  // call repeats.
  std::vector<uint32_t> boards(64);
  uint32_t count = uint32_t(boards.size());
  while (Api().MIRBAXSIM_ListBoards(boards.data(), &count) == 122) boards.resize(count);
  boards.resize(count);
  return boards;
}

}  // namespace

void TakeBoardSetVariable(std::vector<std::string> &specs) {
  const char *rig = std::getenv("MIRBAXSIM_BOARDS");
  if (!rig) return;
  // An empty value adds no word but is still cleared.
  if (*rig) specs.insert(specs.begin(), rig);
  unsetenv("MIRBAXSIM_BOARDS");
}

bool AttachSimulatedBoards(std::vector<std::string> specs, std::string &error) {
  if (!Simulated()) return true;  // the library of real boards has no simulated bus
  if (specs.empty()) specs.push_back("default");
  for (const std::string &spec : specs) {
    if (spec == "default" || NamesFile(spec)) {
      if (!LoadBoardSet(spec == "default" ? nullptr : spec.c_str(), error)) return false;
      continue;
    }
    const auto colon = spec.find(':');
    uint32_t pid = 0;
    uint32_t driver = MIRBAXSIM_DRIVER_CYUSB3;
    bool loader = false;
    bool ok = ParseHex(spec.substr(0, colon), pid);
    if (ok && colon != std::string::npos) {
      const std::string driverText = spec.substr(colon + 1);
      loader = driverText == "loader";
      ok = loader || driverText == "1" || driverText == "2" || driverText == "3";
      // driver takes the digit's value, 1 to 3; 'loader' keeps the default.
      if (ok && !loader) driver = uint32_t(driverText[0] - '0');
    }
    if (!ok) {
      error = "bad simulated board '" + spec +
              "': want PID[:driver], PID in hex, driver 1-3 or 'loader'";
      return false;
    }
    // A board of an ID the library does not know would link as a nameless
    // board that can do nothing: refused, with the IDs there are.
    if (!loader && !IsKnownProductId(pid)) {
      error = "unknown product ID '" + spec.substr(0, colon) + "'; the library knows " +
              KnownProductIdsText();
      return false;
    }
    uint32_t board = 0;
    const uint32_t result =
        loader ? AttachLoader(pid, board) : Api().MIRBAXSIM_Attach(pid, driver, &board);
    if (result != 0) {
      error = "cannot attach simulated board '" + spec + "'";
      return false;
    }
    if (loader) loaderPids.push_back(pid);
    // A developer's boards keep time as real ones do.
    Api().MIRBAXSIM_SetOption(board, "pacing", 1);
  }
  // Read back from the library's list, so it holds boards from board sets too, not only single
  // words.
  attached = PluggedBoards();
  return true;
}

const std::vector<uint32_t> &SimulatedBoards() { return attached; }

const std::vector<uint32_t> &SimulatedLoaderPids() { return loaderPids; }

}  // namespace mirbax::tool
