// Continuous acquisition: the callback starts, ADC_GetBuf, the end and the
// pool statistics.  The acquisition worker reads whole pool buffers
// (buffer_pool.cpp) from pipe 0x86; the buffer worker (buffer_worker.cpp)
// hands them to the callback, or ADC_GetBuf takes them from the pool.
#include "adc/continuous.h"
#include "adc/adc_state.h"

#include <mirbax.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

#include "adc/adc_codes.h"
#include "adc/deadline.h"
#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/link_state.h"
#include "core/transport.h"
#include "shared/counter_divisors.h"

namespace mirbax {

TADCContAcqWorker::TADCContAcqWorker(TContAcqStart start)
    : start_(std::move(start)), DI(start_.DeviceIndex) {
  OwnLinkOf(DI);
}

void TADCContAcqWorker::WaitUntilStarted() const {
  while (!started_.WaitFor(std::chrono::milliseconds(10)) && !IsFinished()) {
  }
}

void TADCContAcqWorker::SendStart() {
  if (start_.BCStyle == bsDIO)
    VendorRequestWrite(DI, VRQ_BC_CONTROL, 3, 0, 0, nullptr);
  else if (start_.bCounterControl)
    VendorRequestWrite(DI, VRQ_ADC_CLOCKED_START, start_.DivisorA, start_.DivisorB, 0, nullptr);
  else
    VendorRequestWrite(DI, VRQ_BC_CONTROL, 0, 0, sizeof kStartContinuousRecord,
                       kStartContinuousRecord);
}

void TADCContAcqWorker::SendStop() {
  // A link that has ended gets no request: the board it served is gone or
  // closed, and the entry may hold another board by now.
  if (LinkObject()->HasEnded()) return;
  if (start_.BCStyle == bsDIO)
    VendorRequestWrite(DI, VRQ_BC_CONTROL, 0x10, 0, 0, nullptr);
  else
    VendorRequestWrite(DI, VRQ_BC_CONTROL, 0, 0, sizeof kStopContinuousRecord,
                       kStopContinuousRecord);
}

void TADCContAcqWorker::RecordFailure(uint32_t code) {
  ioStatus_.store(code);
  SetReturnValue(code);
  Pool().EndOfStream();
}

// The board's count is read whole and every byte of it delivered: a FIFO
// can hold more than one buffer, and more than 64 KiB.
void TADCContAcqWorker::DrainBoard() {
  uint8_t count[4] = {};
  uint32_t size = sizeof count;
  if (const uint32_t result = VendorRequestRead(DI, VRQ_BC_CONTROL, 0, 0, size, count)) {
    RecordFailure(result);
    return;
  }
  uint32_t bytesLeft = uint32_t(count[0]) | uint32_t(count[1]) << 8 | uint32_t(count[2]) << 16 |
                       uint32_t(count[3]) << 24;
  while (bytesLeft != 0) {
    TContBuf *buffer = Pool().GetBlankBuf(0);
    buffer->UsedSize = 0;
    const uint32_t request = std::min<uint32_t>(bytesLeft, uint32_t(buffer->ADBuf.size()));
    uint32_t transferred = 0;
    if (const uint32_t result =
            BulkPipeTransfer(DI, kTargetPipe, buffer->ADBuf.data(), request, transferred)) {
      Pool().PutBlankBuf(buffer);
      RecordFailure(result);
      return;
    }
    if (transferred == 0) {  // the board sent less than it counted: nothing more comes
      Pool().PutBlankBuf(buffer);
      break;
    }
    buffer->UsedSize = transferred;
    Pool().PutDataBuf(buffer);
    bytesLeft -= std::min(transferred, bytesLeft);
  }
  SetReturnValue(ERROR_SUCCESS);
  Pool().EndOfStream();
}

void TADCContAcqWorker::DeliverStreamRest() {
  std::vector<uint8_t> rest;
  EndBulkStream(DI, kTargetPipe, rest);
  std::span<const uint8_t> left(rest);
  while (!left.empty()) {
    TContBuf *buffer = Pool().GetBlankBuf(0);
    const std::size_t size = std::min(left.size(), buffer->ADBuf.size());
    std::copy_n(left.begin(), size, buffer->ADBuf.begin());
    buffer->UsedSize = uint32_t(size);
    Pool().PutDataBuf(buffer);
    left = left.subspan(size);
  }
}

void TADCContAcqWorker::Execute() {
  // Worker priority is best effort on this platform: default priority.
  ioStatus_.store(ERROR_SUCCESS);
  SendStart();
  started_.Set();
  BeginBulkStream(DI, kTargetPipe);
  TContBufPool &pool = Pool();
  while (!Terminated()) {
    TContBuf *buffer = pool.GetBlankBuf(0);
    buffer->UsedSize = 0;
    uint32_t transferred = 0;
    if (const uint32_t result = BulkPipeTransfer(DI, kTargetPipe, buffer->ADBuf.data(),
                                                 uint32_t(buffer->ADBuf.size()), transferred)) {
      // The end aborts the read it finds in progress: that is the orderly
      // stop, not a failure of the stream.
      if (Terminated() && result == ERROR_OPERATION_ABORTED) break;
      RecordFailure(result);
      std::vector<uint8_t> dropped;  // the acquisition has failed
      EndBulkStream(DI, kTargetPipe, dropped);
      SendStop();
      return;
    }
    buffer->UsedSize = transferred;
    if (buffer->UsedSize != 0)
      pool.PutDataBuf(buffer);
    else
      pool.PutBlankBuf(buffer);
  }
  draining_.store(true);
  SendStop();
  // What arrived before the stop comes before what the board still holds.
  DeliverStreamRest();
  if (start_.BCStyle == bsDIO) {
    ::MIRBAX_ClearFIFO(DI, 0);
    SetReturnValue(ERROR_SUCCESS);
    pool.EndOfStream();
    return;
  }
  DrainBoard();
}

uint32_t StartContinuousWorkers(uint32_t DeviceIndex, TLink &link, const TCapabilities &caps,
                                const TContStart &start) {
  const std::shared_ptr<TADCState> adc = ADCStateOf(link);
  auto pool = std::make_shared<TContBufPool>(start.BytesPerBuf, start.BaseBufCount);
  auto acqWorker = std::make_shared<TADCContAcqWorker>(
      TContAcqStart{.DeviceIndex = DeviceIndex,
                    .Pool = pool,
                    .BCStyle = caps.bADCDIOStream ? bsDIO : bsADC,
                    .bCounterControl = start.bCounterControl,
                    .DivisorA = start.DivisorA,
                    .DivisorB = start.DivisorB});
  std::shared_ptr<TADCContBufWorker> bufWorker;
  if (start.Callback != nullptr) {
    bufWorker = std::make_shared<TADCContBufWorker>(TContDeliveryStart{.DeviceIndex = DeviceIndex,
                                                                       .Pool = pool,
                                                                       .Callback = start.Callback,
                                                                       .Context = start.Context,
                                                                       .Ring = start.Ring,
                                                                       .Acquisition = acqWorker});
  }
  // Attached while the link is live, or not started at all: the end of the
  // link retires what it finds attached, so no acquisition runs on where its
  // end cannot find it.
  const uint32_t attached = link.WhileLive([&] {
    adc->pRingAcqData.Store(start.Ring);
    adc->ADCContBufWorker.Store(bufWorker);
    adc->ADCContAcqWorker.Store(acqWorker);
    if (bufWorker) bufWorker->Start();
    acqWorker->Start();
  });
  if (attached == ERROR_SUCCESS) acqWorker->WaitUntilStarted();
  return attached;
}

void StopAcquisition(TADCContAcqWorker &worker) {
  worker.Terminate();
  // The abort ends a read in progress.  A read the worker began just after
  // an abort would wait for a full buffer: abort again until the worker has
  // left its reads.  The reads of what the pipe and the board still hold
  // come after: they are not cut short (that would lose the board's last
  // samples), unless the board takes longer than kDrainWaits to send what
  // it counted.  A link that has ended has ended its reads already.
  constexpr int kDrainWaits = 20;  // of 100 ms
  TLink &link = *worker.LinkObject();
  int drainingWaits = 0;
  do {
    if (link.HasEnded()) continue;
    if (!worker.Draining() || ++drainingWaits > kDrainWaits) AbortPipe(link, kTargetPipe);
  } while (!worker.WaitFor(std::chrono::milliseconds(100)));
}

namespace {

// Stops the board, ends the workers and frees the pool and the ring.
// Nothing acquired before the end is dropped: only the acquisition is
// asked to stop; it queues what the pipe and the board still held, and the
// buffer worker (with a callback) hands on every queued buffer, then the
// end-stream call, before it ends.  A slow callback therefore delays the end.
void EndContinuous(TLink &link, std::shared_ptr<TADCContAcqWorker> acqWorker,
                   std::shared_ptr<TADCContBufWorker> bufWorker, uint32_t *pIOStatus) {
  const std::shared_ptr<TADCState> adc = ADCStateOf(link);
  const uint32_t ioStatus = acqWorker->IOStatus();  // before stopping
  StopAcquisition(*acqWorker);
  acqWorker->Join();
  // Every way the acquisition ends marks the end of the stream; this one
  // covers a worker that ended before it could (a second mark is harmless).
  acqWorker->Pool().EndOfStream();
  if (bufWorker) bufWorker->Join();
  adc->pRingAcqData.Store(nullptr);
  acqWorker.reset();
  bufWorker.reset();
  if (pIOStatus != nullptr) WriteCaller(pIOStatus, ioStatus);
}

}  // namespace

void EndBufferLoan(TDeviceData &device) {
  if (const std::shared_ptr<void> owner = device.BufferLoan.Exchange(nullptr))
    std::static_pointer_cast<TContBufPool>(owner)->Lend(nullptr);
}

bool OnOwnWorker(uint32_t di) {
  const TLinkWorker *current = CurrentWorker();
  return current != nullptr && current->Link().DeviceIndex == di;
}

// The analysis cannot follow a lock taken on some threads only: it counts
// the control as held on every thread.  That holds for what it checks, as
// on the entry's own worker CheckAcquisitionIdle refuses the start before
// anything of the step is done.
TAcquisitionControl::TAcquisitionControl(uint32_t di, TADCState &adc) NO_THREAD_SAFETY_ANALYSIS {
  if (OnOwnWorker(di)) return;
  adc.hADCControlMutex.lock();
  held_ = &adc.hADCControlMutex;
}

// Gives back only what the constructor took (see there for the analysis).
TAcquisitionControl::~TAcquisitionControl() NO_THREAD_SAFETY_ANALYSIS {
  if (held_ != nullptr) held_->unlock();
}

bool HasStreamInputs(const TCapabilities &caps) { return caps.bADCBulk || caps.bADCDIOStream; }

uint32_t CheckAcquisitionIdle(uint32_t di, TLink &link, TADCState &adc) {
  if (OnOwnWorker(di)) return ERROR_TOO_MANY_OPEN_FILES;
  const std::shared_ptr<TADCContBufWorker> delivery = adc.ADCContBufWorker.Load();
  if (delivery && delivery->EndedFromCallback() && delivery->IsFinished()) {
    // Ended from its own callback: nothing is left to stop, only to free.
    const std::shared_ptr<TADCContAcqWorker> acquisition =
        adc.ADCContAcqWorker.Exchange(nullptr);
    adc.ADCContBufWorker.Store(nullptr);
    adc.pRingAcqData.Store(nullptr);
    if (acquisition) acquisition->Join();
    delivery->Join();
  }
  return AcquisitionRunning(link) ? ERROR_TOO_MANY_OPEN_FILES : ERROR_SUCCESS;
}

namespace {

// The most the initial buffer pool of a continuous acquisition may take.
constexpr uint64_t kMaxBasePoolBytes = uint64_t{1} << 30;

uint32_t StartCallbackAcquisition(uint32_t di, TLink &link, uint32_t BufSize,
                                  uint32_t BaseBufCount, uint32_t Context, PContCallback pCallback,
                                  double *pHz) {
  const std::shared_ptr<TADCState> adc = ADCStateOf(link);
  const std::shared_ptr<const TCapabilities> caps = link.Caps();
  if (!HasStreamInputs(*caps)) return ERROR_BAD_TOKEN_TYPE;
  // A buffer of no bytes would make the acquisition spin on empty reads.
  if (BufSize == 0 || BufSize % 512 != 0 || BufSize < caps->StreamingBlockSizeFloor)
    return ERROR_INVALID_USER_BUFFER;
  // The pool is allocated whole before the start: a count no memory can hold
  // would allocate until the process runs out instead of failing.
  if (uint64_t(BufSize) * BaseBufCount > kMaxBasePoolBytes) return ERROR_NOT_ENOUGH_MEMORY;
  const TAcquisitionControl control(di, *adc);
  if (const uint32_t busy = CheckAcquisitionIdle(di, link, *adc)) return busy;
  std::shared_ptr<TADCWorker> oldWorker = adc->ADCWorker.Load();

  TContStart start{.BytesPerBuf = BufSize,
                   .BaseBufCount = BaseBufCount,
                   .Callback = pCallback,
                   .Context = Context};
  if (pHz != nullptr && caps->bADCBulk) {
    // The divisors are found before anything is sent: a rate the counters
    // cannot make is refused with nothing started.
    double hz = ReadCaller(pHz);
    if (const uint32_t result =
            CalcHzDivisors(&hz, &start.DivisorA, &start.DivisorB, caps->RootClock))
      return result;
    ::CTR_8254Mode(di, 0, 1, 2);
    ::CTR_8254Mode(di, 0, 2, 3);
    start.bCounterControl = true;
    WriteCaller(pHz, hz);
  } else if (pHz != nullptr) {
    WriteCaller(pHz, caps->RootClock);  // the DIO-stream board runs at its fixed rate
  }
  if (const uint32_t ended = StartContinuousWorkers(di, link, *caps, start)) return ended;
  if (oldWorker) adc->ADCWorker.CompareExchange(oldWorker, nullptr);
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t ADC_BulkContinuousCallbackStart(uint32_t DeviceIndex, uint32_t BufSize,
                                                       uint32_t BaseBufCount, uint32_t Context,
                                                       PContCallback pCallback) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) {
    return StartCallbackAcquisition(di, link, BufSize, BaseBufCount, Context, pCallback,
                                    nullptr);
  });
}

