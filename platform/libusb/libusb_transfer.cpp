/*
 * Maps an asynchronous transfer's final status to the error code a synchronous libusb call would
 * return, so both kinds of transfer report failures alike.
 */
#include "platform/libusb/libusb_transfer.h"

namespace mirbax::platform::usb {

int ErrorOfStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return LIBUSB_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    // The error map turns this into an aborted operation rather than a failure.
    case LIBUSB_TRANSFER_CANCELLED: return LIBUSB_ERROR_INTERRUPTED;
    default: return LIBUSB_ERROR_IO;
  }
}

}  // namespace mirbax::platform::usb
