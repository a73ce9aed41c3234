// What the tool finds out about USB on its own, beside the library, so
// that `mirbax list` can say why no board was found and `mirbax doctor`
// can show what it checked: where the vendor ID comes from, whether this
// system gives access to USB devices at all, and every device of the
// vendor with what the tool could do with it.  The same lookups as the
// libusb backend's: the vendor ID's (shared/usb_vendor_id.h) and the
// product-facts table's product IDs (shared/product_facts.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/usb_vendor_id.h"

namespace mirbax::tool {

struct SurveyedDevice {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint8_t bus = 0;
  uint8_t address = 0;
  enum class Kind { Board, WaitingForFirmware, UnknownProduct } kind = Kind::UnknownProduct;
  int openResult = 0;  // libusb_open's result (0, or a LIBUSB_ERROR_*)
  std::string openError;
};

struct UsbSurvey {
  usb::VendorIdSetting vendor;
  bool usbfsPresent = false;       // /dev/bus/usb holds device nodes
  bool sysfsPresent = false;       // /sys/bus/usb/devices exists
  bool libusbStarted = false;
  std::string libusbError;         // why libusb could not start
  int devicesSeen = 0;             // every USB device libusb lists
  std::vector<SurveyedDevice> vendorDevices;
};

// The vendor ID the build was configured with (MIRBAX_USB_VENDOR_ID, as
// libmirbax.so's), nullopt when none.
std::optional<uint16_t> BuildVendorId();

// Looks (opens each device of the vendor once, and closes it at once).
UsbSurvey SurveyUsb();

// What keeps `list` from showing boards, worst first.
enum class Finding {
  NoUsbAccess,      // libusb cannot start, or no device nodes at all
  NoVendorId,       // no vendor ID configured anywhere
  NoPermission,     // boards present, not accessible
  UnknownProducts,  // devices of the vendor, none a known board
  NothingPlugged,   // no device of the vendor
  BoardsPresent,    // boards present and accessible (the library should link them)
};
Finding Diagnose(const UsbSurvey &survey);

// The message `list` prints for a finding (several lines, ending in a line
// feed) and whether the tool could look at all (false: exit non-zero).
std::string Explain(const UsbSurvey &survey, Finding finding);
bool CouldLook(Finding finding);

// Every check, one line each, for `mirbax doctor`.
std::string Report(const UsbSurvey &survey);

}  // namespace mirbax::tool
