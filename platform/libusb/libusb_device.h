// An opened board over libusb: interface 0 claimed, its control and bulk
// transfers, and the stream of each bulk endpoint (pipe_stream.h).
#pragma once

#include <libusb.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/libusb/pipe_stream.h"
#include "platform/libusb/stream_settings.h"
#include "platform/libusb/usb_bus.h"
#include "shared/mutex.h"

namespace mirbax::platform::usb {

class LibusbDevice final : public OpenDevice {
 public:
  // Takes `handle` (interface 0 claimed); its streams queue as `settings` say.
  LibusbDevice(libusb_device_handle *handle, StreamSettings settings);
  // Ends the streams' transfers, then releases the interface and closes.
  ~LibusbDevice() override;

  int ControlTransfer(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                      uint8_t *data, uint16_t length, unsigned timeoutMs) override;
  int BulkTransfer(uint8_t endpoint, uint8_t *data, uint32_t length, unsigned timeoutMs,
                   uint32_t &transferred) override;
  void CancelTransfers(uint8_t endpoint, bool allEndpoints) override EXCLUDES(mutex_);
  void BeginStream(uint8_t endpoint) override;
  int EndStream(uint8_t endpoint, std::vector<uint8_t> *rest) override;
  uint32_t WritesHeld(uint8_t endpoint) override;
  int QueryInterface(uint8_t alternateSetting, InterfaceInfo &info) override;
  BusSpeed Speed() override;

 private:
  PipeStream &StreamOf(uint8_t endpoint) EXCLUDES(mutex_);
  int SingleTransfer(uint8_t endpoint, uint8_t *data, uint32_t length, unsigned timeoutMs,
                     uint32_t &transferred) EXCLUDES(mutex_);

  libusb_device_handle *const handle_;
  const StreamSettings settings_;
  Mutex mutex_;
  // Single transfers submitted, not yet freed.
  std::vector<libusb_transfer *> pending_ GUARDED_BY(mutex_);
  // The stream of each endpoint used, made at its first transfer; it lives
  // as long as the device.
  std::map<uint8_t, std::unique_ptr<PipeStream>> streams_ GUARDED_BY(mutex_);
};

}  // namespace mirbax::platform::usb
