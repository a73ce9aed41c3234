// What a board model's analog inputs are, by product ID: how many inputs its
// multiplexer has and how many inputs share one range byte of the ADC
// configuration block.  The library keeps the same facts in its product-ID
// table (library/core/product_table.cpp) and exports no call that tells
// them; a test compares the two for every ID, so they cannot drift apart.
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
