/*
 * Decides whether a USB device is one of the maker's boards and under which class. It matches the
 * vendor ID, fixed once per process, and then checks the product ID against the product-facts
 * table, either as given or with bit 15 set.
 */
#include "platform/libusb/board_classes.h"

#include <cstdlib>

#include "shared/product_facts.h"
#include "shared/usb_vendor_id.h"

namespace mirbax::platform::usb {

namespace {

constexpr uint16_t kLoaderBit = 0x8000;

}  // namespace

std::optional<uint16_t> BuildVendorId() {
#ifdef MIRBAX_USB_VENDOR_ID
  return uint16_t(MIRBAX_USB_VENDOR_ID);
#else
  return std::nullopt;
#endif
}

std::optional<uint16_t> MakerVendorId() {
  // Looked up once: a board must not change class while the process runs.
  static const std::optional<uint16_t> vendorId =
      mirbax::usb::FindVendorId([](const char *name) { return std::getenv(name); },
                                BuildVendorId())
          .vendorId;
  return vendorId;
}

bool IsBoardProductId(uint16_t productId) { return IsKnownProductId(productId); }

std::optional<DeviceClass> ClassifyDevice(uint16_t vendorId, uint16_t productId,
                                          std::optional<uint16_t> makerVendorId) {
  if (!makerVendorId || vendorId != *makerVendorId) return std::nullopt;
  if (IsBoardProductId(productId)) return DeviceClass::WinUSB;
  // Loader applies only when bit 15 is clear and setting it yields a table ID. For example, if
  // 0x9234 is in the table, a device reporting 0x1234 is a loader, while one reporting 0x9234
  // itself is WinUSB.
  if (!(productId & kLoaderBit) && IsBoardProductId(uint16_t(productId | kLoaderBit)))
    return DeviceClass::Loader;
  return std::nullopt;
}

}  // namespace mirbax::platform::usb
