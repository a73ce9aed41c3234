/*
 * Finds a tool module's shared library among its candidate paths and resolves its entry point.
 * Only the first candidate that exists is tried: if it fails to load or lacks the entry, the error
 * names it and later candidates are skipped.
 */
#include "tool_module.h"

#include <dlfcn.h>
#include <unistd.h>

namespace mirbax::tool {

bool ToolModuleFound(const ToolModule &module) {
  for (const std::string &candidate : module.candidates)
    if (access(candidate.c_str(), F_OK) == 0) return true;
  return false;
}

void *LoadToolModuleEntry(const ToolModule &module, std::string &error) {
  for (const std::string &candidate : module.candidates) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // RTLD_NOW resolves every symbol at load, so a broken module fails here rather than
    // mid-command.
    void *handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = "cannot load " + candidate + ": " + dlerror();
      return nullptr;
    }
    if (void *entry = dlsym(handle, module.entry)) return entry;
    error = candidate + " lacks " + module.entry;
    return nullptr;
  }
  error = std::string(module.what) + " " + module.file + " is not there: " + module.whenMissing;
  return nullptr;
}

}  // namespace mirbax::tool
