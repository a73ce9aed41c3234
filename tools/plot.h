// acquire --plot: a picture of the acquired channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "envelope.h"

namespace mirbax::tool {

struct PlotSeries {
  std::string name;         // "ch 3"
  MinMaxEnvelope envelope;  // one value per scan
};

// Draws the series against time (`scansPerSecond` > 0) or the scan number,
// one panel per series sharing the time axis (`oneAxis`: all on one axis,
// the legend beside it), into a PNG, JPEG or PDF as the path's extension
// says (picture_file.h); false with a message.  `unit` is the unit of the
// values: "V" or "counts".  A series of more scans than the picture has pixel columns is
// drawn as the band between the lowest and the highest value of each
// column, and the title says how many scans a column holds.
bool WritePlot(const std::string &path, const std::vector<PlotSeries> &series,
               const std::string &unit, double scansPerSecond, bool oneAxis, std::string &error);

// False when the tool was built without Qt, or its plot module is missing.
bool PlotAvailable();

}  // namespace mirbax::tool
