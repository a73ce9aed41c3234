// acquire --plot through libmirbax-plot.so, loaded on first use: the tool
// itself links no Qt, so the commands that do not plot load none of it.
#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "library_api.h"
#include "plot.h"

namespace mirbax::tool {

namespace {

using WritePlotEntry = bool (*)(const std::string &, const std::vector<PlotSeries> &,
                                const std::string &, double, bool, std::string &);

// The module beside an installed tool ($prefix/bin -> $prefix/lib/mirbax),
// then the build tree's.
std::vector<std::string> ModuleCandidates() {
  return {ExecutableDirectory() + "/" MIRBAX_INSTALLED_PLOT_DIR "/" MIRBAX_PLOT_MODULE_FILE,
          MIRBAX_BUILD_PLOT_DIR "/" MIRBAX_PLOT_MODULE_FILE};
}

WritePlotEntry LoadModule(std::string &error) {
  for (const std::string &candidate : ModuleCandidates()) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    void *module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      error = std::string("cannot load ") + candidate + ": " + dlerror();
      return nullptr;
    }
    if (auto entry = reinterpret_cast<WritePlotEntry>(dlsym(module, "mirbax_tool_write_plot")))
      return entry;
    error = candidate + " lacks mirbax_tool_write_plot";
    return nullptr;
  }
  error = "the plot module " MIRBAX_PLOT_MODULE_FILE " is not installed: --plot is not available";
  return nullptr;
}

}  // namespace

bool PlotAvailable() {
  for (const std::string &candidate : ModuleCandidates())
    if (access(candidate.c_str(), F_OK) == 0) return true;
  return false;
}

bool WritePlot(const std::string &path, const std::vector<PlotSeries> &series,
               const std::string &unit, double scansPerSecond, bool oneAxis, std::string &error) {
  const WritePlotEntry entry = LoadModule(error);
  return entry != nullptr && entry(path, series, unit, scansPerSecond, oneAxis, error);
}

}  // namespace mirbax::tool