MIRBAX_EXPORT uint32_t ADC_BulkContinuousCallbackStartClocked(uint32_t DeviceIndex,
                                                              uint32_t BufSize,
                                                              uint32_t BaseBufCount,
                                                              uint32_t Context,
                                                              PContCallback pCallback, double *Hz) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) {
    ReadCaller(Hz);  // the rate is a reference: a bad address is refused first
    return StartCallbackAcquisition(di, link, BufSize, BaseBufCount, Context, pCallback, Hz);
  });
}

MIRBAX_EXPORT uint32_t ADC_BulkContinuousEnd(uint32_t DeviceIndex, uint32_t *pIOStatus) {
  return Guarded([&]() -> uint32_t {
    uint32_t di = DeviceIndex;
    if (const uint32_t result = Validate(di)) return result;
    const TCallLink call(di);
    const uint32_t opened = OpenCallLink(call, di);
    // A board that has gone still has its workers: end and free them, and
    // report the removal.
    if (opened != ERROR_SUCCESS && opened != ERROR_DEVICE_REMOVED) return opened;
    if (call.Get() == nullptr) return opened;
    TLink &link = *call.Get();
    if (opened == ERROR_SUCCESS && !HasStreamInputs(*link.Caps())) return ERROR_BAD_TOKEN_TYPE;
    const std::shared_ptr<TADCState> adc = ADCStateOf(link);
    // From inside the callback the workers cannot be waited for: their own
    // thread runs it.  The acquisition ends once the callback has returned.
    if (OnOwnWorker(di)) {
      if (auto *delivery = dynamic_cast<TADCContBufWorker *>(CurrentWorker()))
        delivery->EndAfterCallback();
      return ERROR_POSSIBLE_DEADLOCK;
    }
    MutexLock control(adc->hADCControlMutex);
    std::shared_ptr<TADCContAcqWorker> acqWorker = adc->ADCContAcqWorker.Exchange(nullptr);
    std::shared_ptr<TADCContBufWorker> bufWorker = adc->ADCContBufWorker.Exchange(nullptr);
    const bool running = acqWorker != nullptr;
    EndBufferLoan(Dev[di]);  // the acquisition's end ends the loan
    if (running) EndContinuous(link, std::move(acqWorker), std::move(bufWorker), pIOStatus);
    // Whatever an earlier link of the entry started has ended too before the
    // end answers: a caller told that nothing runs may free the callback's
    // context.
    WaitRetiredWorkers(Dev[di]);
    if (!running) return opened == ERROR_SUCCESS ? ERROR_HANDLE_EOF : opened;
    return opened;
  });
}

