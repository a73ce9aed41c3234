/*
 * Keeps one slot per board serial under one mutex, holding the live run, the settings it started
 * with, the recording and end reason left by a run whose board went away, and a restart count.
 * Start and Stop create and remove slots. Follow, given the registry, stops runs whose board is
 * gone or has a new entry and restarts waiting slots with their saved settings. Find hands out a
 * shared pointer, so a caller can go on using a run after the lock is released.
 */
#include "acquisition_table.h"

namespace mirbax::tool::serve {

bool AcquisitionTable::Start(const BoardRecord &board, const AcquisitionSettings &settings,
                             std::string &failedFunction, uint32_t &code) {
  std::lock_guard lock(mutex_);
  auto &slot = slots_[board.serial];
  // A run that is still going is refused with "start", which the caller turns into 409; a slot
  // whose run has ended is stopped and replaced.
  if (slot.live && slot.live->Running()) {
    failedFunction = "start";
    code = 4;
    return false;
  }
  if (slot.live) slot.live->Stop();
  slot.live = LiveAcquisition::Start(board, settings, failedFunction, code);
  slot.settings = settings;
  slot.lastRecording = nullptr;
  slot.previousEnd = nullptr;
  slot.replugRestarts = 0;
  // operator[] created the slot; a failed start removes it, so no slot is left waiting for a board
  // it could not start on.
  if (!slot.live) slots_.erase(board.serial);
  return slots_.count(board.serial) != 0;
}

nlohmann::json AcquisitionTable::Stop(const std::string &serial) {
  std::shared_ptr<LiveAcquisition> live;
  {
    std::lock_guard lock(mutex_);
    const auto found = slots_.find(serial);
    if (found == slots_.end()) return nullptr;
    // The run leaves the table under the lock but is stopped after the lock is released, so other
    // table calls are not held while it stops.
    live = std::move(found->second.live);
    slots_.erase(found);
  }
  // A slot waiting for its board is simply removed, which also ends its restarts.
  if (!live) return nlohmann::json{{"running", false}};
  live->Stop();
  return live->Status();
}

std::shared_ptr<LiveAcquisition> AcquisitionTable::Find(const std::string &serial) const {
  std::lock_guard lock(mutex_);
  const auto found = slots_.find(serial);
  return found == slots_.end() ? nullptr : found->second.live;
}

void AcquisitionTable::Follow(const BoardRegistry &boards) {
  std::lock_guard lock(mutex_);
  for (auto &[serial, slot] : slots_) {
    const auto board = boards.Find(serial);
    // A changed entry means the board was plugged in again; its recording status and end reason
    // are kept for the waiting slot's status.
    if (slot.live && (!board || board->entry != slot.live->Entry())) {
      slot.live->Stop();
      const nlohmann::json status = slot.live->Status();
      slot.lastRecording = status["recording"];
      slot.previousEnd = status.value("end", nlohmann::json{{"message", "the board went away"}});
      slot.live.reset();
    } else if (slot.live && slot.live->EndedByItself()) {
      slot.live->Stop();  // idempotent: collects the library's reason once
    }
    // A failed restart leaves the slot waiting, and it is tried again on the next Follow.
    if (!slot.live && board) {
      std::string function;
      uint32_t code = 0;
      slot.live = LiveAcquisition::Start(*board, slot.settings, function, code);
      if (slot.live) {
        slot.live->SetLastRecording(slot.lastRecording);
        ++slot.replugRestarts;
      }
    }
  }
}

nlohmann::json AcquisitionTable::StatusOf(const Slot &slot) {
  nlohmann::json status;
  if (slot.live) {
    status = slot.live->Status();
  } else {
    status = {{"running", false},
              {"waiting_for_board", true},
              {"scan_rate", slot.settings.scanRate},
              {"recording", slot.lastRecording}};
  }
  if (!slot.previousEnd.is_null()) status["previous_end"] = slot.previousEnd;
  if (slot.replugRestarts > 0) status["restarts_after_replug"] = slot.replugRestarts;
  return status;
}

nlohmann::json AcquisitionTable::Status(const std::string &serial) const {
  std::lock_guard lock(mutex_);
  const auto found = slots_.find(serial);
  if (found == slots_.end()) return nullptr;
  return StatusOf(found->second);
}

// Compares the file name exactly with that of each running recording.
bool AcquisitionTable::RecordingInto(const std::string &file) const {
  std::lock_guard lock(mutex_);
  for (const auto &[serial, slot] : slots_) {
    if (!slot.live) continue;
    const nlohmann::json recording = slot.live->Status()["recording"];
    if (recording.is_object() && recording.value("running", false) &&
        recording.value("file", "") == file)
      return true;
  }
  return false;
}

void AcquisitionTable::StopAll() {
  std::lock_guard lock(mutex_);
  for (auto &[serial, slot] : slots_)
    if (slot.live) slot.live->Stop();
  slots_.clear();
}

}  // namespace mirbax::tool::serve
