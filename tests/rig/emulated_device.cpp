#include "rig/emulated_device.h"

#include "sim/bus.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstddef>

namespace mirbax::rig {

namespace {

using Clock = std::chrono::steady_clock;

// What the node tells libusb it can do: one URB for a bulk transfer of any
// size (scatter-gather), as a current kernel does.
constexpr uint32_t kCapabilities = USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                   USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET;

// With nothing to reap, the handler waits this long before answering EAGAIN:
// the emulated node is always readable, so libusb asks again at once.
constexpr auto kIdleReapWait = std::chrono::milliseconds(1);

constexpr std::size_t kSetupBytes = 8;

// The board's end of a transfer as the URB status usbfs reports.  Only a
// URB the host discarded completes with -ENOENT; a transfer the board ended
// itself (its pipe aborted by the firmware) is, on the wire, a short packet:
// status 0 with what arrived until then.
int StatusOf(uint32_t error, bool discardedByHost) {
  switch (error) {
    case 0: return 0;
    case 995: return discardedByHost ? -ENOENT : 0;
    case 1167: return -ENODEV;  // unplugged
    case 31: return -EPIPE;     // stalled
    case 121: return -ETIMEDOUT;
    default: return -EPROTO;
  }
}

void Answer(UMockdevIoctlClient *client, int errorNumber) {
  umockdev_ioctl_client_complete(client, errorNumber ? -1 : 0, errorNumber);
}

uint16_t Little16(const uint8_t *bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

}  // namespace

// umockdev_ioctl_data_resolve returns a reference of the caller's own
// (owned), which the URB keeps and gives back when it goes.
struct EmulatedDevice::Urb {
  UMockdevIoctlClient *owner = nullptr;  // the open file that submitted it (held)
  UMockdevIoctlData *data = nullptr;    // the client's struct usbdevfs_urb, resolved
  UMockdevIoctlData *buffer = nullptr;  // its buffer, resolved; null when empty
  unsigned long clientAddress = 0;
  uint8_t type = 0;
  uint8_t endpoint = 0;
  int status = 0;
  int actualLength = 0;
  bool discarded = false;

  Urb() = default;
  Urb(const Urb &) = delete;
  Urb &operator=(const Urb &) = delete;
  ~Urb() {
    if (buffer) g_object_unref(buffer);
    if (data) g_object_unref(data);
    if (owner) g_object_unref(owner);
  }
  std::span<uint8_t> Bytes() const {
    return buffer ? std::span(buffer->data, std::size_t(buffer->data_len)) : std::span<uint8_t>();
  }
  usbdevfs_urb &Fields() const { return *reinterpret_cast<usbdevfs_urb *>(data->data); }
};

struct EmulatedDevice::Endpoint {
  uint8_t address = 0;
  std::deque<std::shared_ptr<Urb>> queue;
  std::shared_ptr<Urb> running;
  std::condition_variable changed;
  std::thread server;
  // Idle accounting: from the moment the endpoint runs dry to the next URB.
  bool everSubmitted = false;
  bool idle = true;
  Clock::time_point idleSince;
  uint64_t idleNanoseconds = 0;
  uint64_t urbs = 0;
  uint32_t inFlight = 0;
  uint32_t mostInFlight = 0;
};

EmulatedDevice::EmulatedDevice(std::shared_ptr<sim::Board> board) : board_(std::move(board)) {}

EmulatedDevice::~EmulatedDevice() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto &[address, endpoint] : endpoints_) endpoint->changed.notify_all();
  }
  board_->Unplug();  // ends a transfer a server may still wait in
  for (auto &[address, endpoint] : endpoints_)
    if (endpoint->server.joinable()) endpoint->server.join();
}

bool EmulatedDevice::HandleIoctl(UMockdevIoctlClient *client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
      UMockdevIoctlData *word = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr);
      if (!word) return false;
      *reinterpret_cast<uint32_t *>(word->data) = kCapabilities;
      Answer(client, 0);
      g_object_unref(word);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET: {
      std::lock_guard lock(mutex_);
      Answer(client, disconnected_ ? ENODEV : 0);
      return true;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:  // detaching a kernel driver
      Answer(client, ENODATA);  // no kernel driver holds the interface
      return true;
    case USBDEVFS_SUBMITURB: return Submit(client);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: return Reap(client);
    case USBDEVFS_DISCARDURB: return Discard(client);
    default: return false;
  }
}

