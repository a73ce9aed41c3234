// Continuous acquisition: the acquisition worker and the start and end of a
// stream, shared by the callback starts and the ring start.
#pragma once

#include <mirbax.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "adc/adc_state.h"
#include "adc/bulk_acquire.h"
#include "adc/buffer_pool.h"
#include "adc/buffer_worker.h"
#include "adc/worker_thread.h"
#include "core/device_table.h"
#include "core/sync.h"

namespace mirbax {

// How the acquisition worker reads: what a start request fixes.
struct TContAcqStart {
  uint32_t DeviceIndex = 0;
  std::shared_ptr<TContBufPool> Pool;
  TBCStyle BCStyle = bsADC;
  bool bCounterControl = false;  // started by the counters at DivisorA, DivisorB
  uint16_t DivisorA = 0;
  uint16_t DivisorB = 0;
};

// Fills blank pool buffers from the bulk-in pipe and queues them in arrival
// order; never waits for the consumer.  Owns the pool.
class TADCContAcqWorker : public WorkerThread {
 public:
  explicit TADCContAcqWorker(TContAcqStart start);
  ~TADCContAcqWorker() override { Join(); }

  uint32_t DeviceIndex() const { return start_.DeviceIndex; }
  TContBufPool &Pool() const { return *start_.Pool; }
  const std::shared_ptr<TContBufPool> &SharedPool() const { return start_.Pool; }
  // The stream's state: ERROR_SUCCESS, or the code of the failure that ended it.
  uint32_t IOStatus() const { return ioStatus_.load(); }
  // Waits until the start request has been sent, or the thread has ended
  // without it.
  void WaitUntilStarted() const;
  // The stream's reads have ended: the worker stops the board and takes
  // what the pipe and the board still hold.
  bool Draining() const { return draining_.load(); }

 protected:
  void Execute() override;

 private:
  void SendStart();
  void SendStop();
  // A transfer failed: the stream ends with `code`.
  void RecordFailure(uint32_t code);
  // The bytes the board still held after the stop, in buffers.
  void DrainBoard();
  // Ends the pipe stream and hands on, as data buffers, what the transfers
  // queued ahead received that no read took.
  void DeliverStreamRest();

  const TContAcqStart start_;
  const uint32_t DI;  // the entry, as the transport calls name it
  std::atomic<uint32_t> ioStatus_{0};
  std::atomic<bool> draining_{false};
  mutable Event started_;
};

// How a stream is started.
struct TContStart {
  uint32_t BytesPerBuf = 0;
  uint32_t BaseBufCount = 0;
  PContCallback Callback = nullptr;  // none: ADC_GetBuf takes the buffers
  uint32_t Context = 0;
  bool bCounterControl = false;
  uint16_t DivisorA = 0, DivisorB = 0;
  std::shared_ptr<TRingAcqData> Ring{};  // the ring start's ring
};

// Creates the pool and the acquisition worker, and the buffer worker when
// there is a callback; attaches them to the link, starts them and waits
// until the board's start request has been sent.  The caller has done every
// check, on its snapshot `caps` of the board's capabilities.  0, or the
// link's end code when it ended before the workers could be attached
// (nothing is started then).
uint32_t StartContinuousWorkers(uint32_t DeviceIndex, TLink &link, const TCapabilities &caps,
                                const TContStart &start);

// Ends the loan of the buffer ADC_GetBuf lent last on the entry, if any:
// the buffer goes back to the pool that lent it.
void EndBufferLoan(TDeviceData &device);

// Asks the acquisition worker to stop and aborts its read until it has
// ended (a read begun just after an abort would wait for a whole buffer).
// Does not join.
void StopAcquisition(TADCContAcqWorker &worker);

// True on a worker thread of entry `di` (a callback runs on the buffer
// worker): such a thread must not wait for the entry's acquisition control,
// which an end may hold while it waits for that very thread.
bool OnOwnWorker(uint32_t di);

// The entry's acquisition control (the state's hADCControlMutex), held by
// every start for its scope; not taken on the entry's own worker threads,
// whose starts CheckAcquisitionIdle refuses.  The lock is the state's: hold
// `adc` for as long as the control.
class SCOPED_CAPABILITY TAcquisitionControl {
 public:
  TAcquisitionControl(uint32_t di, TADCState &adc) ACQUIRE(adc.hADCControlMutex);
  ~TAcquisitionControl() RELEASE();
  TAcquisitionControl(const TAcquisitionControl &) = delete;
  TAcquisitionControl &operator=(const TAcquisitionControl &) = delete;

 private:
  Mutex *held_ = nullptr;  // null on the entry's own worker: nothing taken
};

// The start checks every acquisition start shares once its own are done:
// 4 while an acquisition runs, also when asked from the running
// acquisition's own callback.  Workers of an acquisition ended from its
// callback are freed here, so a new start can follow.  `adc` is the
// entry's ADC state; call with its control held (TAcquisitionControl).
uint32_t CheckAcquisitionIdle(uint32_t di, TLink &link, TADCState &adc)
    REQUIRES(adc.hADCControlMutex);

// True when the board streams analog inputs (bulk or digital-stream ADC):
// what a continuous acquisition or a ring needs.
bool HasStreamInputs(const TCapabilities &caps);

}  // namespace mirbax
