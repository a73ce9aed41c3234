// The acquisitions the server runs, one per board at most, by serial
// number.  When a board goes away its acquisition is ended (a recording is
// closed and marked as ended early); the settings stay, and when the board
// comes back the acquisition starts again with them, so the clients'
// display resumes, and the status says so.  A run that ends by itself while
// its board stays (a failed transfer, an overrun) is not restarted: it
// stays ended with the library's reason until a client starts a new one, so
// no gap in the data goes unnoticed.  A recording does not resume: a new
// one is asked for.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "board_registry.h"
#include "live_acquisition.h"

namespace mirbax::tool::serve {

class AcquisitionTable {
 public:
  // Starts an acquisition on the board; false with the library call and
  // code that failed (4 when one runs already).
  bool Start(const BoardRecord &board, const AcquisitionSettings &settings,
             std::string &failedFunction, uint32_t &code);
  // Ends the board's acquisition and forgets its settings; its final status,
  // or null when none ran.
  nlohmann::json Stop(const std::string &serial);
  // The running acquisition of the board, or null.
  std::shared_ptr<LiveAcquisition> Find(const std::string &serial) const;
  // Ends the acquisitions of boards gone (and collects why a run that ended
  // by itself ended); restarts those whose board is back.
  void Follow(const BoardRegistry &boards);
  // The status of the board's acquisition, also while it waits for its
  // board; null when there is none.
  nlohmann::json Status(const std::string &serial) const;
  // True when a running recording writes into `file`.
  bool RecordingInto(const std::string &file) const;
  // Ends everything (the server stops).
  void StopAll();

 private:
  struct Slot {
    AcquisitionSettings settings;
    std::shared_ptr<LiveAcquisition> live;  // null while the board is away
    nlohmann::json lastRecording;           // of the run ended when it went
    nlohmann::json previousEnd;             // why that run ended
    uint32_t replugRestarts = 0;
  };
  static nlohmann::json StatusOf(const Slot &slot);
  mutable std::mutex mutex_;
  std::map<std::string, Slot> slots_;
};

}  // namespace mirbax::tool::serve
