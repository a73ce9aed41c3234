// The headers of the library's CyUSB requests: what it puts in them (the
// layout is the platform's codec, shared/cyusb_header.h).
#pragma once

#include <cstdint>

#include "shared/cyusb_header.h"

namespace mirbax {

using CyHeader = CyHeaderBytes;

inline constexpr uint32_t CyBaseTimeout = 42;  // seconds

// Header of an endpoint-0 control transfer of `length` data bytes.
CyHeader MakeCyControlHeader(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                             uint32_t length);

// Header of a bulk transfer on `pipeId`; the newer driver also takes the
// buffer length.
CyHeader MakeCyBulkHeader(uint8_t pipeId, uint32_t dataSize, bool newerDriver);

}  // namespace mirbax
