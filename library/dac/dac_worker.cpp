#include "dac/dac_worker.h"

#include <chrono>
#include <mutex>
#include <string>

#include "core/device_table.h"
#include "core/frame.h"
#include "core/result_codes.h"
#include "core/transport.h"
#include "dac/dac_state.h"
#include "dac/waveform.h"

namespace mirbax {

namespace {

// How often a worker with nothing to send checks that its board is still
// linked.  Only a board that went away is noticed this way; buffers and the
// close wake the worker at once.
constexpr auto kLinkCheckInterval = std::chrono::milliseconds(100);

}  // namespace

TDACWorker::~TDACWorker() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // the last reference went on the worker's own thread
    return;
  }
  // A worker that has ended is only joined: a wake-up now would go to the
  // queue of whatever link the entry holds by now.
  if (!Finished()) RequestStop();
  thread_.join();
}

void TDACWorker::Start() {
  thread_ = std::thread([this, self = KeepAlive()]() mutable {
    {
      const ThreadBinding binding(*this);
      Execute();
    }
    finished_.Set();
    self.reset();  // may be the last reference: nothing of *this after it
  });
}

bool TDACWorker::LinkHeld() const {
  return !LinkObject()->HasEnded();
}

void TDACWorker::RequestStop() {
  stopRequested_ = true;
  state_->hDACDataSem.Release();
}

void TDACWorker::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string TDACWorker::SpareBuffer() {
  MutexLock lock(spareMutex_);
  if (spare_.empty()) return {};
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void TDACWorker::KeepSpare(std::string &&buffer) {
  buffer.clear();
  MutexLock lock(spareMutex_);
  // As many as can be alive at once: a queue that was let grow by one frame's
  // buffers, and the one being sent.
  if (spare_.size() <= kMaxQueuedBuffers + kMaxBuffersPerFrame) spare_.push_back(std::move(buffer));
}

void TDACWorker::CountHeldBuffers() {
  // Only while the worker's own link holds the entry: the handle is then
  // the one its writes went out on.
  if (!LinkHeld()) return;
  heldByDriver_.store(BulkStreamWritesHeld(*LinkObject(), kWaveformPipe));
}

void TDACWorker::FlushStream() {
  std::vector<uint8_t> none;  // an OUT stream has nothing left over
  EndBulkStream(uint32_t(Index), kWaveformPipe, none);
  heldByDriver_.store(0);
}

void TDACWorker::SendBuffers() {
  int64_t budget = kAutoStartBytes;
  BeginBulkStream(uint32_t(Index), kWaveformPipe);
  for (;;) {
    if (!state_->hDACDataSem.AcquireFor(kLinkCheckInterval)) {
      if (!LinkHeld()) return;  // nothing queued can reach the board now
      CountHeldBuffers();        // what the board has taken meanwhile
      continue;
    }
    if (!LinkHeld()) {
      state_->hDACDataSem.Release();  // the unit stays with the queue
      return;
    }
    if (stopRequested_) return;
    std::string buffer;
    {
      MutexLock lock(state_->hDACDataMutex);
      if (!LinkHeld()) {
        state_->hDACDataSem.Release();  // the unit stays with the queue
        return;
      }
      if (state_->DACData.empty()) {
        if (state_->bDACClosing) return;
        continue;
      }
      buffer = std::move(state_->DACData.front());
      state_->DACData.erase(state_->DACData.begin());
    }
    // A buffer the board did not take is skipped: the waveform goes on.
    uint32_t sent = 0;
    if (::AWU_GenericBulkOut(uint32_t(Index), kWaveformPipe, buffer.data(),
                             uint32_t(buffer.size()), &sent) == ERROR_DEVICE_REMOVED)
      return;  // the board has gone: nothing more can reach it
    CountHeldBuffers();
    const std::size_t size = buffer.size();
    KeepSpare(std::move(buffer));
    if (budget > 0) {
      budget -= int64_t(size);
      if (budget <= 0) {
        budget = 0;
        // The board starts on what it holds: the queued writes land first.
        FlushStream();
        AutoStartOutput(uint32_t(Index));
        BeginBulkStream(uint32_t(Index), kWaveformPipe);
      }
    }
    if (stopRequested_) return;
  }
}

void TDACWorker::Execute() {
  try {
    SendBuffers();
  } catch (...) {
    // Any failure inside an iteration ends the worker; the clean-up runs.
  }
  FlushStream();  // every buffer sent reaches the board before the close goes on
  // The queue and the flags are this link's own.
  MutexLock lock(state_->hDACDataMutex);
  state_->DACData.clear();
  while (state_->hDACDataSem.TryAcquire()) {
  }
  state_->bDACClosing = false;
  state_->bDACAborting = false;
  state_->bDACStarted = false;
}

}  // namespace mirbax
