// The result codes under their Windows names (ERROR_DEVICE_REMOVED, ...),
// made from the one table of codes, names and texts (mirbax_errors.h): the
// library, its USB backends and the simulated boards all name codes through
// this header, so a code is written down once, in the table.
//
// It depends on the public table only, so the simulated boards (below the
// platform) may include it too.  Windows' own <winerror.h> defines the same
// names as macros: a source that needs <windows.h> includes it after this.
#pragma once

#include <mirbax_errors.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace mirbax {

#define MIRBAX_RESULT_CODE_(code, name, text) inline constexpr uint32_t ERROR_##name = code;
MIRBAX_ERROR_TABLE(MIRBAX_RESULT_CODE_)
#undef MIRBAX_RESULT_CODE_

namespace result_table {

#define MIRBAX_RESULT_CODE_(code, name, text) code,
inline constexpr uint32_t kCodes[] = {MIRBAX_ERROR_TABLE(MIRBAX_RESULT_CODE_)};
#undef MIRBAX_RESULT_CODE_

constexpr bool StrictlyAscending() {
  for (std::size_t i = 1; i < std::size(kCodes); ++i)
    if (kCodes[i - 1] >= kCodes[i]) return false;
  return true;
}
// One entry per code, in ascending order (a name twice would not compile).
static_assert(StrictlyAscending(), "mirbax_errors.h: codes out of order or listed twice");

}  // namespace result_table

}  // namespace mirbax
