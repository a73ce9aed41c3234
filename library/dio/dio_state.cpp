#include "dio/dio_state.h"

#include "core/link_state.h"
#include "dio/pulse_width.h"

namespace mirbax {

// A stream of a board that went away does not keep the next board busy.
void TDIOState::LinkRemoved() { bDIOOpen = false; }

void TDIOState::RetireWorkers(TDeviceData &device) {
  RetireWorker(device, CtrMonitorThread.Exchange(nullptr));
}

}  // namespace mirbax
