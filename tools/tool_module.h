// The tool's optional parts (the plot module, the serve module) are shared
// objects it loads when a command needs them, so that the commands that do
// not need them load none of their libraries, and a build can leave them out.
#pragma once

#include <string>
#include <vector>

namespace mirbax::tool {

struct ToolModule {
  const char *what;      // "the plot module", for messages
  const char *file;      // "libmirbax-plot.so"
  const char *entry;     // the function the tool calls
  std::vector<std::string> candidates;  // where it may be, in order
  const char *whenMissing;  // what the user can do about a missing module
};

// True when one of the candidate files exists.
bool ToolModuleFound(const ToolModule &module);

// The module's entry, or null with a message that names the file and what
// to do.  The module stays loaded for the rest of the process (the dynamic
// loader counts each load; it is never closed).
void *LoadToolModuleEntry(const ToolModule &module, std::string &error);

}  // namespace mirbax::tool
