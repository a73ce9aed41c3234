// Bulk acquisition: ADC_BulkAcquire starts a TADCWorker that reads the
// bulk-in pipe into the caller's buffer until the block is complete;
// ADC_BulkPoll and ADC_BulkAbort watch and stop it.  Also the setup and
// placeholder functions of the family.
#include "adc/bulk_acquire.h"
#include "adc/adc_state.h"

#include <mirbax.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "adc/adc_codes.h"
#include "adc/continuous.h"
#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/transport.h"

namespace mirbax {

bool AcquisitionRunning(const TLink &link) {
  const std::shared_ptr<TADCState> adc = ADCStateOf(link);
  const std::shared_ptr<TADCWorker> worker = adc->ADCWorker.Load();
  return (worker && worker->BytesLeft.load() != 0) || adc->ADCContAcqWorker.Load() ||
         adc->ADCContBufWorker.Load();
}

void TADCWorker::SendStart() {
  // The start request's outcome is not checked: a board that missed it
  // simply sends no data, and the reads wait as the transport lets them.
  if (BCStyle == bsADC) {
    const uint32_t samples = uint32_t(BytesLeft.load()) / 2;
    VendorRequestWrite(DI, VRQ_BC_CONTROL, uint16_t(samples >> 16), uint16_t(samples & 0xFFFF),
                       sizeof kArmBlockRecord, kArmBlockRecord);
  } else {
    VendorRequestWrite(DI, VRQ_BC_CONTROL, 3, 0, 0, nullptr);
  }
}

void TADCWorker::EndCallerWrites() {
  MutexLock lock(callerMutex_);
  callerWritesEnded_ = true;
}

uint32_t TADCWorker::CopyRead(uint32_t length) {
  MutexLock lock(callerMutex_);
  // The link is checked with the buffer held: a relink or close that ends
  // the link waits for this copy, and no copy starts after it.
  if (callerWritesEnded_ || LinkObject()->HasEnded()) return ERROR_DEVICE_REMOVED;
  return CopyToCaller(pTar, ADBuf.data(), length);
}

void TADCWorker::Execute() {
  // Worker priority is best effort on this platform: the thread runs at the
  // default priority.
  if (BytesLeft.load() <= 0) {  // a block of no bytes is complete at once
    SetReturnValue(ERROR_SUCCESS);
    BytesLeft.store(0);
    return;
  }
  uint32_t TransferLen = std::max(std::min(uint32_t(BytesLeft.load()), BlockSize), MinBlock);
  ADBuf.resize(TransferLen);
  SendStart();
  for (;;) {
    if (bAbort.load()) {
      SetReturnValue(ERROR_OPERATION_ABORTED);
      BytesLeft.store(0);
      return;
    }
    uint32_t L = 0;
    if (const uint32_t result = ::AWU_GenericBulkIn(DI, TargetPipe, ADBuf.data(), TransferLen, &L)) {
      // A read that ADC_BulkAbort cut short is an abort, whatever the
      // driver called it.
      SetReturnValue(bAbort.load() ? uint32_t(ERROR_OPERATION_ABORTED) : result);
      BytesLeft.store(0);
      return;
    }
    const int32_t left = BytesLeft.load();
    L = std::min(L, uint32_t(left));
    if (const uint32_t fault = CopyRead(L)) {
      SetReturnValue(fault);
      BytesLeft.store(0);
      return;
    }
    pTar += L & ~1u;
    const uint32_t stillLeft = uint32_t(left) - L;
    if (stillLeft == 0) {
      // The board is told to stop before the block is reported complete: a
      // caller who sees nothing left may go on at once, and no request of
      // this block may come after theirs.
      VendorRequestWrite(DI, VRQ_BC_CONTROL, 0, 0, 0, nullptr);
      SetReturnValue(ERROR_SUCCESS);
      BytesLeft.store(0);
      return;
    }
    BytesLeft.store(left - int32_t(L));
    if (stillLeft < TransferLen && TransferLen != MinBlock)
      TransferLen = std::max(stillLeft, MinBlock);
  }
}

namespace {

// The arming request counts whole samples, and the worker's count of bytes
// left is signed: any other size would leave bytes that never arrive.
bool IsWholeSamples(uint32_t BufSize) {
  return BufSize % 2 == 0 && BufSize <= uint32_t(std::numeric_limits<int32_t>::max());
}

// Ends a running worker: the flag stops it before its next read, and the
// pipe abort ends a read that waits for data that may never come (a board
// that waits for a start, or sends less than asked).  A read begun just
// after an abort waits again: abort until the worker has ended.  Once the
// worker's link has ended, so have its reads (the same rule as the end of a
// continuous acquisition, StopAcquisition).
void EndBulkWorker(TADCWorker &worker) {
  worker.bAbort.store(true);
  TLink &link = *worker.LinkObject();
  while (!worker.WaitFor(std::chrono::milliseconds(0))) {
    if (!link.HasEnded()) AbortPipe(link, kTargetPipe);
    if (worker.WaitFor(std::chrono::milliseconds(100))) break;
  }
}

}  // namespace

uint32_t StartBulkAcquisition(uint32_t di, TLink &link, uint32_t BufSize, void *pBuf,
                            std::shared_ptr<TADCWorker> &started) {
  const std::shared_ptr<TADCState> adc = ADCStateOf(link);
  const std::shared_ptr<const TCapabilities> caps = link.Caps();
  if (!HasStreamInputs(*caps)) return ERROR_BAD_TOKEN_TYPE;
  if (!IsWholeSamples(BufSize)) return ERROR_INVALID_PARAMETER;
  const TAcquisitionControl control(di, *adc);
  if (const uint32_t busy = CheckAcquisitionIdle(di, link, *adc)) return busy;
  auto worker = std::make_shared<TADCWorker>();
  worker->OwnLinkOf(di);
  worker->DI = di;
  worker->TargetPipe = kTargetPipe;
  worker->BytesLeft.store(int32_t(BufSize));
  worker->pTar = static_cast<uint8_t *>(pBuf);
  if (caps->bADCDIOStream) {
    // A multiple of 256 that is not one of 512 goes up to the next 512.
    worker->BCStyle = bsDIO;
    const uint32_t size = link.StreamingBlockSize;
    worker->BlockSize = (size & 0x100) ? size + 256 : size;
  } else {
    worker->BCStyle = bsADC;
    worker->BlockSize = link.StreamingBlockSize;
  }
  worker->bAbort.store(false);
  // Attached while the link is live, or not started at all: the end of the
  // link retires what it finds attached.
  return link.WhileLive([&] {
    worker->Start();
    started = worker;
    // The finished worker this one replaces is joined as its last
    // reference goes.
    adc->ADCWorker.Store(std::move(worker));
  });
}

}  // namespace mirbax

