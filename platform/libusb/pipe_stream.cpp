// The stream's public operations, its turn and its hold on the event thread;
// the reads are in pipe_stream_reads.cpp, the writes in pipe_stream_writes.cpp.
#include "platform/libusb/pipe_stream.h"

#include <algorithm>

namespace mirbax::platform::usb {

namespace {

// Reads queue only in whole packets of a high-speed bulk endpoint: a read
// of another size is a record the board answers on its own.
constexpr uint32_t kStreamPacket = 512;

}  // namespace

// The turn of one caller: taken by waiting until no other caller has it,
// given back (with the mutex held again) when the caller is done.
class PipeStream::Turn {
 public:
  Turn(PipeStream &stream, Lock &lock) REQUIRES(stream.mutex_) : stream_(stream) {
    while (stream_.busy_) lock.Wait(stream_.changed_);
    stream_.busy_ = true;
  }
  ~Turn() {
    stream_.busy_ = false;
    stream_.changed_.notify_all();
  }
  Turn(const Turn &) = delete;
  Turn &operator=(const Turn &) = delete;

 private:
  PipeStream &stream_;
};

PipeStream::PipeStream(libusb_device_handle *handle, uint8_t endpoint, StreamSettings settings)
    : handle_(handle), endpoint_(endpoint), in_(endpoint & LIBUSB_ENDPOINT_IN),
      settings_(settings) {}

PipeStream::~PipeStream() {
  std::shared_ptr<EventThread> idle;  // let go of after the mutex
  Lock lock(mutex_);
  StopReads(lock);
  CancelWrites();
  FinishWrites(lock);
  idle = EventsIfIdle();
}

std::optional<int> PipeStream::Transfer(uint8_t *data, uint32_t length, unsigned timeoutMs,
                                        uint32_t &transferred) {
  transferred = 0;
  std::shared_ptr<EventThread> idle;  // let go of after the mutex
  Lock lock(mutex_);
  const std::optional<int> result = TransferInTurn(lock, data, length, timeoutMs, transferred);
  idle = EventsIfIdle();
  return result;
}

std::optional<int> PipeStream::TransferInTurn(Lock &lock, uint8_t *data, uint32_t length,
                                              unsigned timeoutMs, uint32_t &transferred) {
  const Turn turn(*this, lock);
  if (in_ && TakeReceived(data, length, transferred)) return LIBUSB_SUCCESS;
  if (Queues(length))
    return in_ ? Read(lock, data, length, timeoutMs, transferred)
               : Write(lock, data, length, timeoutMs, transferred);
  if (!in_ && !writes_.empty())
    if (const int result = FinishWrites(lock); result != LIBUSB_SUCCESS) return result;
  return std::nullopt;
}

bool PipeStream::Queues(uint32_t length) const {
  return marked_ && settings_.Queues() && length > 0 && (!in_ || length % kStreamPacket == 0);
}

// Hands out data that arrived for reads not made; false when there is none.
bool PipeStream::TakeReceived(uint8_t *data, uint32_t length, uint32_t &transferred) {
  if (received_.empty() || length == 0) return false;
  transferred = uint32_t(std::min<std::size_t>(length, received_.size()));
  std::copy_n(received_.begin(), transferred, data);
  received_.erase(received_.begin(), received_.begin() + transferred);
  return true;
}

void PipeStream::Begin() {
  Lock lock(mutex_);
  const Turn turn(*this, lock);
  marked_ = true;
}

int PipeStream::End(std::vector<uint8_t> *rest) {
  std::shared_ptr<EventThread> idle;  // let go of after the mutex
  Lock lock(mutex_);
  // A read waiting on the queue ends (aborted) and gives up the turn.
  CancelReads();
  int result = LIBUSB_SUCCESS;
  {
    const Turn turn(*this, lock);
    marked_ = false;
    StopReads(lock);
    result = FinishWrites(lock);
    if (rest) {
      rest->insert(rest->end(), received_.begin(), received_.end());
      received_.clear();
    }
  }
  idle = EventsIfIdle();
  return result;
}

void PipeStream::Abort() {
  const Lock lock(mutex_);
  if (!readerWaiting_) abortedWhileIdle_ = true;
  CancelReads();
  CancelWrites();
  changed_.notify_all();
}

uint32_t PipeStream::WritesHeld() {
  const Lock lock(mutex_);
  return writesInFlight_;
}

// Before the first transfer of a read queue or a write is submitted.
void PipeStream::HoldEvents() {
  if (!events_) events_ = EventThread::Hold();
}

// The event thread when nothing of the stream needs it any more, for the
// caller to let go of once the mutex is free.
std::shared_ptr<EventThread> PipeStream::EventsIfIdle() {
  if (readQueue_ != ReadQueue::None || !writes_.empty()) return nullptr;
  return std::move(events_);
}

}  // namespace mirbax::platform::usb
