// The bus of this machine through libusb: the devices it lists, and the
// opening of one (libusb_device.h serves it once opened).
#include <libusb.h>

#include <memory>
#include <span>
#include <vector>

#include "platform/libusb/libusb_context.h"
#include "platform/libusb/libusb_device.h"
#include "platform/libusb/stream_settings.h"
#include "platform/libusb/usb_bus.h"

namespace mirbax::platform::usb {

namespace {

UsbLocation LocationOf(libusb_device *device) {
  UsbLocation location;
  location.bus = libusb_get_bus_number(device);
  location.address = libusb_get_device_address(device);
  uint8_t ports[8];
  const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
  if (depth > 0) location.ports.assign(ports, ports + depth);
  return location;
}

// The device list of libusb, released when it goes out of scope.
class DeviceList {
 public:
  DeviceList() {
    if (LibusbContext()) count_ = libusb_get_device_list(LibusbContext(), &devices_);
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

// Opens `device` and claims interface 0, detaching a kernel driver that
// holds it.
int OpenAndClaim(libusb_device *device, libusb_device_handle *&handle) {
  if (const int result = libusb_open(device, &handle); result != LIBUSB_SUCCESS) return result;
  libusb_set_auto_detach_kernel_driver(handle, 1);
  if (const int result = libusb_claim_interface(handle, 0); result != LIBUSB_SUCCESS) {
    libusb_close(handle);
    return result;
  }
  return LIBUSB_SUCCESS;
}

class LibusbBusImpl final : public Bus {
 public:
  bool Available() override { return LibusbContext() != nullptr; }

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

  // The streams' settings are read here, once for the life of the handle.
  int Open(const UsbLocation &location, std::unique_ptr<OpenDevice> &opened) override {
    const DeviceList list;
    for (libusb_device *device : list.Devices()) {
      if (!(LocationOf(device) == location)) continue;
      libusb_device_handle *handle = nullptr;
      if (const int result = OpenAndClaim(device, handle); result != LIBUSB_SUCCESS) return result;
      opened = std::make_unique<LibusbDevice>(handle, StreamSettingsFromEnvironment());
      return LIBUSB_SUCCESS;
    }
    return LIBUSB_ERROR_NO_DEVICE;
  }
};

}  // namespace

Bus &LibusbBus() {
  static LibusbBusImpl bus;
  return bus;
}

}  // namespace mirbax::platform::usb
