// libmirbax-plot.so: the Qt painter of acquire --plot (plot_qt.cpp) as a
// module the tool loads only when it plots, so that no other command loads
// the Qt libraries.  One entry point, looked up by name (plot_loader.cpp).
#include "plot.h"

extern "C" __attribute__((visibility("default"))) bool mirbax_tool_write_plot(
    const std::string &path, const std::vector<mirbax::tool::PlotSeries> &series,
    const std::string &unit, double scansPerSecond, bool oneAxis, std::string &error) {
  return mirbax::tool::WritePlot(path, series, unit, scansPerSecond, oneAxis, error);
}
