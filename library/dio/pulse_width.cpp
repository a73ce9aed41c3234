// Pulse-width measurement on the board's counters through the monitor
// worker TCtrMonitorThread; one monitor at most per device.
//
// The worker compares each reading of all counters with the one before it,
// alternating two arrays, and (re)records every counter that did not
// change, 0 included.  Fetching a measurement consumes it; a counter that
// holds still produces it again on the next pass.  There is no pause
// between readings.
#include "dio/dio_state.h"
#include "dio/pulse_width.h"

#include <mirbax.h>

#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/link_owner.h"
#include "core/transport.h"
#include "dio/counters.h"

namespace mirbax {

TCtrMonitorThread::TCtrMonitorThread(uint32_t DI, std::size_t counters)
    : Counters(counters), MeasuredPulseWidth(counters, 0) {
  OwnLinkOf(DI);
}

TCtrMonitorThread::~TCtrMonitorThread() { Stop(); }

void TCtrMonitorThread::Start() {
  thread_ = std::jthread([this, self = KeepAlive()](std::stop_token stop) mutable {
    {
      const ThreadBinding binding(*this);
      Execute(stop);
    }
    ended_.Set();
    self.reset();  // may be the last reference: nothing of *this after it
  });
}

void TCtrMonitorThread::RequestEnd() {
  thread_.request_stop();
}

void TCtrMonitorThread::Stop() {
  if (!thread_.joinable()) return;
  RequestEnd();
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // the last reference went on the monitor's own thread
  else
    thread_.join();
}

uint16_t TCtrMonitorThread::TakeMeasurement(std::size_t entry) {
  MutexLock lock(hListMutex);
  const uint16_t value = MeasuredPulseWidth.at(entry);
  MeasuredPulseWidth[entry] = 0;
  return value;
}

void TCtrMonitorThread::RecordStableCounts(const std::vector<uint16_t> &A,
                                           const std::vector<uint16_t> &B) {
  MutexLock lock(hListMutex);
  for (std::size_t i = 0; i < MeasuredPulseWidth.size(); ++i)
    if (A[i] == B[i]) MeasuredPulseWidth[i] = A[i];
}

// The counts of every counter, the size known since the start, read on the
// monitor's own link.
uint32_t TCtrMonitorThread::ReadCounts(std::vector<uint16_t> &into) {
  TLink &link = *LinkObject();
  if (link.HasEnded()) return link.EndedCode();
  uint32_t size = uint32_t(into.size() * sizeof(uint16_t));
  return VendorRequestRead(link, VRQ_CTR_READALL, 0, 0, size, into.data());
}

bool TCtrMonitorThread::ReadAll(std::vector<uint16_t> &into) {
  const uint32_t result = ReadCounts(into);
  // Its link has ended (closed or removed) or its board is unplugged (the
  // CyUSB driver's reads mark nothing): nothing the monitor could read from
  // now on would be its board's.
  const TLink &link = *LinkObject();
  if (link.HasEnded() || result == ERROR_DEVICE_REMOVED || result == ERROR_DEVICE_NOT_CONNECTED) {
    endReason_.store(link.HasEnded() ? link.EndedCode() : ERROR_DEVICE_REMOVED);
    return false;
  }
  return true;
}

void TCtrMonitorThread::Execute(std::stop_token stop) {
  // Other read failures are ignored: a failed read leaves its array as it
  // was.
  std::vector<uint16_t> A(Counters), B(Counters);
  std::vector<uint16_t> *current = &A, *other = &B;
  if (!ReadAll(B)) return;
  do {
    if (!ReadAll(*current)) return;
    std::swap(current, other);
    RecordStableCounts(A, B);
  } while (!stop.stop_requested());
}

namespace {

// Ends the device's monitor, if any, and waits for it.
void StopMonitor(TLink &link) {
  const std::shared_ptr<TDIOState> dio = DIOStateOf(link);
  if (const auto monitor = dio->CtrMonitorThread.Exchange(nullptr)) monitor->Stop();
}

}  // namespace
}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t CTR_StartMeasuringPulseWidth(uint32_t DeviceIndex) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<TDIOState> dio = DIOStateOf(link);
    const uint32_t counters = link.Caps()->Counters;
    if (counters == 0) return ERROR_BAD_TOKEN_TYPE;
    StopMonitor(link);
    try {
      auto monitor = std::make_shared<TCtrMonitorThread>(di, kCountersPerBlock * counters);
      if (const uint32_t ended = link.WhileLive([&] {
            monitor->Start();
            dio->CtrMonitorThread.Store(std::move(monitor));
          }))
        return ended;
    } catch (...) {
      return ERROR_INTERNAL_ERROR;  // the half-made monitor is freed, none recorded
    }
    return ERROR_SUCCESS;
  });
}

MIRBAX_EXPORT uint32_t CTR_StopMeasuringPulseWidth(uint32_t DeviceIndex) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const std::shared_ptr<TDIOState> dio = DIOStateOf(link);
    if (link.Caps()->Counters == 0) return ERROR_BAD_TOKEN_TYPE;
    if (!dio->CtrMonitorThread.Load()) return ERROR_FILE_NOT_FOUND;
    StopMonitor(link);
    return ERROR_SUCCESS;
  });
}

MIRBAX_EXPORT uint32_t CTR_GetPulseWidthMeasurement(uint32_t DeviceIndex, uint32_t BlockIndex,
                                                    uint32_t CounterIndex, uint16_t *pReadValue) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const std::shared_ptr<TDIOState> dio = DIOStateOf(link);
    const std::shared_ptr<const TCapabilities> caps = link.Caps();
    if (caps->Counters == 0) return ERROR_BAD_TOKEN_TYPE;
    if (const uint32_t result = MapCounterBlock(*caps, BlockIndex, CounterIndex)) return result;
    const std::shared_ptr<TCtrMonitorThread> monitor = dio->CtrMonitorThread.Load();
    if (!monitor) return ERROR_FILE_NOT_FOUND;

    const uint16_t none = 0;
    if (const uint32_t fault = CopyToCaller(pReadValue, &none, sizeof none)) return fault;
    // A monitor that has ended says why, rather than hand out a value it
    // recorded before.
    if (const uint32_t reason = monitor->EndReason()) return reason;
    const uint16_t value = monitor->TakeMeasurement(BlockIndex * kCountersPerBlock + CounterIndex);
    WriteCaller(pReadValue, value);
    return value == 0 ? ERROR_NO_DATA_DETECTED : ERROR_SUCCESS;
  });
}
