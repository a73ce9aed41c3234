// Which devices on the bus are the maker's boards, and under which device
// class each appears:
//   - WinUSB: the maker's vendor ID and a product ID of the product-facts
//     table (shared/product_facts.h: a board running its firmware);
//   - Loader: the maker's vendor ID and a product ID that is in the table
//     once bit 15 is set (a board waiting for firmware: its controller
//     enumerates with bit 15 clear).
// The CyUSB class is a Windows driver's and stays empty on libusb.
//
// The vendor ID is looked up at run time, then taken from the build
// (shared/usb_vendor_id.h).  Without one no board is recognized.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/backend.h"

namespace mirbax::platform::usb {

// The maker's vendor ID (shared/usb_vendor_id.h), looked up once; nullopt
// when none is configured anywhere.
std::optional<uint16_t> MakerVendorId();
// The build's vendor ID (MIRBAX_USB_VENDOR_ID), nullopt when built without.
std::optional<uint16_t> BuildVendorId();

// True for the product IDs of the product-facts table.
bool IsBoardProductId(uint16_t productId);

// The class a device of `makerVendorId`'s bus appears under, or nullopt when
// it is no board of the maker.
std::optional<DeviceClass> ClassifyDevice(uint16_t vendorId, uint16_t productId,
                                          std::optional<uint16_t> makerVendorId);

}  // namespace mirbax::platform::usb
