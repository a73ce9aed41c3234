#include "core/link_state.h"

namespace mirbax {

void RetireWorker(TDeviceData &device, std::shared_ptr<TLinkWorker> worker) {
  if (!worker) return;
  worker->RequestEnd();
  MutexLock lock(device.hRetiredMutex);
  device.RetiredWorkers.push_back(std::move(worker));
}

void ReapRetiredWorkers(TDeviceData &device) {
  std::vector<std::shared_ptr<TLinkWorker>> ended;
  {
    MutexLock lock(device.hRetiredMutex);
    std::erase_if(device.RetiredWorkers, [&](std::shared_ptr<TLinkWorker> &worker) {
      // A worker never joins itself (a callback that relinks runs on it).
      if (!worker->HasEnded() || worker.get() == CurrentWorker()) return false;
      ended.push_back(std::move(worker));
      return true;
    });
  }
  ended.clear();  // joins, outside the lock
}

void EndWritesToCallers(TDeviceData &device) {
  for (const std::shared_ptr<TFamilyState> &state : device.FamilyStatesNow())
    if (state) state->EndWritesToCallers();
}

void MarkLinkRemoved(TDeviceData &device) {
  device.bOpen = false;
  for (const std::shared_ptr<TFamilyState> &state : device.FamilyStatesNow())
    if (state) state->LinkRemoved();
}

void ResetLinkState(TDeviceData &device) {
  // The families' states of the link before are dropped whole: the new
  // link's are made afresh at their first use.  The callers' buffers are
  // released before the workers are detached: once ADC_BulkPoll finds no
  // worker, the caller's buffer is the caller's again.
  for (const std::shared_ptr<TFamilyState> &state : device.TakeFamilyStates())
    if (state) {
      state->EndWritesToCallers();
      state->RetireWorkers(device);
    }
  device.bOpen = false;

  // The probes describe the board, not the entry: a new board is probed
  // afresh.  Under the handle-table mutex, where probes of the link before
  // are stored or refused (device_open.cpp).
  MutexLock lock(device.hHandleTableMutex);
  device.bFirmware20 = false;
  device.PNPData = TPNPData{};
  device.USBSpeed = usUnknown;
}

}  // namespace mirbax
