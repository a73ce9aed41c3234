// The boards the server shows, addressed by serial number: a board keeps
// its address when it is unplugged and plugged in again, whatever entry the
// library links it into.  A board that went away stays listed, marked
// absent, until it comes back.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirbax::tool::serve {

// A board as the server addresses it.  The facts the actions check come
// from the same description `mirbax info` decodes (board_description.h),
// read once when the board is found and again whenever it comes back.
struct BoardRecord {
  std::string serial;  // 16 hex digits; "entry-N" for a board without one
  uint32_t entry = 0;
  uint32_t pid = 0;
  std::string model;
  uint32_t dioBytes = 0;
  uint32_t counterBlocks = 0;
  uint32_t analogInputs = 0;  // 0: none streamed
  uint32_t analogOutputs = 0;
  bool present = true;
  // Counts the board's comings: 1 when first found, one more each time it
  // is found again after it went away.  What the server set on the board
  // holds within one coming only (a board comes back as from power-up).
  uint32_t comings = 1;
  nlohmann::json description;  // DescriptionJson, as `mirbax info --json` prints it
};

// {"serial", "model", "product_id", "product_id_hex", "entry", "present",
//  "description": {...}}
nlohmann::json BoardJson(const BoardRecord &board);

class BoardRegistry {
 public:
  // Links the attached boards (GetDevices) and updates the list: new boards
  // are added, boards no longer linked marked absent.  Only a board that is
  // new, came back or moved to another entry is described again: the
  // description asks the board several questions, and the list is refreshed
  // twice a second while acquisitions run.  True when anything changed.
  bool Refresh();
  std::vector<BoardRecord> Boards() const;
  // The present board of that serial number.
  std::optional<BoardRecord> Find(const std::string &serial) const;

 private:
  bool NeedsDescription(const std::string &serial, uint32_t entry) const;
  // The serial number of the present board at `entry`.
  std::optional<std::string> SerialAt(uint32_t entry) const;

  mutable std::mutex mutex_;
  std::vector<BoardRecord> boards_;
};

}  // namespace mirbax::tool::serve
