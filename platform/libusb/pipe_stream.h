// The stream of one bulk endpoint of an opened board: reads queued ahead
// (IN) or writes queued (OUT) while the library marks a stream on it, so that
// the bus never waits for the next submission.
#pragma once

#include <libusb.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/libusb/libusb_context.h"
#include "platform/libusb/libusb_transfer.h"
#include "platform/libusb/stream_settings.h"
#include "shared/mutex.h"

namespace mirbax::platform::usb {

// Every field below is guarded by `mutex_` (GUARDED_BY; the slots' fields
// too, which the annotations cannot name); the transfers' callbacks run on
// the event thread and take it too.  A caller never holds it while it waits:
// it waits on `changed_`, which every change of state signals.
//
// The states and what moves between them:
//
//   marked_     false -> true by Begin, -> false by End.  Only a marked stream
//               queues; outside one, every transfer goes alone (the caller
//               makes it), as a board that answers each read with a record
//               must not be read ahead of.  Reads of whole packets queue;
//               other sizes go alone.
//
//   busy_       the turn: one read, write, Begin or End of the endpoint at a
//               time.  A read waiting for its data keeps the turn; End
//               cancels the reads first, so that such a read ends and lets
//               the turn go.
//
//   readQueue_  (IN) None -> Running: the first queued read (StartReads)
//               submits up to the depth; each transfer that completes is
//               replaced at once, from the event thread, by a spare, and
//               readers take the completed ones in the order of submission.
//               Running -> Ended: an abort, a transfer that did not complete,
//               or nothing could be submitted with none in flight; nothing
//               more is submitted, readers take what completed, then the
//               error.  Running or Ended -> None: StopReads cancels what is
//               in flight, waits for it, and keeps what any transfer
//               received that no read took in `received_`.  A queue of
//               another read size, or one aborted while no read waited, is
//               stopped before the next read; a read that fails stops it.
//
//   writes_     (OUT) the queued writes, oldest first, each in flight until
//               its callback.  A write returns once queued; with the depth
//               queued it first waits for the oldest and reuses its buffer.
//               The first failure among them is told by the next write (itself
//               queued all the same) or by the end (FinishWrites waits for all).
//
//   events_     the event thread, held while a read queue exists or writes
//               are queued, let go of (after the mutex) once neither is.
//
// Nothing received is lost: data in `received_` goes to the next read of the
// endpoint (in a stream or not) or to End's `rest`.
class PipeStream {
 public:
  PipeStream(libusb_device_handle *handle, uint8_t endpoint, StreamSettings settings);
  // Stops the reads and cancels the writes, and waits for both.
  ~PipeStream();
  PipeStream(const PipeStream &) = delete;
  PipeStream &operator=(const PipeStream &) = delete;

  // A read or write of the endpoint: its libusb outcome when the stream
  // served it (data received earlier, or a queued transfer); nullopt when it
  // must go alone, as one transfer the caller makes (after the queued writes
  // completed: writes stay in order).
  std::optional<int> Transfer(uint8_t *data, uint32_t length, unsigned timeoutMs,
                              uint32_t &transferred) EXCLUDES(mutex_);

  // The library's marks of a stream.  End: 0 or the error of a queued write
  // that failed; `rest` (when given) takes what was received and not read.
  void Begin() EXCLUDES(mutex_);
  int End(std::vector<uint8_t> *rest) EXCLUDES(mutex_);

  // An abort of the pipe: the queued transfers end (a read waiting gets
  // LIBUSB_ERROR_INTERRUPTED); reads queued while no read waited are
  // stopped by the next read, which gets what they received first.
  void Abort() EXCLUDES(mutex_);

  // The queued writes that have not completed.
  uint32_t WritesHeld() EXCLUDES(mutex_);

 private:
  enum class ReadQueue { None, Running, Ended };
  struct Slot;
  class Turn;
  using Lock = MutexLock;

  std::optional<int> TransferInTurn(Lock &lock, uint8_t *data, uint32_t length,
                                    unsigned timeoutMs, uint32_t &transferred) REQUIRES(mutex_);
  bool Queues(uint32_t length) const REQUIRES(mutex_);
  bool TakeReceived(uint8_t *data, uint32_t length, uint32_t &transferred) REQUIRES(mutex_);
  std::shared_ptr<EventThread> EventsIfIdle() REQUIRES(mutex_);
  void HoldEvents() REQUIRES(mutex_);

