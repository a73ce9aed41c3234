// Result codes as words, from the library's one table (mirbax_errors.h).
#include "result_text.h"

#include <mirbax_errors.h>

namespace mirbax::tool {

std::string ResultText(uint32_t code) {
  const char *text = MIRBAX_ErrorText(code);
  return std::to_string(code) + " (" + (text != nullptr ? text : "system error") + ")";
}

}  // namespace mirbax::tool
