/*
 * Implements the pool with a creation-ordered vector that owns every buffer, a queue of data
 * buffers numbered as they are queued, and two semaphores that count blank and queued buffers, so
 * neither side holds the mutex while it waits.
 */
#include "adc/buffer_pool.h"

namespace mirbax {

TContBufPool::TContBufPool(uint32_t bytesPerBuf, uint32_t baseBufCount)
    : bytesPerBuf_(bytesPerBuf), hBlankBufSem(baseBufCount) {
  MutexLock lock(hBufMutex);
  BufBuf.reserve(baseBufCount);
  // NewBuffer requires hBufMutex, so the constructor locks it too; each initial buffer starts
  // bsBlank to match the blank semaphore's starting count.
  for (uint32_t i = 0; i < baseBufCount; ++i) NewBuffer(bsBlank);
}

TContBuf *TContBufPool::NewBuffer(TBufState state) {
  auto buffer = std::make_unique<TContBuf>();
  buffer->ADBuf.resize(bytesPerBuf_);
  buffer->BufState = state;
  BufBuf.push_back(std::move(buffer));
  return BufBuf.back().get();
}

TContBuf *TContBufPool::GetBlankBuf(uint32_t Flags) {
  // TryAcquire never blocks: with no count, the acquisition falls through and grows the pool by
  // one buffer that is already bsAccessing.
  if (hBlankBufSem.TryAcquire()) {
    MutexLock lock(hBufMutex);
    for (const auto &buffer : BufBuf) {
      if (buffer->BufState != bsBlank) continue;
      buffer->Flags = Flags;  // stays bsBlank while the acquisition fills it
      return buffer.get();
    }
  }
  MutexLock lock(hBufMutex);
  TContBuf *buffer = NewBuffer(bsAccessing);
  buffer->Flags = Flags | CallbackFlag_Inserted;
  return buffer;
}

void TContBufPool::PutDataBuf(TContBuf *buffer) {
  {
    MutexLock lock(hBufMutex);
    buffer->BufState = bsGotData;
    buffer->Index = NextIndexIn++;
    queued_.push_back(buffer);
  }
  hDataBufSem.Release();
}

void TContBufPool::PutBlankBuf(TContBuf *buffer) {
  {
    MutexLock lock(hBufMutex);
    buffer->BufState = bsBlank;
  }
  hBlankBufSem.Release();
}

TContBuf *TContBufPool::TakeNextData() {
  MutexLock lock(hBufMutex);
  // An empty queue means the wake-up came from EndOfStream or WakeConsumer; the index check keeps
  // delivery in the order PutDataBuf numbered the buffers.
  if (queued_.empty() || queued_.front()->Index != NextIndexOut) return nullptr;
  TContBuf *buffer = queued_.front();
  queued_.pop_front();
  buffer->BufState = bsAccessing;
  ++NextIndexOut;
  return buffer;
}

TContBuf *TContBufPool::GetDataBuf(std::optional<std::chrono::milliseconds> timeout) {
  if (timeout) {
    if (!hDataBufSem.AcquireFor(*timeout)) return nullptr;
  } else {
    hDataBufSem.Acquire();
  }
  TContBuf *buffer = TakeNextData();
  if (buffer == nullptr && streamEnded_.load()) hDataBufSem.Release();  // keep the end signalled
  return buffer;
}

TPoolStats TContBufPool::GetDebugStats() {
  MutexLock lock(hBufMutex);
  TPoolStats stats;
  for (const auto &buffer : BufBuf) {
    switch (buffer->BufState) {
      case bsBlank: ++stats.Blanks; break;
      case bsAccessing: ++stats.Accessings; break;
      case bsGotData: ++stats.GotDatas; break;
    }
  }
  return stats;
}

void TContBufPool::EndOfStream() {
  streamEnded_.store(true);
  hDataBufSem.Release();
}

void TContBufPool::Lend(TContBuf *buffer) {
  TContBuf *given = nullptr;
  {
    MutexLock lock(hBufMutex);
    given = lent_;
    lent_ = buffer;
  }
  // PutBlankBuf takes hBufMutex itself, so the previous buffer is given back only after the scope
  // above has released the mutex.
  if (given != nullptr) PutBlankBuf(given);
}

}  // namespace mirbax
