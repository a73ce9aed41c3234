// The pulse-width monitor: a worker that reads every counter of a board
// over and over and records, per counter, the value it held in two
// successive readings.  The application programs the counters itself; the
// monitor only watches them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/link_owner.h"
#include "core/sync.h"

namespace mirbax {

class TCtrMonitorThread : public TLinkWorker {
 public:
  // A monitor of device DI with `counters` entries (3 per block), all 0,
  // owned by the caller's link of DI.
  TCtrMonitorThread(uint32_t DI, std::size_t counters);
  // Asks the worker to stop and waits for it to finish its pass.
  ~TCtrMonitorThread() override;

  void Start();
  void Stop();

  void RequestEnd() override;
  bool HasEnded() const override { return ended_.IsSet(); }
  // Why the monitor ended by itself (its board gone: 1617); 0 while it runs
  // or when it was stopped.
  uint32_t EndReason() const { return endReason_.load(); }
  // True once the worker has left its loop (asked to stop, or the board has
  // gone) within the time given.
  template <typename Rep, typename Period>
  bool WaitUntilEnded(std::chrono::duration<Rep, Period> timeout) {
    return ended_.WaitFor(timeout);
  }

  // The latest stable value of counter `entry` (block * 3 + counter), or 0
  // when none is pending; the entry is 0 afterwards.
  uint16_t TakeMeasurement(std::size_t entry) EXCLUDES(hListMutex);

 private:
  void Execute(std::stop_token stop);
  // The counts of all counters through the transport: a result code.
  uint32_t ReadCounts(std::vector<uint16_t> &into);
  // One reading of all counters; false when the monitor must end.
  bool ReadAll(std::vector<uint16_t> &into);
  void RecordStableCounts(const std::vector<uint16_t> &A, const std::vector<uint16_t> &B)
      EXCLUDES(hListMutex);

  const std::size_t Counters;  // entries of MeasuredPulseWidth, fixed at the start
  Mutex hListMutex;
  // 0 = no measurement pending.
  std::vector<uint16_t> MeasuredPulseWidth GUARDED_BY(hListMutex);
  Event ended_;
  std::atomic<uint32_t> endReason_{0};
  std::jthread thread_;
};

}  // namespace mirbax
