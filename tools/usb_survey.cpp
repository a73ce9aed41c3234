/*
 * Gathers, apart from the library, what the tool can learn about USB on this machine, and turns it
 * into the messages of `list` and `doctor`. SurveyUsb resolves the vendor ID, checks the usbfs and
 * sysfs directories, starts a private libusb context and fills a UsbSurvey through SurveyDevices.
 * Diagnose reduces that survey to one Finding, checked in a fixed order. Explain and Report only
 * read the survey, so the survey must be taken first.
 */
#include "usb_survey.h"

#include <libusb.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shared/product_facts.h"

namespace mirbax::tool {

namespace {

constexpr const char *kUsbfs = "/dev/bus/usb";
constexpr const char *kSysfs = "/sys/bus/usb/devices";

// Eight bytes hold the four hex digits of any 16-bit value and the terminator, e.g. 0x1a2b gives
// "1a2b".
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// Fits in 32 bytes even at the largest numbers: "bus 255 device 255" is 18 characters.
std::string Where(const SurveyedDevice &device) {
  char text[32];
  std::snprintf(text, sizeof text, "bus %03u device %03u", device.bus, device.address);
  return text;
}

// False both when the directory cannot be opened and when it is empty, so an existing but empty
// directory counts as absent.
bool HasEntries(const char *directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  return !error && entries != std::filesystem::directory_iterator();
}

// Anything not known, with bit 0x8000 clear, is tried again with that bit set: if 0x1234 is
// unknown but 0x9234 is known, the device counts as waiting for firmware.
SurveyedDevice::Kind KindOf(uint16_t productId) {
  if (mirbax::IsKnownProductId(productId)) return SurveyedDevice::Kind::Board;
  if (!(productId & 0x8000) && mirbax::IsKnownProductId(uint16_t(productId | 0x8000)))
    return SurveyedDevice::Kind::WaitingForFirmware;
  return SurveyedDevice::Kind::UnknownProduct;
}

const char *KindText(SurveyedDevice::Kind kind) {
  switch (kind) {
    case SurveyedDevice::Kind::Board: return "a board";
    case SurveyedDevice::Kind::WaitingForFirmware: return "a board waiting for firmware";
    default: return "an unknown product ID";
  }
}

// Every listed device is counted in devicesSeen, but only those of the configured vendor are kept.
// Without a vendor ID nothing is kept. A failed listing leaves the count at 0 and the list empty.
void SurveyDevices(libusb_context *context, UsbSurvey &survey) {
  libusb_device **devices = nullptr;
  const ssize_t count = libusb_get_device_list(context, &devices);
  if (count < 0) return;
  survey.devicesSeen = int(count);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor;
    // A device whose descriptor cannot be read is counted but skipped.
    if (libusb_get_device_descriptor(devices[i], &descriptor) != LIBUSB_SUCCESS) continue;
    if (!survey.vendor.vendorId || descriptor.idVendor != *survey.vendor.vendorId) continue;
    SurveyedDevice device;
    device.vendorId = descriptor.idVendor;
    device.productId = descriptor.idProduct;
    device.bus = libusb_get_bus_number(devices[i]);
    device.address = libusb_get_device_address(devices[i]);
    device.kind = KindOf(descriptor.idProduct);
    libusb_device_handle *handle = nullptr;
    // The device is opened only to learn whether this user may open it, and is closed again at
    // once.
    device.openResult = libusb_open(devices[i], &handle);
    if (handle) libusb_close(handle);
    if (device.openResult != LIBUSB_SUCCESS) device.openError = libusb_error_name(device.openResult);
    survey.vendorDevices.push_back(device);
  }
  // The 1 also drops the list's reference to each device.
  libusb_free_device_list(devices, 1);
}

}  // namespace

// Comes from the build's MIRBAX_USB_VENDOR_ID macro, and is the fallback once the environment
// lookup finds nothing.
std::optional<uint16_t> BuildVendorId() {
#ifdef MIRBAX_USB_VENDOR_ID
  return uint16_t(MIRBAX_USB_VENDOR_ID);
#else
  return std::nullopt;
#endif
}

UsbSurvey SurveyUsb() {
  UsbSurvey survey;
  // The lookup records what it consulted and where the ID came from, which Report prints.
  survey.vendor = usb::FindVendorId([](const char *name) { return std::getenv(name); },
                                    BuildVendorId());
  survey.usbfsPresent = HasEntries(kUsbfs);
  survey.sysfsPresent = HasEntries(kSysfs);
  libusb_context *context = nullptr;
  const int result = libusb_init(&context);
  survey.libusbStarted = result == LIBUSB_SUCCESS;
  // Without libusb no device is listed, so devicesSeen stays 0 and Diagnose gives NoUsbAccess.
  if (!survey.libusbStarted) {
    survey.libusbError = libusb_error_name(result);
    return survey;
  }
  SurveyDevices(context, survey);
  libusb_exit(context);
  return survey;
}