bool EmulatedDevice::Submit(UMockdevIoctlClient *client) {
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  WatchForClose(client);
  auto urb = std::make_shared<Urb>();
  urb->owner = client;
  g_object_ref(client);
  urb->clientAddress = *reinterpret_cast<unsigned long *>(arg->data);
  urb->data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (!urb->data) return false;
  const usbdevfs_urb &fields = urb->Fields();
  urb->type = fields.type;
  urb->endpoint = fields.endpoint;
  if (fields.buffer_length > 0) {
    urb->buffer = umockdev_ioctl_data_resolve(urb->data, offsetof(usbdevfs_urb, buffer),
                                              std::size_t(fields.buffer_length), nullptr);
  }
  const bool control = urb->type == USBDEVFS_URB_TYPE_CONTROL;
  if (!control && urb->type != USBDEVFS_URB_TYPE_BULK) {
    Answer(client, EINVAL);
    return true;
  }
  if (control && urb->Bytes().size() < kSetupBytes) {
    Answer(client, EINVAL);
    return true;
  }
  std::lock_guard lock(mutex_);
  if (disconnected_) {
    Answer(client, ENODEV);
    return true;
  }
  Endpoint &endpoint = EndpointFor(control ? 0 : urb->endpoint);
  if (endpoint.idle && endpoint.everSubmitted)
    endpoint.idleNanoseconds += uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - endpoint.idleSince)
            .count());
  endpoint.everSubmitted = true;
  endpoint.idle = false;
  endpoint.mostInFlight = std::max(endpoint.mostInFlight, ++endpoint.inFlight);
  endpoint.queue.push_back(std::move(urb));
  endpoint.changed.notify_all();
  Answer(client, 0);
  return true;
}

// Like usbfs, a file reaps only the URBs it submitted: while a board is
// relinked the old link's file and the new one's are open at once, and a
// URB reaped through the other file would carry its result into memory its
// own file has already freed.
bool EmulatedDevice::Reap(UMockdevIoctlClient *client) {
  std::shared_ptr<Urb> urb;
  {
    std::unique_lock lock(mutex_);
    ForgetClosedFiles();
    auto mine = [&] {
      return std::find_if(completed_.begin(), completed_.end(),
                          [&](const std::shared_ptr<Urb> &done) { return done->owner == client; });
    };
    auto found = mine();
    if (found == completed_.end() && !disconnected_) {
      completedChanged_.wait_for(lock, kIdleReapWait);
      found = mine();
    }
    if (found == completed_.end()) {
      Answer(client, disconnected_ ? ENODEV : EAGAIN);
      return true;
    }
    urb = std::move(*found);
    completed_.erase(found);
    Endpoint &endpoint = EndpointFor(urb->type == USBDEVFS_URB_TYPE_CONTROL ? 0 : urb->endpoint);
    --endpoint.inFlight;
  }
  usbdevfs_urb &fields = urb->Fields();
  fields.status = urb->status;
  fields.actual_length = urb->actualLength;
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  UMockdevIoctlData *pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), nullptr);
  if (!pointer) return false;
  umockdev_ioctl_data_set_ptr(pointer, 0, urb->data);
  Answer(client, 0);
  g_object_unref(pointer);
  return true;
}

// A closed file's URBs go with it, as usbfs kills them when the file is
// released: nothing of them is served or reaped later.  (A URB running now
// completes by itself and is dropped at the next sweep.)
void EmulatedDevice::ForgetClosedFiles() {
  auto closed = [](const std::shared_ptr<Urb> &urb) {
    return !umockdev_ioctl_client_get_connected(urb->owner);
  };
  for (auto &[address, endpoint] : endpoints_) {
    const auto gone = std::remove_if(endpoint->queue.begin(), endpoint->queue.end(), closed);
    endpoint->inFlight -= uint32_t(endpoint->queue.end() - gone);
    endpoint->queue.erase(gone, endpoint->queue.end());
  }
  for (auto done = completed_.begin(); done != completed_.end();) {
    if (!closed(*done)) {
      ++done;
      continue;
    }
    --EndpointFor((*done)->type == USBDEVFS_URB_TYPE_CONTROL ? 0 : (*done)->endpoint).inFlight;
    done = completed_.erase(done);
  }
}

bool EmulatedDevice::Discard(UMockdevIoctlClient *client) {
  UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
  const unsigned long address = *reinterpret_cast<unsigned long *>(arg->data);
  std::unique_lock lock(mutex_);
  auto same = [&](const std::shared_ptr<Urb> &urb) {
    return urb && urb->owner == client && urb->clientAddress == address;
  };
  for (auto &[number, endpoint] : endpoints_) {
    for (auto queued = endpoint->queue.begin(); queued != endpoint->queue.end(); ++queued) {
      if (!same(*queued)) continue;
      std::shared_ptr<Urb> urb = std::move(*queued);
      endpoint->queue.erase(queued);
      urb->status = -ENOENT;
      completed_.push_back(std::move(urb));
      completedChanged_.notify_all();
      Answer(client, 0);
      return true;
    }
    if (same(endpoint->running)) {
      endpoint->running->discarded = true;
      const uint8_t pipe = endpoint->address;
      lock.unlock();
      // A control transfer cannot be taken back: it completes by itself.
      if (pipe != 0) board_->AbortPipe(pipe);
      Answer(client, 0);
      return true;
    }
  }
  Answer(client, EINVAL);  // already completed: libusb reaps it as it is
  return true;
}

