/*
 * Fills CyUSB request headers through the shared codec: control headers carry setup fields and the
 * data-stage size, bulk headers the pipe and timeout.
 */
#include "core/cyusb_header.h"

namespace mirbax {

// The length field is 16 bits wide; the data stage follows the header.
CyHeader MakeCyControlHeader(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                             uint32_t length) {
  // Lengths above 65535 keep only their low 16 bits, so 65536 gives 0.
  const uint16_t length16 = uint16_t(length);
  return EncodeCyHeader({.requestType = requestType,
                                   .request = request,
                                   .value = value,
                                   .index = index,
                                   .length = length16,
                                   .timeoutSeconds = CyBaseTimeout,
                                   .bufferOffset = kCyHeaderSize,
                                   .bufferLength = length16});
}

CyHeader MakeCyBulkHeader(uint8_t pipeId, uint32_t dataSize, bool newerDriver) {
  // The older driver gets bufferLength 0; dataSize is used only for the newer one.
  return EncodeCyHeader({.timeoutSeconds = CyBaseTimeout,
                                   .endpoint = pipeId,
                                   .bufferLength = newerDriver ? dataSize : 0});
}

}  // namespace mirbax
