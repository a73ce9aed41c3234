// The libusb bus: with read_ahead.cpp (the reads queued ahead of a stream)
// the only file of the backend that calls libusb.  Kept thin on purpose:
// each operation of usb_bus.h is one or two libusb calls.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "platform/libusb/read_ahead.h"
#include "platform/libusb/usb_bus.h"

namespace mirbax::platform::usb {

namespace {

libusb_context *Context() { return LibusbContext(); }

UsbLocation LocationOf(libusb_device *device) {
  UsbLocation location;
  location.bus = libusb_get_bus_number(device);
  location.address = libusb_get_device_address(device);
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  if (depth > 0) location.ports.assign(ports, ports + depth);
  return location;
}

void LIBUSB_CALL MarkCompleted(libusb_transfer *transfer) {
  *static_cast<int *>(transfer->user_data) = 1;
}

// Inside a stream the library marked (BeginPipeStream), the backend keeps
// MIRBAX_USB_TRANSFERS transfers (4 by default, 1 turns queuing off) in
// flight on the endpoint, so the bus never waits for the next submission:
// reads of one size queued ahead, writes that return once queued.  Outside
// a stream every read and write is one transfer: a board that answers each
// read with a record must not be read ahead of.
constexpr unsigned kDefaultTransfersInFlight = 4;
constexpr unsigned kMostTransfersInFlight = 64;
constexpr uint32_t kStreamPacket = 512;

unsigned TransfersInFlight() {
  const char *text = std::getenv("MIRBAX_USB_TRANSFERS");
  if (!text || !*text) return kDefaultTransfersInFlight;
  char *end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value < 1) return kDefaultTransfersInFlight;
  return unsigned(std::min<unsigned long>(value, kMostTransfersInFlight));
}

// Waits until `completed` is set by the transfer's callback, handling
// libusb's events meanwhile; a failing event loop cancels the transfer (an
// interrupted one is not failing: the read-ahead's event thread is told to
// stop that way, and whoever handles events then sees it).
void WaitFor(libusb_transfer *transfer, int &completed) {
  while (!completed) {
    const int result = libusb_handle_events_completed(Context(), &completed);
    if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED && !completed)
      libusb_cancel_transfer(transfer);
  }
}

// One queued write of a stream, with its own buffer.
struct StreamSlot {
  libusb_transfer *transfer = nullptr;
  std::vector<uint8_t> buffer;
  int completed = 0;
  bool submitted = false;
  std::atomic<uint32_t> *held = nullptr;  // the stream's count of writes not completed

  StreamSlot() = default;
  StreamSlot(const StreamSlot &) = delete;
  StreamSlot &operator=(const StreamSlot &) = delete;
  ~StreamSlot() {
    if (transfer) libusb_free_transfer(transfer);
  }
};

// A queued write completed (or was cancelled): it is counted out of its
// stream's held writes before anyone waiting can see it completed and
// reuse or free the slot.
void LIBUSB_CALL MarkSlotCompleted(libusb_transfer *transfer) {
  auto *slot = static_cast<StreamSlot *>(transfer->user_data);
  if (slot->held) slot->held->fetch_sub(1);
  slot->completed = 1;
}

// The stream of one endpoint.  IN: the reads queued ahead (ReadAhead),
// taken in order, so the data arrives as the board sent it; data that
// arrived in transfers no read took (the queue ended) is kept until the
// library takes it (EndStream's `rest`) or the next read of the endpoint
// gets it first: nothing received is lost.  OUT: the writes queued, oldest
// first; the first failure among them is reported by the next write or by
// the end of the stream.
struct PipeStream {
  std::mutex callMutex;            // one read or write of the endpoint at a time
  bool marked = false;             // between BeginStream and EndStream
  std::unique_ptr<ReadAhead> reads;  // IN (set and reset under pendingMutex_)
  std::deque<uint8_t> received;    // IN: arrived, not yet read
  std::deque<std::unique_ptr<StreamSlot>> slots;  // OUT: queued writes
  int writeError = LIBUSB_SUCCESS; // OUT: a queued write failed
  std::atomic<uint32_t> writesHeld{0};  // OUT: queued writes not completed
  bool readerWaiting = false;      // under the device's pendingMutex_
  bool abortedWhileIdle = false;   // an abort found no read waiting
};

class LibusbDevice final : public OpenDevice {
 public:
  explicit LibusbDevice(libusb_device_handle *handle) : handle_(handle) {}

  ~LibusbDevice() override {
    for (auto &[address, stream] : streams_) {
      StopReads(*stream);
      CancelSlots(*stream);
      Finish(*stream);
    }
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
  }

