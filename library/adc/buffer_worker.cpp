#include "adc/buffer_worker.h"

#include <utility>

#include "adc/continuous.h"
#include "core/result_codes.h"

namespace mirbax {

TADCContBufWorker::TADCContBufWorker(TContDeliveryStart start) : start_(std::move(start)) {
  OwnLinkOf(start_.DeviceIndex);
}

TContBuf *TADCContBufWorker::NextToDeliver() {
  TContBufPool &pool = *start_.Pool;
  for (;;) {
    if (TContBuf *buffer = pool.GetDataBuf(std::nullopt)) return buffer;
    // Woken without data: by the end of the stream, or by a stop.
    if (pool.StreamEnded() || stopDelivering_.load()) return nullptr;
  }
}

void TADCContBufWorker::DeliverSafely(uint16_t *pBuf, uint32_t size, uint32_t flags) {
  // A C callback cannot throw, but one built with a C++ compiler might: the
  // stream goes on regardless.
  try {
    start_.Callback(pBuf, size, flags, start_.Context);
  } catch (...) {
  }
}

void TADCContBufWorker::StopDelivering() {
  stopDelivering_.store(true);
  start_.Pool->WakeConsumer();
}

void TADCContBufWorker::EndAfterCallback() {
  endedFromCallback_.store(true);
  StopDelivering();
}

void TADCContBufWorker::Execute() {
  TContBufPool &pool = *start_.Pool;
  while (!stopDelivering_.load()) {
    TContBuf *buffer = NextToDeliver();
    if (buffer == nullptr) break;
    if (stopDelivering_.load()) {
      pool.PutBlankBuf(buffer);
      break;
    }
    if (buffer->UsedSize != 0 || buffer->Flags != 0)
      DeliverSafely(buffer->Samples(), buffer->UsedSize, buffer->Flags);
    pool.PutBlankBuf(buffer);
  }
  if (endedFromCallback_.load()) {
    if (const std::shared_ptr<TADCContAcqWorker> acquisition = start_.Acquisition.lock())
      StopAcquisition(*acquisition);
  }
  DeliverSafely(nullptr, 0, CallbackFlag_EndStream);
  SetReturnValue(ERROR_OPERATION_ABORTED);
}

}  // namespace mirbax
