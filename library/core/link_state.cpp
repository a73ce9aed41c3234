#include "core/link_state.h"

#include <chrono>
#include <thread>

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

void WaitRetiredWorkers(TDeviceData &device) {
  const TLinkWorker *current = CurrentWorker();
  if (current != nullptr && current->Link().DeviceIndex == uint32_t(&device - Dev.data())) {
    ReapRetiredWorkers(device);
    return;
  }
  for (;;) {
    ReapRetiredWorkers(device);
    {
      MutexLock lock(device.hRetiredMutex);
      if (device.RetiredWorkers.empty()) return;
    }
    // Retired workers have been asked to end and their links' handles are
    // released: they end within a transfer's abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace mirbax
