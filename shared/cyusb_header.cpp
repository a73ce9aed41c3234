/*
 * Packs the named fields of a CyUSB transfer header into a fixed 38-byte little-endian block and
 * reads them back out. Encoding starts from an all-zero array and writes each field at its fixed
 * offset, so every byte it never names stays zero. Decoding checks only the block's length before
 * reading the same offsets, so a block made by EncodeCyHeader decodes to equal fields.
 */
#include "shared/cyusb_header.h"

#include <cstddef>

namespace mirbax {

namespace {

// Where each field starts.
enum : std::size_t {
  kRequestTypeAt = 0,
  kRequestAt = 1,
  kValueAt = 2,
  kIndexAt = 4,
  kLengthAt = 6,
  kTimeoutAt = 8,
  kEndpointAt = 13,
  kBufferOffsetAt = 30,
  kBufferLengthAt = 34,
};

template <typename Word>
void Put(CyHeaderBytes &bytes, std::size_t at, Word value) {
  // Byte i takes bits 8i to 8i+7, least significant first: a value of 0x1234 at offset 2 gives
  // byte 2 = 0x34 and byte 3 = 0x12.
  for (std::size_t i = 0; i < sizeof(Word); ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

template <typename Word>
Word Get(std::span<const uint8_t> bytes, std::size_t at) {
  Word value = 0;
  for (std::size_t i = 0; i < sizeof(Word); ++i) value |= Word(Word(bytes[at + i]) << (8 * i));
  return value;
}

}  // namespace

CyHeaderBytes EncodeCyHeader(const CyHeaderFields &fields) {
  CyHeaderBytes bytes{};
  bytes[kRequestTypeAt] = fields.requestType;
  bytes[kRequestAt] = fields.request;
  Put(bytes, kValueAt, fields.value);
  Put(bytes, kIndexAt, fields.index);
  Put(bytes, kLengthAt, fields.length);
  Put(bytes, kTimeoutAt, fields.timeoutSeconds);
  bytes[kEndpointAt] = fields.endpoint;
  Put(bytes, kBufferOffsetAt, fields.bufferOffset);
  Put(bytes, kBufferLengthAt, fields.bufferLength);
  return bytes;
}

std::optional<CyHeaderFields> DecodeCyHeader(std::span<const uint8_t> block) {
  if (block.size() < kCyHeaderSize) return std::nullopt;
  return CyHeaderFields{
      .requestType = block[kRequestTypeAt],
      .request = block[kRequestAt],
      .value = Get<uint16_t>(block, kValueAt),
      .index = Get<uint16_t>(block, kIndexAt),
      .length = Get<uint16_t>(block, kLengthAt),
      .timeoutSeconds = Get<uint32_t>(block, kTimeoutAt),
      .endpoint = block[kEndpointAt],
      .bufferOffset = Get<uint32_t>(block, kBufferOffsetAt),
      .bufferLength = Get<uint32_t>(block, kBufferLengthAt),
  };
}

}  // namespace mirbax
