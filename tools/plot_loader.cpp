// acquire --plot through libmirbax-plot.so, loaded on first use: the tool
// itself links no Qt, so the commands that do not plot load none of it.
#include "library_api.h"
#include "plot.h"
#include "tool_module.h"

namespace mirbax::tool {

namespace {

using WritePlotEntry = bool (*)(const std::string &, const std::vector<PlotSeries> &,
                                const std::string &, double, bool, std::string &);

// The module beside an installed tool ($prefix/bin -> $prefix/lib/mirbax),
// then the build tree's.
ToolModule PlotModule() {
  return {"the plot module", MIRBAX_PLOT_MODULE_FILE, "mirbax_tool_write_plot",
          {ExecutableDirectory() + "/" MIRBAX_INSTALLED_PLOT_DIR "/" MIRBAX_PLOT_MODULE_FILE,
           MIRBAX_BUILD_PLOT_DIR "/" MIRBAX_PLOT_MODULE_FILE},
          "--plot is not available"};
}

}  // namespace

bool PlotAvailable() { return ToolModuleFound(PlotModule()); }

bool WritePlot(const std::string &path, const std::vector<PlotSeries> &series,
               const std::string &unit, double scansPerSecond, bool oneAxis, std::string &error) {
  const auto entry = reinterpret_cast<WritePlotEntry>(LoadToolModuleEntry(PlotModule(), error));
  return entry != nullptr && entry(path, series, unit, scansPerSecond, oneAxis, error);
}

}  // namespace mirbax::tool
