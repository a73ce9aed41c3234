// Result codes as words a person reads.
#pragma once

#include <cstdint>
#include <string>

namespace mirbax::tool {

// From the table of mirbax_errors.h, e.g.
// "1617 (the board has been removed; close the index and relink)".
std::string ResultText(uint32_t code);

}  // namespace mirbax::tool
