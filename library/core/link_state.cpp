#include "core/link_state.h"

#include "adc/buffer_pool.h"
#include "adc/bulk_acquire.h"
#include "adc/continuous.h"
#include "adc/ring.h"
#include "dac/dac_worker.h"
#include "dac/waveform.h"
#include "dio/pulse_width.h"

namespace mirbax {

void RetireWorker(TDeviceData &device, std::shared_ptr<TLinkWorker> worker) {
  if (!worker) return;
  worker->RequestEnd();
  std::lock_guard lock(device.hRetiredMutex);
  device.RetiredWorkers.push_back(std::move(worker));
}

void ReapRetiredWorkers(TDeviceData &device) {
  std::vector<std::shared_ptr<TLinkWorker>> ended;
  {
    std::lock_guard lock(device.hRetiredMutex);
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
  if (const std::shared_ptr<TADCWorker> worker = device.ADCWorker.load()) worker->EndCallerWrites();
}

void ResetLinkState(TDeviceData &device) {
  // Before the worker is detached: once ADC_BulkPoll finds no worker, the
  // caller's buffer is the caller's again.
  EndWritesToCallers(device);
  RetireWorker(device, device.ADCWorker.exchange(nullptr));
  RetireWorker(device, device.ADCContAcqWorker.exchange(nullptr));
  RetireWorker(device, device.ADCContBufWorker.exchange(nullptr));
  device.pRingAcqData.store(nullptr);
  RetireWorker(device, device.WorkerThread.exchange(nullptr));
  RetireWorker(device, device.CtrMonitorThread.exchange(nullptr));

  device.bOpen = false;
  device.bDACOpen = false;
  device.bDACClosing = false;
  device.bDACAborting = false;
  ResetWaveformQueue(device);
  device.bDIOOpen = false;
  device.bDIORead = false;

  // The probes describe the board, not the entry: a new board is probed
  // afresh.  Under the handle-table mutex, where probes of the link before
  // are stored or refused (device_open.cpp).
  std::lock_guard lock(device.hHandleTableMutex);
  device.bFirmware20 = false;
  device.PNPData = TPNPData{};
  device.USBSpeed = usUnknown;
}

}  // namespace mirbax
