// The stream's queued writes: a write returns once its data is copied and
// submitted, up to the depth; the library counts those not yet completed as
// queued (WritesHeld).  Every function here but the transfers' callback runs
// with the mutex held; the callback takes it.
#include <algorithm>
#include <utility>

#include "platform/libusb/pipe_stream.h"

namespace mirbax::platform::usb {

// With the depth queued, waits for the oldest first and reuses its buffer.
// This write is queued either way; an earlier one that failed is told now,
// as a stream writer skips a lost buffer and goes on.
int PipeStream::Write(Lock &lock, const uint8_t *data, uint32_t length, unsigned timeoutMs,
                      uint32_t &transferred) {
  std::unique_ptr<Slot> reuse;
  while (writes_.size() >= settings_.transfersInFlight) {
    while (writes_.front()->inFlight) lock.Wait(changed_);
    if (writeError_ == LIBUSB_SUCCESS) writeError_ = ErrorOfStatus(writes_.front()->transfer->status);
    reuse = std::move(writes_.front());
    writes_.pop_front();
  }
  if (!reuse || reuse->buffer.size() != length) reuse = NewWriteSlot(length, timeoutMs);
  if (!reuse) return LIBUSB_ERROR_NO_MEM;
  reuse->transfer->timeout = settings_.QueuedTimeout(timeoutMs);
  std::copy_n(data, length, reuse->buffer.data());
  if (const int result = SubmitWrite(std::move(reuse)); result != LIBUSB_SUCCESS) return result;
  transferred = length;
  return std::exchange(writeError_, LIBUSB_SUCCESS);
}

std::unique_ptr<PipeStream::Slot> PipeStream::NewWriteSlot(uint32_t length, unsigned timeoutMs) {
  auto slot = std::make_unique<Slot>();
  slot->owner = this;
  slot->transfer = AllocateTransfer();
  if (!slot->transfer) return nullptr;
  slot->buffer.resize(length);
  libusb_fill_bulk_transfer(slot->transfer.get(), handle_, endpoint_, slot->buffer.data(),
                            int(length), WriteCompleted, slot.get(), timeoutMs);
  return slot;
}

// Submits a slot at the back of the queue; its error when it cannot go.
int PipeStream::SubmitWrite(std::unique_ptr<Slot> slot) {
  HoldEvents();
  slot->transfer->actual_length = 0;
  if (const int result = libusb_submit_transfer(slot->transfer.get()); result != LIBUSB_SUCCESS)
    return result;
  slot->inFlight = true;
  ++writesInFlight_;
  writes_.push_back(std::move(slot));
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL PipeStream::WriteCompleted(libusb_transfer *transfer) {
  auto *slot = static_cast<Slot *>(transfer->user_data);
  slot->owner->OnWriteCompleted(slot);
}

// On the event thread: the write no longer counts as held.
void PipeStream::OnWriteCompleted(Slot *slot) {
  const Lock lock(mutex_);
  slot->inFlight = false;
  --writesInFlight_;
  changed_.notify_all();
}

// A write that completed meanwhile is not found by libusb: no harm.
void PipeStream::CancelWrites() {
  for (const auto &slot : writes_)
    if (slot->inFlight) libusb_cancel_transfer(slot->transfer.get());
}

// Waits for every queued write and frees it; the first failure is the
// result.
int PipeStream::FinishWrites(Lock &lock) {
  while (writesInFlight_ != 0) lock.Wait(changed_);
  int result = std::exchange(writeError_, LIBUSB_SUCCESS);
  for (const auto &slot : writes_)
    if (result == LIBUSB_SUCCESS) result = ErrorOfStatus(slot->transfer->status);
  writes_.clear();
  return result;
}

}  // namespace mirbax::platform::usb
