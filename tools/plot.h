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

// Writes a PNG of the series against time (`scansPerSecond` > 0) or the scan
// number; false with a message.  `unit` is the unit of the values: "V" or
// "counts".  A series of more scans than the picture has pixel columns is
// drawn as the band between the lowest and the highest value of each
// column, and the title says how many scans a column holds.
bool WritePlot(const std::string &path, const std::vector<PlotSeries> &series,
               const std::string &unit, double scansPerSecond, std::string &error);

// False when the tool was built without Qt, or its plot module is missing.
bool PlotAvailable();

}  // namespace mirbax::tool