// Tells the device when an open file of its node closes (once per file).
// The device outlives every client: the rig keeps unplugged devices.
void EmulatedDevice::WatchForClose(UMockdevIoctlClient *client) {
  static const char kWatched[] = "mirbax-rig-watched";
  if (g_object_get_data(G_OBJECT(client), kWatched)) return;
  g_object_set_data(G_OBJECT(client), kWatched, this);
  g_signal_connect(client, "notify::connected",
                   G_CALLBACK(+[](GObject *, GParamSpec *, gpointer device) {
                     static_cast<EmulatedDevice *>(device)->OnFileClosed();
                   }),
                   this);
}

// A file closed: its queued and completed URBs go, and a running one is
// ended, as usbfs kills a released file's URBs.
void EmulatedDevice::OnFileClosed() {
  std::vector<uint8_t> pipes;
  {
    std::lock_guard lock(mutex_);
    ForgetClosedFiles();
    for (auto &[address, endpoint] : endpoints_) {
      const std::shared_ptr<Urb> &running = endpoint->running;
      if (!running || running->discarded || umockdev_ioctl_client_get_connected(running->owner))
        continue;
      running->discarded = true;
      if (address != 0) pipes.push_back(address);
    }
  }
  for (const uint8_t pipe : pipes) board_->AbortPipe(pipe);
}

void EmulatedDevice::Disconnect() {
  std::lock_guard lock(mutex_);
  disconnected_ = true;
  for (auto &[number, endpoint] : endpoints_) {
    for (auto &urb : endpoint->queue) {
      urb->status = -ENODEV;
      completed_.push_back(std::move(urb));
    }
    endpoint->queue.clear();
  }
  // A running URB ends by itself: the board's unplugging ends its transfer.
  completedChanged_.notify_all();
}

EmulatedDevice::Endpoint &EmulatedDevice::EndpointFor(uint8_t address) {
  std::unique_ptr<Endpoint> &slot = endpoints_[address];
  if (!slot) {
    slot = std::make_unique<Endpoint>();
    slot->address = address;
    slot->server = std::thread([this, endpoint = slot.get()] { Serve(*endpoint); });
  }
  return *slot;
}

void EmulatedDevice::Serve(Endpoint &endpoint) {
  std::unique_lock lock(mutex_);
  for (;;) {
    endpoint.changed.wait(lock, [&] { return stopping_ || !endpoint.queue.empty(); });
    if (stopping_) return;
    endpoint.running = std::move(endpoint.queue.front());
    endpoint.queue.pop_front();
    const bool unplugNow = unplugCountdown_ > 0 && unplugEndpoint_ == endpoint.address &&
                           --unplugCountdown_ == 0;
    lock.unlock();
    if (unplugNow) sim::Bus::Instance().Detach(board_->id());
    Run(*endpoint.running);
    lock.lock();
    ++endpoint.urbs;
    if (endpoint.queue.empty()) {
      endpoint.idle = true;
      endpoint.idleSince = Clock::now();
    }
    completed_.push_back(std::move(endpoint.running));
    completedChanged_.notify_all();
  }
}

void EmulatedDevice::Run(Urb &urb) {
  const std::span<uint8_t> bytes = urb.Bytes();
  sim::Outcome outcome;
  if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
    sim::ControlSetup setup{bytes[0], bytes[1], Little16(&bytes[2]), Little16(&bytes[4]),
                            Little16(&bytes[6])};
    const std::span<uint8_t> stage =
        bytes.subspan(kSetupBytes, std::min<std::size_t>(setup.length, bytes.size() - kSetupBytes));
    outcome = board_->ControlTransfer(setup, stage);
  } else if (urb.endpoint & 0x80) {
    outcome = board_->BulkRead(urb.endpoint, bytes);
  } else {
    outcome = board_->BulkWrite(urb.endpoint, bytes);
  }
  std::lock_guard lock(mutex_);  // `discarded` is set under it
  urb.status = StatusOf(outcome.error, urb.discarded);
  urb.actualLength = int(outcome.bytes);
}

std::vector<EmulatedDevice::EndpointIdle> EmulatedDevice::IdleReport() {
  std::lock_guard lock(mutex_);
  std::vector<EndpointIdle> report;
  for (const auto &[address, endpoint] : endpoints_)
    report.push_back({address, endpoint->urbs, endpoint->idleNanoseconds, endpoint->mostInFlight});
  return report;
}

void EmulatedDevice::UnplugAtUrb(uint8_t endpoint, uint64_t urbs) {
  std::lock_guard lock(mutex_);
  unplugEndpoint_ = endpoint;
  unplugCountdown_ = urbs;
}

uint32_t EmulatedDevice::PendingUrbs(uint8_t address) {
  std::lock_guard lock(mutex_);
  const auto found = endpoints_.find(address);
  if (found == endpoints_.end()) return 0;
  return uint32_t(found->second->queue.size()) + (found->second->running ? 1 : 0);
}

void EmulatedDevice::ClearIdleReport() {
  std::lock_guard lock(mutex_);
  for (auto &[address, endpoint] : endpoints_) {
    endpoint->urbs = 0;
    endpoint->idleNanoseconds = 0;
    endpoint->mostInFlight = endpoint->inFlight;
    endpoint->everSubmitted = false;
  }
}

}  // namespace mirbax::rig
