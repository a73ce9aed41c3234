#include "platform/libusb/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace mirbax::platform::usb {

// The outcome of an asynchronous transfer as the error libusb's own
// synchronous calls give, except that a cancelled transfer is "interrupted":
// the pipe was aborted.
int ErrorOfStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_INTERRUPTED;
    default: return LIBUSB_ERROR_IO;
  }
}

// A queued transfer waits behind the others: its time-out counts from its
// submission, so it gets the read's time-out once for each transfer ahead.
unsigned QueuedTimeout(unsigned timeoutMs, unsigned depth) {
  return unsigned(std::min<uint64_t>(uint64_t(timeoutMs) * depth, 0xFFFFFFFFu));
}

// Handles libusb's events on a thread of its own while any read-ahead queue
// runs, so that a completed transfer is replaced at once, not when the
// reader next waits.  Threads waiting for their own transfers meanwhile
// share the event handling with it, as libusb allows.  The queues hold it;
// the last to let go ends it (never the thread itself: it holds none).
class EventThread {
 public:
  static std::shared_ptr<EventThread> Hold() {
    static std::mutex mutex;
    static std::weak_ptr<EventThread> running;
    std::lock_guard lock(mutex);
    std::shared_ptr<EventThread> thread = running.lock();
    if (!thread) {
      thread = std::make_shared<EventThread>();
      running = thread;
    }
    return thread;
  }

  EventThread() : thread_([this] { Run(); }) {}
  EventThread(const EventThread &) = delete;
  EventThread &operator=(const EventThread &) = delete;
  ~EventThread() {
    stop_ = true;
    libusb_interrupt_event_handler(LibusbContext());
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      timeval wait{0, 200'000};
      libusb_handle_events_timeout_completed(LibusbContext(), &wait, nullptr);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct ReadAhead::Slot {
  ReadAhead *owner = nullptr;
  libusb_transfer *transfer = nullptr;
  std::vector<uint8_t> buffer;
  uint64_t sequence = 0;  // submission order

  Slot() = default;
  Slot(const Slot &) = delete;
  Slot &operator=(const Slot &) = delete;
  ~Slot() {
    if (transfer) libusb_free_transfer(transfer);
  }
};

ReadAhead::ReadAhead(libusb_device_handle *handle, uint8_t endpoint, uint32_t length,
                     unsigned timeoutMs, unsigned depth)
    : handle_(handle), endpoint_(endpoint), length_(length), timeoutMs_(timeoutMs),
      depth_(std::max(depth, 1u)) {}

ReadAhead::~ReadAhead() {
  std::deque<uint8_t> dropped;
  Stop(dropped);
}

int ReadAhead::Start() {
  std::unique_lock lock(mutex_);
  events_ = EventThread::Hold();
  TopUp(lock);
  return inFlight_.empty() ? submitError_ : LIBUSB_SUCCESS;
}

// Keeps `depth` transfers in flight while spares last; a queue that cannot
// submit and has nothing in flight has ended, with that error.
void ReadAhead::TopUp(std::unique_lock<std::mutex> &lock) {
  while (!ended_ && inFlight_.size() < depth_) {
    const int result = SubmitSpare(lock);
    if (result == LIBUSB_SUCCESS) continue;
    if (result != LIBUSB_ERROR_BUSY && inFlight_.empty()) {
      ended_ = true;
      submitError_ = result;
    }
    return;
  }
}

// Submits a spare slot (made when fewer than twice the depth exist) at the
// back of the queue; called with the mutex held.
int ReadAhead::SubmitSpare(std::unique_lock<std::mutex> &) {
  static std::atomic<uint64_t> nextSequence{0};
  if (spare_.empty()) {
    if (all_.size() >= 2 * std::size_t(depth_)) return LIBUSB_ERROR_BUSY;
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->transfer = libusb_alloc_transfer(0);
    if (!slot->transfer) return LIBUSB_ERROR_NO_MEM;
    slot->buffer.resize(length_);
    libusb_fill_bulk_transfer(slot->transfer, handle_, endpoint_, slot->buffer.data(),
                              int(length_), Completed, slot.get(), QueuedTimeout(timeoutMs_, depth_));
    spare_.push_back(slot.get());
    all_.push_back(std::move(slot));
  }
  Slot *slot = spare_.back();
  slot->transfer->actual_length = 0;
  const int result = libusb_submit_transfer(slot->transfer);
  if (result != LIBUSB_SUCCESS) return result;
  spare_.pop_back();
  slot->sequence = nextSequence++;
  inFlight_.push_back(slot);
  return LIBUSB_SUCCESS;
}

void LIBUSB_CALL ReadAhead::Completed(libusb_transfer *transfer) {
  auto *slot = static_cast<Slot *>(transfer->user_data);
  slot->owner->OnCompleted(slot);
}

// On the thread handling events: the slot joins the completed ones in the
// order of submission, and a spare takes its place in flight.
void ReadAhead::OnCompleted(Slot *slot) {
  std::unique_lock lock(mutex_);
  std::erase(inFlight_, slot);
  auto place = completed_.end();
  while (place != completed_.begin() && (*std::prev(place))->sequence > slot->sequence) --place;
  completed_.insert(place, slot);
  if (slot->transfer->status != LIBUSB_TRANSFER_COMPLETED) ended_ = true;
  TopUp(lock);
  changed_.notify_all();
}

int ReadAhead::Read(uint8_t *data, uint32_t &transferred) {
  transferred = 0;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !completed_.empty() || (ended_ && inFlight_.empty()); });
  if (completed_.empty()) return submitError_ != LIBUSB_SUCCESS ? submitError_ : LIBUSB_ERROR_INTERRUPTED;
  Slot *slot = completed_.front();
  const libusb_transfer_status status = slot->transfer->status;
  // An aborted transfer keeps its data for Stop; the reader drops what an
  // aborted read returns.
  if (status == LIBUSB_TRANSFER_CANCELLED) return LIBUSB_ERROR_INTERRUPTED;
  transferred = uint32_t(std::max(slot->transfer->actual_length, 0));
  std::copy_n(slot->buffer.begin(), transferred, data);
  completed_.pop_front();
  spare_.push_back(slot);
  if (status != LIBUSB_TRANSFER_COMPLETED) {
    ended_ = true;
    return ErrorOfStatus(status);
  }
  TopUp(lock);
  return LIBUSB_SUCCESS;
}

void ReadAhead::Cancel() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  for (Slot *slot : inFlight_) libusb_cancel_transfer(slot->transfer);
  changed_.notify_all();
}

bool ReadAhead::Ended() {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ReadAhead::WaitForNoneInFlight(std::unique_lock<std::mutex> &lock) {
  changed_.wait(lock, [&] { return inFlight_.empty(); });
}

void ReadAhead::Stop(std::deque<uint8_t> &into) {
  Cancel();
  std::unique_lock lock(mutex_);
  WaitForNoneInFlight(lock);
  for (Slot *slot : completed_) {
    const int count = std::max(slot->transfer->actual_length, 0);
    into.insert(into.end(), slot->buffer.begin(), slot->buffer.begin() + count);
    spare_.push_back(slot);
  }
  completed_.clear();
  std::shared_ptr<EventThread> events = std::move(events_);
  lock.unlock();
  events.reset();  // the event thread ends with its last queue
}

}  // namespace mirbax::platform::usb
