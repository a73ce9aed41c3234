// TDACWorker: the thread that feeds a waveform-FIFO board.
//
// The application's frame calls cut the waveform into 8192-byte buffers and
// queue them in DACData of the link's DAC state (dac_state.h) under
// hDACDataMutex, releasing hDACDataSem once per buffer.  The worker holds the
// state of the link it was started on: it never sees another link's queue.  The worker takes the buffers oldest first and
// sends each to bulk OUT pipe 0x02; once 163,840 bytes have gone it starts
// the output by itself.  A close queues the end of the waveform, sets
// bDACClosing and releases the semaphore once more than it queued: the worker
// sends every buffer still queued, then finds the queue empty while closing
// and ends.
//
// The worker also ends, discarding what is queued, when it is asked to stop
// (a new open finds a worker left over, or a new link retires it) and by
// itself when its link ends (the board was removed, closed, or another board
// linked into the entry): nothing queued could reach its board then.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/link_owner.h"
#include "core/sync.h"

namespace mirbax {

struct TDACState;

class TDACWorker : public TLinkWorker {
 public:
  // Created suspended: nothing runs until Start.
  TDACWorker(int32_t Index, std::shared_ptr<TDACState> state)
      : Index(Index), state_(std::move(state)) {}
  ~TDACWorker() override;

  void Start();
  // Ends the worker after the buffer it is sending; what is queued is dropped.
  void RequestStop();
  // Waits until the thread has ended (also when it was never started).
  void WaitFor();
  // True once the worker has left its loop and cleaned up.
  bool Finished() const { return finished_.IsSet(); }

  void RequestEnd() override { RequestStop(); }
  bool HasEnded() const override { return Finished(); }

  // The buffers this worker has handed to the platform that it still holds
  // (writes that returned once queued and have not completed): the frame
  // calls count them as queued, so the board's backlog is bounded alike on
  // every backend.  Counted after each write; the buffer the worker has in
  // hand meanwhile is the one the queue's bound allows for.
  uint32_t BuffersHeldByDriver() const { return heldByDriver_.load(); }

  // An empty buffer to fill for the queue: one the worker has sent when it
  // has one spare (its memory kept), else a new one.
  std::string SpareBuffer() EXCLUDES(spareMutex_);

  const int32_t Index;  // the device index served

 private:
  // The DAC state of the worker's link; the state holds the worker until the
  // output closes or the link is dropped (which breaks the cycle).
  const std::shared_ptr<TDACState> state_;

  void Execute();
  void SendBuffers();
  // Ends the waveform pipe's stream: waits until every queued write landed.
  void FlushStream();
  void KeepSpare(std::string &&buffer) EXCLUDES(spareMutex_);
  // The entry still holds this worker's link.
  bool LinkHeld() const;

  // Sent buffers, kept for the next frames (at most as many as can be queued).
  Mutex spareMutex_;
  std::vector<std::string> spare_ GUARDED_BY(spareMutex_);

  // Notes what the platform holds of the waveform stream now.
  void CountHeldBuffers();

  std::atomic<bool> stopRequested_{false};
  std::atomic<uint32_t> heldByDriver_{0};
  Event finished_;
  std::thread thread_;
};

}  // namespace mirbax
