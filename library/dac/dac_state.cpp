/*
 * Seeds a link's DAC state with the board's DAC count; the link's end clears its stream flags and
 * retires the worker.
 */
#include "dac/dac_state.h"

#include "core/link_state.h"
#include "dac/dac_worker.h"

namespace mirbax {

TDACState::TDACState(const TLink &link) : DACsUsed(link.Caps()->DACsUsed) {}

void TDACState::LinkRemoved() {
  bDACOpen = false;
  bDACClosing = false;
}

void TDACState::RetireWorkers(TDeviceData &device) {
  RetireWorker(device, WorkerThread.Exchange(nullptr));
}

}  // namespace mirbax
