// The DAC family's state of one link: the waveform output (its queue, flags
// and worker).  A DAC-through-stream board plays through the digital stream,
// whose state is the DIO family's (dio/dio_state.h).
//
// Made at the family's first use on a link and ended with the link
// (core/family_state.h): a new link's output and stream start closed.
//
// Locks: hDACDataMutex guards DACData (the semaphore counts its buffers);
// hDACFrameMutex serializes the frame calls of one output and guards
// PendingDACData; both are taken frame lock first.  The flags are atomic;
// WorkerThread is a guarded slot.
// DACsUsed and CtrDivisor are the calls' own (one output per entry); they
// are atomic because an application may set the count or the clock on one
// thread while another sends frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/device_table.h"

namespace mirbax {

class TDACWorker;

struct TDACState final : TFamilyState {
  static constexpr TFamilySlot kSlot = fsDAC;
  // DACsUsed starts at the open board's value.
  explicit TDACState(const TLink &link);

  // Waveform output.
  std::atomic<bool> bDACOpen{false};
  std::atomic<bool> bDACClosing{false};
  std::atomic<bool> bDACAborting{false};
  std::atomic<bool> bDACStarted{false};
  Mutex hDACFrameMutex;
  Mutex hDACDataMutex ACQUIRED_AFTER(hDACFrameMutex);
  std::vector<std::string> DACData GUARDED_BY(hDACDataMutex);  // queued output buffers
  Semaphore hDACDataSem;
  // Bytes of frames that do not fill a whole buffer yet.
  std::string PendingDACData GUARDED_BY(hDACFrameMutex);
  TSharedSlot<TDACWorker> WorkerThread;
  std::atomic<int32_t> DACsUsed{0};
  std::atomic<uint16_t> CtrDivisor{0};

  void LinkRemoved() override REQUIRES(LinkingMutex());
  void RetireWorkers(TDeviceData &device) override REQUIRES(LinkingMutex());
};

// The DAC state of `link`, made at its first use.
inline std::shared_ptr<TDACState> DACStateOf(const TLink &link) {
  return link.Family<TDACState>();
}

}  // namespace mirbax
