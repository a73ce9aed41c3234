// A libusb transfer owned by RAII, and its outcome as an error code.
#pragma once

#include <libusb.h>

#include <memory>

namespace mirbax::platform::usb {

struct FreeTransfer {
  void operator()(libusb_transfer *transfer) const { libusb_free_transfer(transfer); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, FreeTransfer>;

// A transfer with no isochronous packets; null when there is no memory.
inline TransferPtr AllocateTransfer() { return TransferPtr(libusb_alloc_transfer(0)); }

// The outcome of an asynchronous transfer as the error libusb's own
// synchronous calls give, except that a cancelled transfer is "interrupted":
// the pipe was aborted.
int ErrorOfStatus(libusb_transfer_status status);

}  // namespace mirbax::platform::usb