MIRBAX_EXPORT uint32_t ADC_BulkContinuousDebug(uint32_t DeviceIndex, uint32_t *Blanks,
                                               uint32_t *Accessings, uint32_t *GotDatas) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const std::shared_ptr<TADCState> adc = ADCStateOf(link);
    if (!link.Caps()->bADCBulk) return ERROR_BAD_TOKEN_TYPE;
    const std::shared_ptr<TADCContAcqWorker> acquisition = adc->ADCContAcqWorker.Load();
    if (!acquisition) return ERROR_HANDLE_EOF;
    const TPoolStats stats = acquisition->Pool().GetDebugStats();
    WriteCaller(Blanks, stats.Blanks);
    WriteCaller(Accessings, stats.Accessings);
    WriteCaller(GotDatas, stats.GotDatas);
    return ERROR_SUCCESS;
  });
}

MIRBAX_EXPORT uint32_t ADC_GetBuf(uint32_t DeviceIndex, uint16_t **pData, uint32_t *BufSize,
                                  void *, double Timeout) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    const std::shared_ptr<TADCState> adc = ADCStateOf(link);
    uint16_t *const noData = nullptr;
    const uint32_t noSize = 0;
    if (const uint32_t fault = CopyToCaller(pData, &noData, sizeof noData)) return fault;
    if (const uint32_t fault = CopyToCaller(BufSize, &noSize, sizeof noSize)) return fault;
    if (!HasStreamInputs(*link.Caps())) return ERROR_BAD_TOKEN_TYPE;
    // The pool only: a wait here must not keep the worker itself alive.
    std::shared_ptr<TContBufPool> pool;
    if (const auto acquisition = adc->ADCContAcqWorker.Load()) pool = acquisition->SharedPool();
    // The buffer lent by the call before comes back, to whichever pool lent
    // it (the acquisition of an earlier link of the entry too).
    EndBufferLoan(Dev[di]);
    if (!pool) return ERROR_NOT_SUPPORTED;
    if (std::isnan(Timeout)) return ERROR_INVALID_PARAMETER;
    const Deadline deadline = DeadlineAfter(Timeout);
    for (;;) {
      TContBuf *buffer = pool->GetDataBuf(RemainingTime(deadline));
      if (buffer == nullptr) return ERROR_NO_DATA;
      if (buffer->UsedSize == 0) {
        pool->PutBlankBuf(buffer);
        continue;
      }
      pool->Lend(buffer);
      Dev[di].BufferLoan.Store(pool);  // the loan keeps the pool alive
      uint16_t *const samples = buffer->Samples();
      CopyToCaller(pData, &samples, sizeof samples);
      CopyToCaller(BufSize, &buffer->UsedSize, sizeof buffer->UsedSize);
      return ERROR_SUCCESS;
    }
  });
}
