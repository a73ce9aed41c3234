#include "board_registry.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "board_description.h"
#include "board_inputs.h"
#include "library_api.h"
#include "shared/result_codes.h"

namespace mirbax::tool::serve {

namespace {

std::string SerialAddress(uint32_t entry, std::optional<uint64_t> serial) {
  char text[24];
  if (serial && *serial != 0)
    std::snprintf(text, sizeof text, "%016" PRIX64, *serial);
  else
    std::snprintf(text, sizeof text, "entry-%u", entry);
  return text;
}

// The codes of a board that is no longer there: no board at that entry,
// its handle closed, the device not connected.
bool WentAway(uint32_t code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_INVALID_HANDLE ||
         code == ERROR_DEVICE_NOT_CONNECTED;
}

// What the board at `entry` tells of itself, with as few questions as
// possible.
struct Identity {
  bool linked = false;                // false: it went away
  std::optional<std::string> serial;  // nothing: it did not answer now
};

// A board's answer can fail now and then while it streams at full rate
// (the control transfer waits behind the bulk data): that is no reason to
// take it for another board or for gone.
Identity Identify(uint32_t entry) {
  uint32_t pid = 0, dioBytes = 0, counterBlocks = 0;
  char name[128] = {};
  uint32_t nameSize = sizeof name - 1;
  if (const uint32_t result =
          QueryDeviceInfo(entry, &pid, &nameSize, name, &dioBytes, &counterBlocks))
    return {!WentAway(result), std::nullopt};
  uint64_t serial = 0;
  const uint32_t result = GetDeviceSerialNumber(entry, &serial);
  // No serial number programmed: the board is addressed by its entry.
  if (result == ERROR_NOT_SUPPORTED) return {true, SerialAddress(entry, std::nullopt)};
  if (result != ERROR_SUCCESS) return {!WentAway(result), std::nullopt};
  return {true, SerialAddress(entry, serial)};
}

std::optional<BoardRecord> Describe(uint32_t entry, const std::string &serial) {
  BoardDescription description;
  if (DescribeBoard(entry, description) != 0) return std::nullopt;
  BoardRecord board;
  board.serial = serial;
  board.entry = entry;
  board.pid = description.pid;
  board.model = description.name;
  board.dioBytes = description.dioBytes;
  board.counterBlocks = description.counterBlocks;
  // The acquisition streams through the same table the tool's scan layout
  // uses; a board without it has no streamed inputs for the server.
  if (const auto inputs = AnalogInputsOf(description.pid)) board.analogInputs = inputs->muxChannels;
  board.analogOutputs = description.product.dacOutputs;
  board.description = DescriptionJson(description);
  return board;
}

}  // namespace

nlohmann::json BoardJson(const BoardRecord &board) {
  char pid[8];
  std::snprintf(pid, sizeof pid, "%04X", board.pid);
  return {{"serial", board.serial},
          {"model", board.model},
          {"product_id", board.pid},
          {"product_id_hex", pid},
          {"entry", board.entry},
          {"present", board.present},
          {"description", board.description}};
}

bool BoardRegistry::NeedsDescription(const std::string &serial, uint32_t entry) const {
  std::lock_guard lock(mutex_);
  return std::none_of(boards_.begin(), boards_.end(), [&](const BoardRecord &known) {
    return known.serial == serial && known.entry == entry && known.present;
  });
}

std::optional<std::string> BoardRegistry::SerialAt(uint32_t entry) const {
  std::lock_guard lock(mutex_);
  for (const BoardRecord &known : boards_)
    if (known.entry == entry && known.present) return known.serial;
  return std::nullopt;
}

bool BoardRegistry::Refresh() {
  const uint32_t mask = GetDevices();
  std::vector<std::string> linked;
  std::vector<BoardRecord> described;
  for (uint32_t entry = 0; entry < MIRBAX_MAX_DEVICES; ++entry) {
    if (!(mask & (1u << entry))) continue;
    const Identity identity = Identify(entry);
    if (!identity.linked) continue;
    const auto &serial = identity.serial;
    if (!serial) {
      // Still linked but silent for now: the board known there stays.
      if (auto known = SerialAt(entry)) linked.push_back(*known);
      continue;
    }
    if (!NeedsDescription(*serial, entry)) {
      linked.push_back(*serial);
    } else if (auto board = Describe(entry, *serial)) {
      linked.push_back(board->serial);
      described.push_back(std::move(*board));
    }
  }
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (BoardRecord &known : boards_) {
    const bool present = std::find(linked.begin(), linked.end(), known.serial) != linked.end();
    changed |= known.present != present;
    if (present && !known.present) ++known.comings;
    known.present = present;
  }
  for (BoardRecord &board : described) {
    auto known = std::find_if(boards_.begin(), boards_.end(),
                              [&](const auto &old) { return old.serial == board.serial; });
    if (known == boards_.end()) {
      boards_.push_back(std::move(board));
      changed = true;
    } else if (known->description != board.description || known->entry != board.entry) {
      board.comings = known->comings;
      *known = std::move(board);
      changed = true;
    }
  }
  return changed;
}

std::vector<BoardRecord> BoardRegistry::Boards() const {
  std::lock_guard lock(mutex_);
  return boards_;
}

std::optional<BoardRecord> BoardRegistry::Find(const std::string &serial) const {
  std::lock_guard lock(mutex_);
  for (const BoardRecord &board : boards_)
    if (board.serial == serial && board.present) return board;
  return std::nullopt;
}

}  // namespace mirbax::tool::serve
