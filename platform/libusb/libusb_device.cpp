#include "platform/libusb/libusb_device.h"

#include <algorithm>

#include "platform/libusb/libusb_context.h"
#include "platform/libusb/libusb_transfer.h"

namespace mirbax::platform::usb {

namespace {

void LIBUSB_CALL MarkCompleted(libusb_transfer *transfer) {
  *static_cast<int *>(transfer->user_data) = 1;
}

// Waits until `completed` is set by the transfer's callback, handling
// libusb's events meanwhile; a failing event loop cancels the transfer (an
// interrupted one is not failing: the event thread is told to stop that way,
// and whoever handles events then sees it).
void WaitFor(libusb_transfer *transfer, int &completed) {
  while (!completed) {
    const int result = libusb_handle_events_completed(LibusbContext(), &completed);
    if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED && !completed)
      libusb_cancel_transfer(transfer);
  }
}

}  // namespace

LibusbDevice::LibusbDevice(libusb_device_handle *handle, StreamSettings settings)
    : handle_(handle), settings_(settings) {}

LibusbDevice::~LibusbDevice() {
  streams_.clear();
  libusb_release_interface(handle_, 0);
  libusb_close(handle_);
}

int LibusbDevice::ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value,
                                  uint16_t index, uint8_t *data, uint16_t length,
                                  unsigned timeoutMs) {
  return libusb_control_transfer(handle_, requestType, request, value, index, data, length,
                                 timeoutMs);
}

// Asynchronous underneath, so that CancelTransfers can end it.  Inside a
// stream, the endpoint's stream serves it from its queues.
int LibusbDevice::BulkTransfer(uint8_t endpoint, uint8_t *data, uint32_t length,
                               unsigned timeoutMs, uint32_t &transferred) {
  if (const auto served = StreamOf(endpoint).Transfer(data, length, timeoutMs, transferred))
    return *served;
  // Outside the stream's turn: another thread may read the pipe meanwhile,
  // or end a stream on it, as the drivers allow.
  return SingleTransfer(endpoint, data, length, timeoutMs, transferred);
}

// The single transfers are cancelled under the lock of their submission; the
// streams are aborted after it (each takes its own).
void LibusbDevice::CancelTransfers(uint8_t endpoint, bool allEndpoints) {
  const auto reached = [&](uint8_t address) { return allEndpoints || address == endpoint; };
  std::vector<PipeStream *> streams;
  {
    const MutexLock lock(mutex_);
    for (libusb_transfer *transfer : pending_)
      if (reached(transfer->endpoint)) libusb_cancel_transfer(transfer);
    for (const auto &[address, stream] : streams_)
      if (reached(address)) streams.push_back(stream.get());
  }
  for (PipeStream *stream : streams) stream->Abort();
}

void LibusbDevice::BeginStream(uint8_t endpoint) { StreamOf(endpoint).Begin(); }

int LibusbDevice::EndStream(uint8_t endpoint, std::vector<uint8_t> *rest) {
  return StreamOf(endpoint).End(rest);
}

uint32_t LibusbDevice::WritesHeld(uint8_t endpoint) { return StreamOf(endpoint).WritesHeld(); }

int LibusbDevice::QueryInterface(uint8_t alternateSetting, InterfaceInfo &info) {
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

BusSpeed LibusbDevice::Speed() {
  switch (libusb_get_device_speed(libusb_get_device(handle_))) {
    case LIBUSB_SPEED_LOW: return BusSpeed::Low;
    case LIBUSB_SPEED_FULL: return BusSpeed::Full;
    case LIBUSB_SPEED_HIGH: return BusSpeed::High;
    case LIBUSB_SPEED_UNKNOWN: return BusSpeed::Unknown;
    default: return BusSpeed::Super;
  }
}

PipeStream &LibusbDevice::StreamOf(uint8_t endpoint) {
  const MutexLock lock(mutex_);
  std::unique_ptr<PipeStream> &stream = streams_[endpoint];
  if (!stream) stream = std::make_unique<PipeStream>(handle_, endpoint, settings_);
  return *stream;
}

// One transfer, waited for.
int LibusbDevice::SingleTransfer(uint8_t endpoint, uint8_t *data, uint32_t length,
                                 unsigned timeoutMs, uint32_t &transferred) {
  const TransferPtr transfer = AllocateTransfer();
  if (!transfer) return LIBUSB_ERROR_NO_MEM;
  int completed = 0;
  libusb_fill_bulk_transfer(transfer.get(), handle_, endpoint, data, int(length), MarkCompleted,
                            &completed, timeoutMs);
  {
    const MutexLock lock(mutex_);
    pending_.push_back(transfer.get());
  }
  int result = libusb_submit_transfer(transfer.get());
  if (result == LIBUSB_SUCCESS) {
    WaitFor(transfer.get(), completed);
    result = ErrorOfStatus(transfer->status);
    transferred = uint32_t(std::max(transfer->actual_length, 0));
  }
  const MutexLock lock(mutex_);
  std::erase(pending_, transfer.get());
  return result;
}

}  // namespace mirbax::platform::usb
