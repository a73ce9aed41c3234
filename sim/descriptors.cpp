/*
 * Builds, as byte arrays ready to send, the USB device descriptor and the string descriptors that
 * a simulated board reports. A string descriptor takes UTF-8 text, which DecodeUtf8 decodes one
 * code point at a time and ToUtf16 re-encodes as UTF-16. The units are then laid out low byte
 * first after a two-byte header. FitsStringDescriptor runs the same conversion to tell whether
 * MakeStringDescriptor would cut the text. None of these functions keeps state.
 */
#include "sim/descriptors.h"

namespace mirbax::sim {

namespace {

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr uint8_t kStringDescriptorType = 3;
constexpr std::size_t kMaxStringUnits = 126;  // bLength is one byte: 2 + 2 * 126 = 254
// U+FFFD takes the place of any byte sequence that does not decode.
constexpr char32_t kReplacement = 0xFFFD;

// Writes the low byte first, as USB multi-byte fields require; `where` must point at two writable
// bytes.
void PutLittleEndian16(uint8_t *where, uint16_t value) {
  where[0] = static_cast<uint8_t>(value);
  where[1] = static_cast<uint8_t>(value >> 8);
}

// Decodes one UTF-8 sequence at text[at], advancing `at`.
char32_t DecodeUtf8(std::string_view text, std::size_t &at) {
  // Moves past the lead byte before any check, so a loop on `at` always makes progress, even on a
  // bad byte.
  const auto lead = static_cast<unsigned char>(text[at++]);
  // Counts continuation bytes from the lead byte's high bits; a stray continuation byte
  // (0x80-0xBF) or a lead of 0xF8 and above gives -1.
  int trailing = lead < 0x80    ? 0
                 : lead >= 0xF8 ? -1
                 : lead >= 0xF0 ? 3
                 : lead >= 0xE0 ? 2
                 : lead >= 0xC0 ? 1
                                : -1;
  if (trailing < 0) return kReplacement;
  // Keeps the lead byte's payload bits: the mask is 0x3F >> 1 = 0x1F for a 2-byte sequence, 0x0F
  // for 3 bytes and 0x07 for 4.
  char32_t code = trailing == 0 ? lead : lead & (0x3F >> trailing);
  for (; trailing > 0; --trailing) {
    if (at >= text.size()) return kReplacement;
    const auto next = static_cast<unsigned char>(text[at]);
    // A byte that is not a continuation byte is left unconsumed, so the next call decodes it as a
    // fresh lead.
    if ((next & 0xC0) != 0x80) return kReplacement;
    code = (code << 6) | (next & 0x3F);
    ++at;
  }
  // For example, F4 90 80 80 decodes to 0x110000, which is beyond Unicode, so it becomes U+FFFD.
  return code > 0x10FFFF ? kReplacement : code;
}

std::vector<char16_t> ToUtf16(std::string_view text) {
  std::vector<char16_t> units;
  for (std::size_t at = 0; at < text.size();) {
    const char32_t code = DecodeUtf8(text, at);
    if (code < 0x10000) {
      units.push_back(static_cast<char16_t>(code));
    } else {
      // Splits the code point into a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600 gives
      // 0xD83D, then 0xDE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

}  // namespace

std::array<uint8_t, kDeviceDescriptorSize> MakeDeviceDescriptor(uint16_t productId) {
  std::array<uint8_t, kDeviceDescriptorSize> descriptor{};
  descriptor[0] = kDeviceDescriptorSize;
  descriptor[1] = kDeviceDescriptorType;
  PutLittleEndian16(&descriptor[2], 0x0200);  // USB 2.0
  descriptor[4] = 0xFF;                       // vendor-specific class
  descriptor[7] = 64;                         // endpoint 0 packet size
  PutLittleEndian16(&descriptor[8], kSimVendorId);
  PutLittleEndian16(&descriptor[10], productId);
  PutLittleEndian16(&descriptor[12], 0x0100);  // device release 1.00
  descriptor[14] = kManufacturerStringIndex;
  descriptor[15] = kProductStringIndex;
  descriptor[16] = 0;  // no serial-number string: the serial lives in EEPROM
  descriptor[17] = 1;  // one configuration
  return descriptor;
}

// Length 4 and type 3, then language ID 0x0409 with its low byte first.
std::vector<uint8_t> MakeLanguageDescriptor() { return {4, kStringDescriptorType, 0x09, 0x04}; }

// Counts in UTF-16 units, so a character outside the BMP costs two.
bool FitsStringDescriptor(std::string_view text) { return ToUtf16(text).size() <= kMaxStringUnits; }

std::vector<uint8_t> MakeStringDescriptor(std::string_view text) {
  std::vector<char16_t> units = ToUtf16(text);
  if (units.size() > kMaxStringUnits) {
    units.resize(kMaxStringUnits);
    // Never end on half a surrogate pair.
    if (units.back() >= 0xD800 && units.back() < 0xDC00) units.pop_back();
  }
  // An empty text gives a 2-byte descriptor that holds only its length and type.
  std::vector<uint8_t> descriptor(2 + 2 * units.size());
  descriptor[0] = static_cast<uint8_t>(descriptor.size());
  descriptor[1] = kStringDescriptorType;
  for (std::size_t i = 0; i < units.size(); ++i)
    PutLittleEndian16(&descriptor[2 + 2 * i], units[i]);
  return descriptor;
}

}  // namespace mirbax::sim
