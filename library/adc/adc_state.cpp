/*
 * Carries out the two end-of-link steps: refusing the bulk worker's further copies into its
 * caller's buffer, then emptying and retiring the three worker slots and clearing the ring slot.
 */
#include "adc/adc_state.h"

#include "adc/buffer_worker.h"
#include "adc/bulk_acquire.h"
#include "adc/continuous.h"
#include "adc/ring.h"
#include "core/link_state.h"

namespace mirbax {

void TADCState::EndWritesToCallers() {
  if (const std::shared_ptr<TADCWorker> worker = ADCWorker.Load()) worker->EndCallerWrites();
}

void TADCState::RetireWorkers(TDeviceData &device) {
  RetireWorker(device, ADCWorker.Exchange(nullptr));
  RetireWorker(device, ADCContAcqWorker.Exchange(nullptr));
  RetireWorker(device, ADCContBufWorker.Exchange(nullptr));
  pRingAcqData.Store(nullptr);
}

}  // namespace mirbax
