// mirbax serve through libmirbax-serve.so, loaded when the command runs.
#include <cstdio>

#include "commands.h"
#include "library_api.h"
#include "tool_module.h"

namespace mirbax::tool {

int ServeCommand(const std::vector<std::string> &args) {
  using ServeEntry = int (*)(const std::vector<std::string> &);
  // Beside an installed tool ($prefix/bin -> $prefix/lib/mirbax), then the
  // build tree's.
  const ToolModule module{
      "the serve module", MIRBAX_SERVE_MODULE_FILE, "mirbax_tool_serve",
      {ExecutableDirectory() + "/" MIRBAX_INSTALLED_SERVE_DIR "/" MIRBAX_SERVE_MODULE_FILE,
       MIRBAX_BUILD_SERVE_DIR "/" MIRBAX_SERVE_MODULE_FILE},
      "this build left it out; build it with 'cmake --build BUILD_DIR --target mirbax-serve'"};
  std::string error;
  const auto entry = reinterpret_cast<ServeEntry>(LoadToolModuleEntry(module, error));
  if (entry == nullptr) {
    std::fprintf(stderr, "mirbax serve: %s\n", error.c_str());
    return kExitUsage;
  }
  return entry(args);
}

}  // namespace mirbax::tool