  // Reads queued ahead (pipe_stream_reads.cpp).
  int Read(Lock &lock, uint8_t *data, uint32_t length, unsigned timeoutMs, uint32_t &transferred)
      REQUIRES(mutex_);
  int StartReads(Lock &lock, uint32_t length, unsigned timeoutMs) REQUIRES(mutex_);
  int TakeRead(Lock &lock, uint8_t *data, uint32_t &transferred) REQUIRES(mutex_);
  void TopUpReads() REQUIRES(mutex_);
  int SubmitSpareRead() REQUIRES(mutex_);
  void CancelReads() REQUIRES(mutex_);
  void StopReads(Lock &lock) REQUIRES(mutex_);
  static void LIBUSB_CALL ReadCompleted(libusb_transfer *transfer);
  void OnReadCompleted(Slot *slot) EXCLUDES(mutex_);

  // Queued writes (pipe_stream_writes.cpp).
  int Write(Lock &lock, const uint8_t *data, uint32_t length, unsigned timeoutMs,
            uint32_t &transferred) REQUIRES(mutex_);
  std::unique_ptr<Slot> NewWriteSlot(uint32_t length, unsigned timeoutMs);
  int SubmitWrite(std::unique_ptr<Slot> slot) REQUIRES(mutex_);
  void CancelWrites() REQUIRES(mutex_);
  int FinishWrites(Lock &lock) REQUIRES(mutex_);
  static void LIBUSB_CALL WriteCompleted(libusb_transfer *transfer);
  void OnWriteCompleted(Slot *slot) EXCLUDES(mutex_);

  libusb_device_handle *const handle_;
  const uint8_t endpoint_;
  const bool in_;                   // an IN endpoint: reads; otherwise writes
  const StreamSettings settings_;   // the depth, fixed when the board opened

  Mutex mutex_;
  std::condition_variable changed_;
  bool marked_ GUARDED_BY(mutex_) = false;  // between Begin and End
  bool busy_ GUARDED_BY(mutex_) = false;    // a caller has the turn
  std::deque<uint8_t> received_ GUARDED_BY(mutex_);  // IN: arrived, not yet read

  // IN: the read queue.
  ReadQueue readQueue_ GUARDED_BY(mutex_) = ReadQueue::None;
  uint32_t readLength_ GUARDED_BY(mutex_) = 0;     // the size of each read of the queue
  unsigned readTimeoutMs_ GUARDED_BY(mutex_) = 0;  // the time-out of each read of the queue
  int submitError_ GUARDED_BY(mutex_) = LIBUSB_SUCCESS;  // why the queue could submit nothing
  bool readerWaiting_ GUARDED_BY(mutex_) = false;     // a read waits for the queue's data
  bool abortedWhileIdle_ GUARDED_BY(mutex_) = false;  // an abort came while no read waited
  uint64_t nextSequence_ GUARDED_BY(mutex_) = 0;      // the submission order of the reads
  std::deque<Slot *> readsInFlight_ GUARDED_BY(mutex_);   // submitted, oldest first
  std::deque<Slot *> readsCompleted_ GUARDED_BY(mutex_);  // done, not yet read, oldest first
  std::vector<Slot *> readsSpare_ GUARDED_BY(mutex_);     // free for the next submission
  // All made (at most twice the depth).
  std::vector<std::unique_ptr<Slot>> readSlots_ GUARDED_BY(mutex_);

  // OUT: the queued writes.
  std::deque<std::unique_ptr<Slot>> writes_ GUARDED_BY(mutex_);  // oldest first, in flight or done
  uint32_t writesInFlight_ GUARDED_BY(mutex_) = 0;  // of writes_, those not completed
  int writeError_ GUARDED_BY(mutex_) = LIBUSB_SUCCESS;  // a queued write failed, not yet told

  std::shared_ptr<EventThread> events_ GUARDED_BY(mutex_);
};

// One queued transfer with a buffer of its own.
struct PipeStream::Slot {
  PipeStream *owner = nullptr;
  TransferPtr transfer;
  std::vector<uint8_t> buffer;
  uint64_t sequence = 0;  // a read's place in the submission order
  bool inFlight = false;  // a write submitted whose callback has not run
};

}  // namespace mirbax::platform::usb