using namespace mirbax;

MIRBAX_EXPORT uint32_t ADC_BulkAcquire(uint32_t DeviceIndex, uint32_t BufSize, void *pBuf) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t di, TLink &link) -> uint32_t {
    std::shared_ptr<TADCWorker> started;
    return StartBulkAcquisition(di, link, BufSize, pBuf, started);
  });
}

MIRBAX_EXPORT uint32_t ADC_BulkPoll(uint32_t DeviceIndex, uint32_t *BytesLeft) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const std::shared_ptr<TADCState> adc = ADCStateOf(link);
    if (!HasStreamInputs(*link.Caps())) return ERROR_BAD_TOKEN_TYPE;
    const std::shared_ptr<TADCWorker> worker = adc->ADCWorker.Load();
    if (!worker) return ERROR_FILE_NOT_FOUND;
    // A finished worker's thread is released as soon as someone sees it end,
    // not only at the next acquisition.
    if (worker->IsFinished()) worker->Join();
    if (worker->IsFinished() && worker->ReturnValue() != ERROR_SUCCESS)
      return worker->ReturnValue();
    // The worker records its result before it reports nothing left, and
    // may not have ended yet: a block that failed never reads as complete.
    const int32_t left = worker->BytesLeft.load();
    if (left <= 0 && worker->ReturnValue() != ERROR_SUCCESS) return worker->ReturnValue();
    WriteCaller(BytesLeft, uint32_t(left));
    return ERROR_SUCCESS;
  });
}

MIRBAX_EXPORT uint32_t ADC_BulkAbort(uint32_t DeviceIndex) {
  return WithOpenDevice(DeviceIndex, [&](uint32_t, TLink &link) -> uint32_t {
    const std::shared_ptr<TADCState> adc = ADCStateOf(link);
    if (!HasStreamInputs(*link.Caps())) return ERROR_BAD_TOKEN_TYPE;
    const std::shared_ptr<TADCWorker> worker = adc->ADCWorker.Load();
    if (!worker) return ERROR_FILE_NOT_FOUND;
    if (worker->IsFinished()) return worker->ReturnValue();
    EndBulkWorker(*worker);
    return ERROR_SUCCESS;
  });
}

MIRBAX_EXPORT uint32_t ADC_BulkMode(uint32_t, uint32_t) { return ERROR_NOT_SUPPORTED; }
MIRBAX_EXPORT uint32_t ADC_Start(uint32_t) { return ERROR_NOT_SUPPORTED; }
MIRBAX_EXPORT uint32_t ADC_Stop(uint32_t) { return ERROR_NOT_SUPPORTED; }

MIRBAX_EXPORT uint32_t ADC_Initialize(uint32_t DeviceIndex, const void *pConfigBuf,
                                      uint32_t *ConfigBufSize, const char *CalFileName) {
  return Guarded([&]() -> uint32_t {
    if (pConfigBuf != nullptr && ReadCaller(ConfigBufSize) != 0)
      if (const uint32_t result = ADC_SetConfig(DeviceIndex, pConfigBuf, ConfigBufSize))
        return result;
    if (CalFileName != nullptr) return ADC_SetCal(DeviceIndex, CalFileName);
    return ERROR_SUCCESS;
  });
}
