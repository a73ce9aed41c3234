// The stream's reads queued ahead: a fixed number of transfers stay
// submitted, each that completes is replaced at once by a spare from the
// event thread, however late the reader comes for its data, and the reader
// takes the completed transfers in the order the board filled them.
// Every function here but the transfers' callback runs with the mutex held;
// the callback takes it.
#include <algorithm>

#include "platform/libusb/pipe_stream.h"

namespace mirbax::platform::usb {

int PipeStream::Read(Lock &lock, uint8_t *data, uint32_t length, unsigned timeoutMs,
                     uint32_t &transferred) {
  // An abort made while no read waited ends the reads queued then, not this
  // later read; a read of another size starts the queue anew.
  if (readQueue_ != ReadQueue::None && (abortedWhileIdle_ || readLength_ != length)) {
    StopReads(lock);
    if (TakeReceived(data, length, transferred)) return LIBUSB_SUCCESS;
  }
  if (readQueue_ == ReadQueue::None)
    if (const int result = StartReads(lock, length, timeoutMs); result != LIBUSB_SUCCESS)
      return result;
  readerWaiting_ = true;
  const int result = TakeRead(lock, data, transferred);
  readerWaiting_ = false;
  if (result != LIBUSB_SUCCESS) StopReads(lock);  // an aborted read's data stays
  return result;
}

// Submits the first transfers: a libusb error when not even one went.
int PipeStream::StartReads(Lock &lock, uint32_t length, unsigned timeoutMs) {
  readQueue_ = ReadQueue::Running;
  readLength_ = length;
  readTimeoutMs_ = timeoutMs;
  submitError_ = LIBUSB_SUCCESS;
  abortedWhileIdle_ = false;
  HoldEvents();
  TopUpReads();
  if (!readsInFlight_.empty()) return LIBUSB_SUCCESS;
  const int result = submitError_;
  StopReads(lock);
  return result;
}

// The data of the oldest completed transfer, waited for; its error when it
// failed.  An aborted transfer's data is not handed out: it stays for
// StopReads.
int PipeStream::TakeRead(Lock &lock, uint8_t *data, uint32_t &transferred) {
  while (readsCompleted_.empty() &&
         !(readQueue_ == ReadQueue::Ended && readsInFlight_.empty()))
    lock.Wait(changed_);
  if (readsCompleted_.empty())
    return submitError_ != LIBUSB_SUCCESS ? submitError_ : LIBUSB_ERROR_INTERRUPTED;
  Slot *slot = readsCompleted_.front();
  const libusb_transfer_status status = slot->transfer->status;
  if (status == LIBUSB_TRANSFER_CANCELLED) return LIBUSB_ERROR_INTERRUPTED;
  transferred = uint32_t(std::max(slot->transfer->actual_length, 0));
  std::copy_n(slot->buffer.begin(), transferred, data);
  readsCompleted_.pop_front();
  readsSpare_.push_back(slot);
  if (status != LIBUSB_TRANSFER_COMPLETED) {
    readQueue_ = ReadQueue::Ended;
    return ErrorOfStatus(status);
  }
  TopUpReads();
  return LIBUSB_SUCCESS;
}

// Keeps the depth in flight while spares last; a queue that cannot submit
// and has nothing in flight has ended, with that error.
void PipeStream::TopUpReads() {
  while (readQueue_ == ReadQueue::Running && readsInFlight_.size() < settings_.transfersInFlight) {
    const int result = SubmitSpareRead();
    if (result == LIBUSB_SUCCESS) continue;
    if (result != LIBUSB_ERROR_BUSY && readsInFlight_.empty()) {
      readQueue_ = ReadQueue::Ended;
      submitError_ = result;
    }
    return;
  }
}

// Submits a spare slot (made while fewer than twice the depth exist) at the
// back of the queue; LIBUSB_ERROR_BUSY when every slot is taken.
int PipeStream::SubmitSpareRead() {
  if (readsSpare_.empty()) {
    if (readSlots_.size() >= 2 * std::size_t(settings_.transfersInFlight)) return LIBUSB_ERROR_BUSY;
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->transfer = AllocateTransfer();
    if (!slot->transfer) return LIBUSB_ERROR_NO_MEM;
    slot->buffer.resize(readLength_);
    libusb_fill_bulk_transfer(slot->transfer.get(), handle_, endpoint_, slot->buffer.data(),
                              int(readLength_), ReadCompleted, slot.get(),
                              settings_.QueuedTimeout(readTimeoutMs_));
    readsSpare_.push_back(slot.get());
    readSlots_.push_back(std::move(slot));
  }
  Slot *slot = readsSpare_.back();
  slot->transfer->actual_length = 0;
  if (const int result = libusb_submit_transfer(slot->transfer.get()); result != LIBUSB_SUCCESS)
    return result;
  readsSpare_.pop_back();
  slot->sequence = nextSequence_++;
  readsInFlight_.push_back(slot);
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL PipeStream::ReadCompleted(libusb_transfer *transfer) {
  auto *slot = static_cast<Slot *>(transfer->user_data);
  slot->owner->OnReadCompleted(slot);
}

// On the event thread: the slot joins the completed ones in the order of
// submission, and a spare takes its place in flight.
void PipeStream::OnReadCompleted(Slot *slot) {
  const Lock lock(mutex_);
  std::erase(readsInFlight_, slot);
  auto place = readsCompleted_.end();
  while (place != readsCompleted_.begin() && (*std::prev(place))->sequence > slot->sequence)
    --place;
  readsCompleted_.insert(place, slot);
  if (slot->transfer->status != LIBUSB_TRANSFER_COMPLETED) readQueue_ = ReadQueue::Ended;
  TopUpReads();
  changed_.notify_all();
}

// Nothing more is submitted; the transfers in flight end.
void PipeStream::CancelReads() {
  if (readQueue_ == ReadQueue::None) return;
  readQueue_ = ReadQueue::Ended;
  for (Slot *slot : readsInFlight_) libusb_cancel_transfer(slot->transfer.get());
  changed_.notify_all();
}

// Ends the queue: cancels it, waits for every transfer, and keeps what they
// received that no read took, in order.
void PipeStream::StopReads(Lock &lock) {
  abortedWhileIdle_ = false;
  if (readQueue_ == ReadQueue::None) return;
  CancelReads();
  while (!readsInFlight_.empty()) lock.Wait(changed_);
  for (Slot *slot : readsCompleted_) {
    const int count = std::max(slot->transfer->actual_length, 0);
    received_.insert(received_.end(), slot->buffer.begin(), slot->buffer.begin() + count);
  }
  readsCompleted_.clear();
  readsSpare_.clear();
  readSlots_.clear();
  readQueue_ = ReadQueue::None;
  readLength_ = 0;
  submitError_ = LIBUSB_SUCCESS;
}

}  // namespace mirbax::platform::usb
