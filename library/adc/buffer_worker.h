// The buffer worker of a continuous acquisition: the thread that hands the
// filled pool buffers to the application's callback, in arrival order, and
// makes the end-stream call.  It exists only for the starts with a
// callback; without one, ADC_GetBuf takes the buffers from the pool.
#pragma once

#include <mirbax.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "adc/buffer_pool.h"
#include "adc/worker_thread.h"

namespace mirbax {

class TADCContAcqWorker;
class TRingAcqData;

// What the buffer worker delivers, and to whom.
struct TContDeliveryStart {
  uint32_t DeviceIndex = 0;
  std::shared_ptr<TContBufPool> Pool;
  PContCallback Callback = nullptr;  // never null
  uint32_t Context = 0;
  // The ring a ring acquisition feeds (ring.cpp); none for the callback starts.
  std::shared_ptr<TRingAcqData> Ring;
  // Weak: the acquisition worker does not know its buffer worker, and
  // neither keeps the other alive.
  std::weak_ptr<TADCContAcqWorker> Acquisition;
};

class TADCContBufWorker : public WorkerThread {
 public:
  explicit TADCContBufWorker(TContDeliveryStart start);
  ~TADCContBufWorker() override { Join(); }

  const std::shared_ptr<TRingAcqData> &Ring() const { return start_.Ring; }

  // The end was asked from the callback, or the link has ended: buffers
  // still queued are not delivered any more; the end-stream call follows
  // the buffer being delivered now, if any.
  void StopDelivering();
  // The end was asked from inside the callback, which runs on this worker:
  // the end is carried out here once the callback has returned.
  void EndAfterCallback();
  bool EndedFromCallback() const { return endedFromCallback_.load(); }

  // A retired worker stops delivering and ends.
  void RequestEnd() override { StopDelivering(); }

 protected:
  void Execute() override;

 private:
  // The next queued buffer, or null once the stream has ended and every
  // queued buffer was taken, or delivering has stopped.
  TContBuf *NextToDeliver();
  void DeliverSafely(uint16_t *pBuf, uint32_t size, uint32_t flags);

  const TContDeliveryStart start_;
  std::atomic<bool> stopDelivering_{false};
  std::atomic<bool> endedFromCallback_{false};
};

}  // namespace mirbax
