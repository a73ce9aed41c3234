// The buffer pool of a continuous acquisition.
//
// The acquisition worker takes blank buffers (never waiting: when none is
// free it adds a buffer to the pool), fills them from the bulk-in pipe and
// queues them as data; the buffer worker (the callback's delivery thread),
// or ADC_GetBuf, takes the queued buffers strictly in arrival order and
// gives them back blank.  One mutex guards the pool and is held only for
// short updates, never while waiting, reading USB or calling the callback.
//
// The acquisition worker owns the pool; the buffer worker, when there is a
// callback, shares it, and so does an ADC_GetBuf that waits for data.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/sync.h"
#include "shared/thread_annotations.h"

namespace mirbax {

// Callback flags.
inline constexpr uint32_t CallbackFlag_BeginBC = 1;    // defined, never set
inline constexpr uint32_t CallbackFlag_EndStream = 2;  // the final call, no buffer
inline constexpr uint32_t CallbackFlag_Inserted = 4;   // added because no blank buffer was free

enum TBufState : uint8_t { bsBlank = 0, bsAccessing = 1, bsGotData = 2 };

struct TContBuf {
  std::vector<uint8_t> ADBuf;
  TBufState BufState = bsBlank;
  int32_t Index = 0;      // arrival sequence number, given when queued as data
  uint32_t UsedSize = 0;  // bytes of valid data
  uint32_t Flags = 0;     // callback flags delivered with the buffer

  uint16_t *Samples() { return reinterpret_cast<uint16_t *>(ADBuf.data()); }
};

// Counts of the pool's buffers by state.
struct TPoolStats {
  uint32_t Blanks = 0, Accessings = 0, GotDatas = 0;
};

class TContBufPool {
 public:
  TContBufPool(uint32_t bytesPerBuf, uint32_t baseBufCount);
  TContBufPool(const TContBufPool &) = delete;
  TContBufPool &operator=(const TContBufPool &) = delete;

  uint32_t BytesPerBuf() const { return bytesPerBuf_; }

  // The acquisition's side: a blank buffer to fill (a new one when none is
  // free, flagged CallbackFlag_Inserted), queued as data once filled or
  // given back blank when nothing arrived.
  TContBuf *GetBlankBuf(uint32_t Flags) EXCLUDES(hBufMutex);
  void PutDataBuf(TContBuf *buffer) EXCLUDES(hBufMutex);
  void PutBlankBuf(TContBuf *buffer) EXCLUDES(hBufMutex);

  // The consumer's side.  Waits up to `timeout` (none: without limit) for a
  // queued buffer; null on a time-out or a wake-up without data.  Once the
  // stream has ended a wake-up without data stays signalled, so every later
  // wait returns at once.
  TContBuf *GetDataBuf(std::optional<std::chrono::milliseconds> timeout) EXCLUDES(hBufMutex);
  TPoolStats GetDebugStats() EXCLUDES(hBufMutex);

  // The acquisition has queued its last buffer (a second mark is harmless).
  void EndOfStream();
  bool StreamEnded() const { return streamEnded_.load(); }
  // Wakes one consumer without data (it then checks why it was woken).
  void WakeConsumer() { hDataBufSem.Release(); }

  // ADC_GetBuf lends one buffer at a time: the one lent before is given back
  // blank when the next call comes.  Lend(null) gives back only.
  void Lend(TContBuf *buffer) EXCLUDES(hBufMutex);

 private:
  TContBuf *NewBuffer(TBufState state) REQUIRES(hBufMutex);
  // The next buffer in arrival order, now bsAccessing, or null.
  TContBuf *TakeNextData() EXCLUDES(hBufMutex);

  const uint32_t bytesPerBuf_;
  Mutex hBufMutex;
  Semaphore hBlankBufSem;
  Semaphore hDataBufSem;
  std::vector<std::unique_ptr<TContBuf>> BufBuf GUARDED_BY(hBufMutex);  // in creation order
  std::deque<TContBuf *> queued_ GUARDED_BY(hBufMutex);  // data buffers in arrival order
  int32_t NextIndexIn GUARDED_BY(hBufMutex) = 0;
  int32_t NextIndexOut GUARDED_BY(hBufMutex) = 0;
  TContBuf *lent_ GUARDED_BY(hBufMutex) = nullptr;
  std::atomic<bool> streamEnded_{false};
};

}  // namespace mirbax
