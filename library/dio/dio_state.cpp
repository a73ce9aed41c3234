#include "dio/dio_state.h"

#include "core/link_state.h"
#include "dio/pulse_width.h"

namespace mirbax {

void TDIOState::RetireWorkers(TDeviceData &device) {
  RetireWorker(device, CtrMonitorThread.Exchange(nullptr));
}

}  // namespace mirbax
