// The CyUSB transfer header: the platform's codec pinned to the driver's
// layout, and the headers the library builds for its requests.
#include <gtest/gtest.h>

#include <vector>

#include "core/cyusb_header.h"
#include "shared/cyusb_header.h"

namespace {

using mirbax::CyHeaderBytes;
using mirbax::CyHeaderFields;
using mirbax::DecodeCyHeader;
using mirbax::EncodeCyHeader;
using mirbax::kCyHeaderSize;

// Every field encoded holds a different value, so a field written at the
// wrong place or in the wrong byte order shows.
const CyHeaderFields kFields{.requestType = 0xC0,
                             .request = 0xA3,
                             .value = 0x1234,
                             .index = 0x5678,
                             .length = 0x9ABC,
                             .timeoutSeconds = 0x11223344,
                             .endpoint = 0x86,
                             .bufferOffset = 0x55667788,
                             .bufferLength = 0x99AABBCC};
const CyHeaderBytes kBytes{
    0xC0, 0xA3, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A,  // type, request, value, index, length
    0x44, 0x33, 0x22, 0x11,                          // time-out
    0x00, 0x86,                                      // reserved, endpoint
    0, 0, 0, 0, 0, 0, 0, 0,                          // driver and USB status
    0, 0, 0, 0, 0, 0, 0, 0,                          // isochronous packet
    0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99,  // buffer offset and length
};

TEST(CyHeaderCodec, EncodesEachFieldAtItsPlaceLittleEndian) {
  EXPECT_EQ(EncodeCyHeader(kFields), kBytes);
}

TEST(CyHeaderCodec, DecodesTheHeaderAtTheStartOfABlock) {
  std::vector<uint8_t> block(kBytes.begin(), kBytes.end());
  EXPECT_EQ(DecodeCyHeader(block), kFields);
  block.resize(kCyHeaderSize + 16, 0xEE);  // a data stage after it is not read
  EXPECT_EQ(DecodeCyHeader(block), kFields);
  EXPECT_EQ(DecodeCyHeader(EncodeCyHeader({})), CyHeaderFields{});
}

TEST(CyHeaderCodec, ABlockShorterThanTheHeaderDecodesToNothing) {
  for (const std::size_t size : {std::size_t(0), std::size_t(13), std::size_t(kCyHeaderSize - 1)}) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(DecodeCyHeader(std::span(kBytes.data(), size)).has_value());
  }
}

TEST(CyHeaderCodec, TheLibrarysControlHeaderCarriesTheRequestAndItsDataStage) {
  const auto fields = DecodeCyHeader(mirbax::MakeCyControlHeader(0xC0, 0xA3, 0x8000, 1, 0x10005));
  ASSERT_TRUE(fields.has_value());
  const CyHeaderFields expected{.requestType = 0xC0,
                                .request = 0xA3,
                                .value = 0x8000,
                                .index = 1,
                                .length = 5,  // the field is 16 bits wide
                                .timeoutSeconds = mirbax::CyBaseTimeout,
                                .bufferOffset = kCyHeaderSize,
                                .bufferLength = 5};
  EXPECT_EQ(*fields, expected);
}

TEST(CyHeaderCodec, TheLibrarysBulkHeaderNamesThePipeAndForTheNewerDriverTheLength) {
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer);
    const auto fields = DecodeCyHeader(mirbax::MakeCyBulkHeader(0x86, 4096, newer));
    ASSERT_TRUE(fields.has_value());
    const CyHeaderFields expected{.timeoutSeconds = mirbax::CyBaseTimeout,
                                  .endpoint = 0x86,
                                  .bufferLength = newer ? 4096u : 0u};
    EXPECT_EQ(*fields, expected);
  }
}

}  // namespace
