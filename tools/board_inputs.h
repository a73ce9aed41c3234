// What a board model's analog inputs are, by product ID: how many inputs its
// multiplexer has and how many inputs share one range byte of the ADC
// configuration block.  Read from the product-facts table the library opens
// boards with (shared/product_facts.h); the library exports no call
// that tells them.
#pragma once

#include <cstdint>
#include <optional>

namespace mirbax::tool {

struct AnalogInputs {
  uint32_t muxChannels = 0;  // inputs 0 .. muxChannels - 1
  uint8_t rangeShift = 0;    // input c takes range byte c >> rangeShift (at most 15)
  bool dioStream = false;    // the board whose two inputs come in its digital stream
};

// The analog inputs a board streams from, or nullopt for a board without
// streamed analog inputs.
std::optional<AnalogInputs> AnalogInputsOf(uint32_t pid);

}  // namespace mirbax::tool
