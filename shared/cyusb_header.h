// The CyUSB driver's 38-byte transfer header, its one definition: the library
// encodes it, the simulated and libusb backends decode it.  Little-endian:
//    0 request type          1 request             2 value (2)
//    4 index (2)             6 length (2)          8 time-out in seconds (4)
//   12 reserved             13 endpoint address   14 driver status (4)
//   18 USB status (4)       22 isochronous packet offset (4)
//   26 isochronous packet length (4)              30 buffer offset (4)
//   34 buffer length (4)
// A control transfer puts it in front of its data stage; a bulk transfer
// sends it alone, naming the endpoint.  The fields a host never fills (the
// reserved byte, the statuses, the isochronous packet) encode as zero and
// are not decoded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace mirbax {

inline constexpr uint32_t kCyHeaderSize = 38;

using CyHeaderBytes = std::array<uint8_t, kCyHeaderSize>;

struct CyHeaderFields {
  uint8_t requestType = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;          // the control transfer's data stage
  uint32_t timeoutSeconds = 0;
  uint8_t endpoint = 0;         // the bulk transfer's pipe
  uint32_t bufferOffset = 0;
  uint32_t bufferLength = 0;

  bool operator==(const CyHeaderFields &) const = default;
};

CyHeaderBytes EncodeCyHeader(const CyHeaderFields &fields);

// The header at the start of `block`; nullopt when the block is shorter.
std::optional<CyHeaderFields> DecodeCyHeader(std::span<const uint8_t> block);

}  // namespace mirbax
