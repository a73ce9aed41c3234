#include "board_registry.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "board_inputs.h"
#include "library_api.h"

namespace mirbax::tool::serve {

namespace {

std::string Latin1ToUtf8(const char *latin1, std::size_t size) {
  std::string utf8;
  for (std::size_t i = 0; i < size && latin1[i]; ++i) {
    const unsigned char c = latin1[i];
    if (c < 0x80) {
      utf8.push_back(char(c));
    } else {
      utf8.push_back(char(0xC0 | (c >> 6)));
      utf8.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

std::optional<BoardRecord> Describe(uint32_t entry) {
  BoardRecord board;
  board.entry = entry;
  char name[128] = {};
  uint32_t nameSize = sizeof name - 1;
  if (QueryDeviceInfo(entry, &board.pid, &nameSize, name, &board.dioBytes,
                      &board.counterBlocks) != 0)
    return std::nullopt;
  board.model = Latin1ToUtf8(name, std::min<std::size_t>(nameSize, sizeof name - 1));
  uint64_t serial = 0;
  char text[24];
  if (GetDeviceSerialNumber(entry, &serial) == 0 && serial != 0)
    std::snprintf(text, sizeof text, "%016" PRIX64, serial);
  else
    std::snprintf(text, sizeof text, "entry-%u", entry);
  board.serial = text;
  if (const auto inputs = AnalogInputsOf(board.pid)) board.analogInputs = inputs->muxChannels;
  TPNPData record{};
  uint32_t size = sizeof record - 1;
  if (MIRBAX_QuerySimplePNPData(entry, reinterpret_cast<uint8_t *>(&record) + 1, &size) == 0 &&
      size > 0) {
    board.dacWords = record.nDACWords;
    board.debounce = record.HasDeb != 0;
    board.latches = record.HasLatch != 0;
  }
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
          {"description",
           {{"digital_bytes", board.dioBytes},
            {"digital_lines", board.dioBytes * 8},
            {"counter_blocks", board.counterBlocks},
            {"counters", board.counterBlocks * 3},
            {"analog_inputs", board.analogInputs},
            {"analog_outputs", board.dacWords},
            {"debounce", board.debounce},
            {"latches", board.latches}}}};
}

bool BoardRegistry::Refresh() {
  const uint32_t mask = GetDevices();
  std::vector<BoardRecord> linked;
  for (uint32_t entry = 0; entry < MIRBAX_MAX_DEVICES; ++entry)
    if (mask & (1u << entry))
      if (auto board = Describe(entry)) linked.push_back(std::move(*board));
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (BoardRecord &known : boards_) {
    const bool present = std::any_of(linked.begin(), linked.end(),
                                     [&](const auto &board) { return board.serial == known.serial; });
    changed |= known.present != present;
    known.present = present;
  }
  for (BoardRecord &board : linked) {
    auto known = std::find_if(boards_.begin(), boards_.end(),
                              [&](const auto &old) { return old.serial == board.serial; });
    if (known == boards_.end()) {
      boards_.push_back(std::move(board));
      changed = true;
    } else if (known->entry != board.entry) {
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