Finding Diagnose(const UsbSurvey &survey) {
  // Missing usbfs nodes alone are not enough: if libusb still listed devices, the survey goes on.
  if (!survey.libusbStarted || (!survey.usbfsPresent && survey.devicesSeen == 0))
    return Finding::NoUsbAccess;
  if (!survey.vendor.vendorId) return Finding::NoVendorId;
  bool known = false, accessible = false, denied = false;
  for (const SurveyedDevice &device : survey.vendorDevices) {
    // Only known boards and boards waiting for firmware decide between permission and presence.
    if (device.kind == SurveyedDevice::Kind::UnknownProduct) continue;
    known = true;
    if (device.openResult == LIBUSB_SUCCESS) accessible = true;
    if (device.openResult == LIBUSB_ERROR_ACCESS) denied = true;
  }
  // One board that opens outweighs others that are denied: with one opening and one denied, the
  // finding is BoardsPresent.
  if (denied && !accessible) return Finding::NoPermission;
  if (known) return Finding::BoardsPresent;
  // When this is reached, every kept device has an unknown product ID.
  if (!survey.vendorDevices.empty()) return Finding::UnknownProducts;
  return Finding::NothingPlugged;
}

// Only findings where the survey could not look at boards at all count as failures.
bool CouldLook(Finding finding) {
  return finding != Finding::NoUsbAccess && finding != Finding::NoVendorId &&
         finding != Finding::NoPermission;
}

std::string Explain(const UsbSurvey &survey, Finding finding) {
  std::string text = "No boards found.\n";
  switch (finding) {
    case Finding::NoUsbAccess:
      // A started libusb means NoUsbAccess came from the empty device directory and no listed
      // device.
      text += survey.libusbStarted
                  ? std::string("This system gives no access to USB devices: ") + kUsbfs +
                        " holds no device nodes (in a container, pass them in, e.g. "
                        "--device /dev/bus/usb).\n"
                  : "libusb cannot start (" + survey.libusbError + "): no USB access.\n";
      break;
    case Finding::NoVendorId:
      text += "No USB vendor ID is configured, so no device is recognized as a board.\n"
              "Set it (four hex digits) in the environment variable MIRBAX_USB_VENDOR_ID,\n"
              "or as the line 'usb-vendor-id = xxxx' in ~/.config/mirbax/mirbax.conf\n"
              "(or /etc/xdg/mirbax/mirbax.conf for every user).\n";
      break;
    case Finding::NoPermission:
      text += "Boards are plugged in, but this user may not open them (permission denied):\n";
      for (const SurveyedDevice &device : survey.vendorDevices)
        if (device.openResult == LIBUSB_ERROR_ACCESS)
          text += "  " + Hex4(device.vendorId) + ":" + Hex4(device.productId) + " at " +
                  Where(device) + "\n";
      text += "Install the udev rule (69-mirbax.rules) as docs/real-boards.md describes,\n"
              "then plug the boards in again.\n";
      break;
    // Diagnose gives this finding only once a vendor ID is set, so the ID is present here. Every
    // kept device is listed, since none is known.
    case Finding::UnknownProducts:
      text += "Devices of vendor " + Hex4(*survey.vendor.vendorId) +
              " are plugged in, but none has a product ID this library knows:\n";
      for (const SurveyedDevice &device : survey.vendorDevices)
        text += "  product ID " + Hex4(device.productId) + " at " + Where(device) + "\n";
      text += "A newer library may know them.\n";
      break;
    case Finding::NothingPlugged:
      // No kept device means every counted device belongs to another vendor.
      text += "No device of vendor " + Hex4(*survey.vendor.vendorId) + " is plugged in (" +
              std::to_string(survey.devicesSeen) + " other USB devices seen).\n";
      break;
    case Finding::BoardsPresent:
      text += "Boards are plugged in and accessible, yet the library linked none:\n"
              "run 'mirbax doctor' and report what it prints.\n";
      break;
  }
  return text;
}

// The vendor ID's sources are printed in the order they were consulted, before the outcome.
std::string Report(const UsbSurvey &survey) {
  std::string text = "USB vendor ID:\n";
  for (const std::string &line : survey.vendor.consulted) text += "  " + line + "\n";
  text += survey.vendor.vendorId
              ? "  -> " + Hex4(*survey.vendor.vendorId) + ", from " + survey.vendor.origin + "\n"
              : std::string("  -> none configured\n");
  text += "USB access:\n";
  text += std::string("  ") + kUsbfs + ": " +
          (survey.usbfsPresent ? "device nodes present" : "no device nodes") + "\n";
  text += std::string("  ") + kSysfs + ": " + (survey.sysfsPresent ? "present" : "absent") + "\n";
  text += survey.libusbStarted
              ? "  libusb: started, " + std::to_string(survey.devicesSeen) + " USB devices listed\n"
              : "  libusb: cannot start (" + survey.libusbError + ")\n";
  // Devices are shown only with a vendor ID, since none are kept without one.
  if (survey.vendor.vendorId) {
    text += "Devices of vendor " + Hex4(*survey.vendor.vendorId) + ":";
    text += survey.vendorDevices.empty() ? " none\n" : "\n";
    for (const SurveyedDevice &device : survey.vendorDevices)
      text += "  " + Hex4(device.vendorId) + ":" + Hex4(device.productId) + " at " +
              Where(device) + ": " + KindText(device.kind) + ", " +
              (device.openResult == LIBUSB_SUCCESS ? std::string("opens")
                                                   : "cannot be opened (" + device.openError + ")") +
              "\n";
  }
  return text;
}

}  // namespace mirbax::tool
