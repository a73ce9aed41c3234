// One-block background acquisition: the TADCWorker and what the other
// acquisition paths share with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "adc/worker_thread.h"
#include "core/device_table.h"
#include "core/sync.h"

namespace mirbax {

// How a board's streaming is started and stopped.
enum TBCStyle : uint8_t {
  bsADC = 0,  // a board with bulk acquisition: armed with a sample count
  bsDIO = 1,  // the DIO-stream board: started and stopped without a count
};

// The arming record of a one-block acquisition and the start and stop
// records of a continuous one (VRQ_BC_CONTROL data, little-endian).
inline constexpr uint8_t kArmBlockRecord[4] = {0x05, 0x00, 0x00, 0x00};
inline constexpr uint8_t kStartContinuousRecord[4] = {0x07, 0x00, 0x00, 0x01};
inline constexpr uint8_t kStopContinuousRecord[4] = {0x02, 0x00, 0x02, 0x00};

// Reads a caller-sized block from the bulk-in pipe into the caller's buffer.
class TADCWorker : public WorkerThread {
 public:
  ~TADCWorker() override { Join(); }

  uint32_t DI = 0;
  uint32_t TargetPipe = 0x86;
  std::atomic<int32_t> BytesLeft{0};  // written by the worker only, once started
  uint8_t *pTar = nullptr;            // next free position in the caller's buffer
  TBCStyle BCStyle = bsADC;
  uint32_t BlockSize = 0;
  std::atomic<bool> bAbort{false};    // written by the caller only
  std::vector<uint8_t> ADBuf;

  // A retired worker writes nothing more into the caller's buffer and stops
  // at its next read, as ADC_BulkAbort stops it.
  void RequestEnd() override {
    EndCallerWrites();
    bAbort.store(true);
  }

  // The worker's link has ended (closed, removed or followed by another):
  // from the return on, nothing is written into the caller's buffer; a
  // copy under way is waited for.  The library reports no acquisition from
  // then on, and the caller may reuse or free its buffer.
  void EndCallerWrites() EXCLUDES(callerMutex_);

 protected:
  void Execute() override;

 private:
  void SendStart();
  // Copies a completed read into the caller's buffer, unless its link has
  // ended: 0, 998 (the buffer is not writable) or 1617.
  uint32_t CopyRead(uint32_t length) EXCLUDES(callerMutex_);

  Mutex callerMutex_;  // held while the caller's buffer is written
  bool callerWritesEnded_ GUARDED_BY(callerMutex_) = false;
};

// An acquisition runs on the device: a bulk worker with bytes left, or
// either continuous worker attached.
bool AcquisitionRunning(const TLink &link);

// Starts a one-block acquisition of BufSize bytes into pBuf on `link` (the
// work of ADC_BulkAcquire) and gives the worker it started in `started`.
// 0, 1349, 87 a size that is not whole samples, 4 while another acquisition
// runs, or the link's end code when the link ended before the worker could
// be attached to it.
uint32_t StartBulkAcquisition(uint32_t di, TLink &link, uint32_t BufSize, void *pBuf,
                              std::shared_ptr<TADCWorker> &started);

}  // namespace mirbax