  int ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t *data, uint16_t length, unsigned timeoutMs) override {
    return libusb_control_transfer(handle_, requestType, request, value, index, data, length,
                                   timeoutMs);
  }

  // Asynchronous underneath, so that CancelTransfers can end it.  Inside a
  // stream, reads of whole packets and writes keep transfers queued.
  int BulkTransfer(uint8_t endpoint, uint8_t *data, uint32_t length, unsigned timeoutMs,
                   uint32_t &transferred) override {
    transferred = 0;
    PipeStream &stream = StreamOf(endpoint);
    const bool in = endpoint & LIBUSB_ENDPOINT_IN;
    {
      std::lock_guard call(stream.callMutex);
      if (in && TakeReceived(stream, data, length, transferred)) return LIBUSB_SUCCESS;
      if (stream.marked && TransfersInFlight() > 1 && length > 0) {
        if (in && length % kStreamPacket == 0)
          return StreamRead(stream, endpoint, data, length, timeoutMs, transferred);
        if (!in) return StreamWrite(stream, endpoint, data, length, timeoutMs, transferred);
      }
      // Writes stay in order: the queued ones complete first.
      if (!in && !stream.slots.empty())
        if (const int result = Finish(stream); result != LIBUSB_SUCCESS) return result;
    }
    // Not under the call mutex: another thread may read the pipe meanwhile,
    // or end a stream on it, as the drivers allow.
    return SingleTransfer(endpoint, data, length, timeoutMs, transferred);
  }

  void CancelTransfers(uint8_t endpoint, bool allEndpoints) override {
    std::lock_guard lock(pendingMutex_);
    for (libusb_transfer *transfer : pending_)
      if (allEndpoints || transfer->endpoint == endpoint) libusb_cancel_transfer(transfer);
    for (auto &[address, stream] : streams_) {
      if (!allEndpoints && address != endpoint) continue;
      if (!stream->readerWaiting) stream->abortedWhileIdle = true;
      if (stream->reads) stream->reads->Cancel();
      // A transfer that completed already is not found: no harm.
      for (const auto &slot : stream->slots)
        if (slot->submitted) libusb_cancel_transfer(slot->transfer);
    }
  }

  void BeginStream(uint8_t endpoint) override {
    PipeStream &stream = StreamOf(endpoint);
    std::lock_guard call(stream.callMutex);
    stream.marked = true;
  }

  int EndStream(uint8_t endpoint, std::vector<uint8_t> *rest) override {
    PipeStream &stream = StreamOf(endpoint);
    // Reads queued ahead are cancelled first: a read waiting on them ends
    // (aborted) and lets go of the pipe.
    CancelReads(stream);
    std::lock_guard call(stream.callMutex);
    stream.marked = false;
    StopReads(stream);
    const int result = Finish(stream);
    if (rest) {
      rest->insert(rest->end(), stream.received.begin(), stream.received.end());
      stream.received.clear();
    }
    return result;
  }

  int QueryInterface(uint8_t alternateSetting, InterfaceInfo &info) override {
    libusb_config_descriptor *config = nullptr;
    const int result = libusb_get_active_config_descriptor(libusb_get_device(handle_), &config);
    if (result != LIBUSB_SUCCESS) return result;
    int outcome = LIBUSB_ERROR_NOT_FOUND;
    if (config->bNumInterfaces > 0 && alternateSetting < config->interface[0].num_altsetting) {
      const libusb_interface_descriptor &setting = config->interface[0].altsetting[alternateSetting];
      info.number = setting.bInterfaceNumber;
      info.alternateSetting = setting.bAlternateSetting;
      info.endpoints.clear();
      for (int i = 0; i < setting.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor &endpoint = setting.endpoint[i];
        info.endpoints.push_back({endpoint.bEndpointAddress, endpoint.bmAttributes,
                                  endpoint.wMaxPacketSize, endpoint.bInterval});
      }
      outcome = LIBUSB_SUCCESS;
    }
    libusb_free_config_descriptor(config);
    return outcome;
  }

  uint32_t WritesHeld(uint8_t endpoint) override { return StreamOf(endpoint).writesHeld.load(); }

  BusSpeed Speed() override {
    switch (libusb_get_device_speed(libusb_get_device(handle_))) {
      case LIBUSB_SPEED_LOW: return BusSpeed::Low;
      case LIBUSB_SPEED_FULL: return BusSpeed::Full;
      case LIBUSB_SPEED_HIGH: return BusSpeed::High;
      case LIBUSB_SPEED_UNKNOWN: return BusSpeed::Unknown;
      default: return BusSpeed::Super;
    }
  }

 private:
  PipeStream &StreamOf(uint8_t endpoint) {
    std::lock_guard lock(pendingMutex_);
    std::unique_ptr<PipeStream> &stream = streams_[endpoint];
    if (!stream) stream = std::make_unique<PipeStream>();
    return *stream;
  }

  // One transfer, waited for.
  int SingleTransfer(uint8_t endpoint, uint8_t *data, uint32_t length, unsigned timeoutMs,
                     uint32_t &transferred) {
    libusb_transfer *transfer = libusb_alloc_transfer(0);
    if (!transfer) return LIBUSB_ERROR_NO_MEM;
    int completed = 0;
    libusb_fill_bulk_transfer(transfer, handle_, endpoint, data, int(length), MarkCompleted,
                              &completed, timeoutMs);
    {
      std::lock_guard lock(pendingMutex_);
      pending_.push_back(transfer);
    }
    int result = libusb_submit_transfer(transfer);
    if (result == LIBUSB_SUCCESS) {
      WaitFor(transfer, completed);
      result = ErrorOfStatus(transfer->status);
      transferred = uint32_t(std::max(transfer->actual_length, 0));
    }
    {
      std::lock_guard lock(pendingMutex_);
      std::erase(pending_, transfer);
    }
    libusb_free_transfer(transfer);
    return result;
  }

  // Hands out data that arrived for reads not made; false when there is none.
  static bool TakeReceived(PipeStream &stream, uint8_t *data, uint32_t length,
                           uint32_t &transferred) {
    if (stream.received.empty() || length == 0) return false;
    transferred = uint32_t(std::min<std::size_t>(length, stream.received.size()));
    std::copy_n(stream.received.begin(), transferred, data);
    stream.received.erase(stream.received.begin(), stream.received.begin() + transferred);
    return true;
  }

  // Submits a slot at the back of the queue; its error when it cannot go.
  int Submit(PipeStream &stream, std::unique_ptr<StreamSlot> slot) {
    std::lock_guard lock(pendingMutex_);
    slot->completed = 0;
    slot->transfer->actual_length = 0;
    slot->held = &stream.writesHeld;
    stream.writesHeld.fetch_add(1);
    const int result = libusb_submit_transfer(slot->transfer);
    if (result != LIBUSB_SUCCESS) {
      stream.writesHeld.fetch_sub(1);
      return result;
    }
    slot->submitted = true;
    stream.slots.push_back(std::move(slot));
    return LIBUSB_SUCCESS;
  }

  std::unique_ptr<StreamSlot> NewSlot(uint8_t endpoint, uint32_t length, unsigned timeoutMs) {
    auto slot = std::make_unique<StreamSlot>();
    slot->transfer = libusb_alloc_transfer(0);
    if (!slot->transfer) return nullptr;
    slot->buffer.resize(length);
    libusb_fill_bulk_transfer(slot->transfer, handle_, endpoint, slot->buffer.data(), int(length),
                              MarkSlotCompleted, slot.get(), timeoutMs);
    return slot;
  }

  void CancelSlots(PipeStream &stream) {
    std::lock_guard lock(pendingMutex_);
    for (const auto &slot : stream.slots)
      if (slot->submitted) libusb_cancel_transfer(slot->transfer);
  }

  void CancelReads(PipeStream &stream) {
    std::lock_guard lock(pendingMutex_);
    if (stream.reads) stream.reads->Cancel();
  }

  // Ends the reads queued ahead; what they received goes to `received`.
  void StopReads(PipeStream &stream) {
    std::unique_ptr<ReadAhead> reads;
    {
      std::lock_guard lock(pendingMutex_);
      reads = std::move(stream.reads);
      stream.abortedWhileIdle = false;
    }
    if (reads) reads->Stop(stream.received);
  }

  // Waits for every queued write and frees it; the first failure is the
  // result.
  int Finish(PipeStream &stream) {
    int result = std::exchange(stream.writeError, LIBUSB_SUCCESS);
    for (const auto &slot : stream.slots) {
      if (slot->submitted) WaitFor(slot->transfer, slot->completed);
      if (result == LIBUSB_SUCCESS) result = ErrorOfStatus(slot->transfer->status);
    }
    std::lock_guard lock(pendingMutex_);
    stream.slots.clear();
    return result;
  }

  int StreamRead(PipeStream &stream, uint8_t endpoint, uint8_t *data, uint32_t length,
                 unsigned timeoutMs, uint32_t &transferred) {
    bool abortedWhileIdle = false;
    {
      std::lock_guard lock(pendingMutex_);
      abortedWhileIdle = stream.abortedWhileIdle;
    }
    // An abort made while no read waited ends the reads queued then, not
    // this later read; a read of another size starts the queue anew.
    if (stream.reads && (abortedWhileIdle || stream.reads->Length() != length)) {
      StopReads(stream);
      if (TakeReceived(stream, data, length, transferred)) return LIBUSB_SUCCESS;
    }
    if (!stream.reads) {
      auto reads = std::make_unique<ReadAhead>(handle_, endpoint, length, timeoutMs,
                                               TransfersInFlight());
      {
        std::lock_guard lock(pendingMutex_);
        stream.reads = std::move(reads);
        stream.abortedWhileIdle = false;
      }
      if (const int result = stream.reads->Start(); result != LIBUSB_SUCCESS) {
        StopReads(stream);
        return result;
      }
    }
    {
      std::lock_guard lock(pendingMutex_);
      stream.readerWaiting = true;
    }
    const int result = stream.reads->Read(data, transferred);
    {
      std::lock_guard lock(pendingMutex_);
      stream.readerWaiting = false;
    }
    if (result != LIBUSB_SUCCESS) StopReads(stream);  // an aborted read's data stays
    return result;
  }

  // Queues a write and returns at once while fewer than the depth are in
  // flight; otherwise waits for the oldest first and reuses its buffer.  A queued write that
  // failed is reported here, by the next write.
  int StreamWrite(PipeStream &stream, uint8_t endpoint, const uint8_t *data, uint32_t length,
                  unsigned timeoutMs, uint32_t &transferred) {
    const unsigned depth = TransfersInFlight();
    std::unique_ptr<StreamSlot> reuse;
    while (stream.slots.size() >= depth) {
      StreamSlot &front = *stream.slots.front();
      WaitFor(front.transfer, front.completed);
      if (stream.writeError == LIBUSB_SUCCESS) stream.writeError = ErrorOfStatus(front.transfer->status);
      std::lock_guard lock(pendingMutex_);
      reuse = std::move(stream.slots.front());
      stream.slots.pop_front();
    }
    if (!reuse || reuse->buffer.size() != length) reuse = NewSlot(endpoint, length, timeoutMs);
    if (!reuse) return LIBUSB_ERROR_NO_MEM;
    reuse->transfer->timeout = QueuedTimeout(timeoutMs, depth);
    std::copy_n(data, length, reuse->buffer.data());
    if (const int result = Submit(stream, std::move(reuse)); result != LIBUSB_SUCCESS) return result;
    transferred = length;
    // This write is queued either way; an earlier one that failed is told
    // now, as a stream writer skips a lost buffer and goes on.
    return std::exchange(stream.writeError, LIBUSB_SUCCESS);
  }

  libusb_device_handle *const handle_;
  std::mutex pendingMutex_;
  std::vector<libusb_transfer *> pending_;  // single transfers submitted, not yet freed
  // The streams of the endpoints (under pendingMutex_; a PipeStream lives
  // as long as the device).
  std::map<uint8_t, std::unique_ptr<PipeStream>> streams_;
};

