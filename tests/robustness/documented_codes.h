// The result codes the public header documents for each exported function,
// read from the comments of the function table (mirbax_functions.h): the
// codes its @return names, the codes of the functions it refers to ("As
// DACOutputLoadProcess()"), and the common codes of the header's own
// section when the row names them ("or a common code").
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace mirbax::testing {

struct DocumentedCodes {
  std::set<uint32_t> common;                        // the "common codes" section
  std::map<std::string, std::set<uint32_t>> byFunction;
};

// Parses the header's text; only numbers that are codes of the library's
// table (mirbax_errors.h) count as codes.
DocumentedCodes ParseDocumentedCodes(std::string_view header);

// The table's header as this build's sources hold it.
const DocumentedCodes &DocumentedCodesOfTheHeader();

}  // namespace mirbax::testing