// The device list of libusb, released when it goes out of scope.
class DeviceList {
 public:
  DeviceList() {
    if (Context()) count_ = libusb_get_device_list(Context(), &devices_);
  }
  ~DeviceList() {
    if (devices_) libusb_free_device_list(devices_, 1);
  }
  DeviceList(const DeviceList &) = delete;
  DeviceList &operator=(const DeviceList &) = delete;

  std::span<libusb_device *const> Devices() const {
    return count_ > 0 ? std::span(devices_, std::size_t(count_)) : std::span<libusb_device *const>();
  }

 private:
  libusb_device **devices_ = nullptr;
  ssize_t count_ = 0;
};

class LibusbBusImpl final : public Bus {
 public:
  bool Available() override { return Context() != nullptr; }

  std::vector<DeviceSummary> ListDevices() override {
    std::vector<DeviceSummary> summaries;
    const DeviceList list;
    for (libusb_device *device : list.Devices()) {
      libusb_device_descriptor descriptor;
      if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) continue;
      summaries.push_back({LocationOf(device), descriptor.idVendor, descriptor.idProduct});
    }
    return summaries;
  }

  int Open(const UsbLocation &location, std::unique_ptr<OpenDevice> &opened) override {
    const DeviceList list;
    for (libusb_device *device : list.Devices()) {
      if (!(LocationOf(device) == location)) continue;
      libusb_device_handle *handle = nullptr;
      if (const int result = libusb_open(device, &handle); result != LIBUSB_SUCCESS) return result;
      libusb_set_auto_detach_kernel_driver(handle, 1);
      if (const int result = libusb_claim_interface(handle, 0); result != LIBUSB_SUCCESS) {
        libusb_close(handle);
        return result;
      }
      opened = std::make_unique<LibusbDevice>(handle);
      return LIBUSB_SUCCESS;
    }
    return LIBUSB_ERROR_NO_DEVICE;
  }
};

}  // namespace

// One libusb context for the life of the process, made at first use.  A
// machine without a USB subsystem gives none, and the bus is empty.
libusb_context *LibusbContext() {
  static libusb_context *const context = [] {
    libusb_context *made = nullptr;
    return libusb_init(&made) == LIBUSB_SUCCESS ? made : nullptr;
  }();
  return context;
}

Bus &LibusbBus() {
  static LibusbBusImpl bus;
  return bus;
}

}  // namespace mirbax::platform::usb
