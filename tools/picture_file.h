// The file acquire --plot writes: its format comes from its extension, and
// both are checked before the run, so a long acquisition never ends in a
// plot that cannot be written.
#pragma once

#include <string>

namespace mirbax::tool {

// True when the extension names a format the plot writes: .png, .jpg or
// .jpeg (JPEG), .pdf; otherwise false and what to use instead.
bool CheckPlotFormat(const std::string &path, std::string &error);

// CheckPlotFormat, and the file can be created (or overwritten) where it
// is to go; the check leaves no file behind.
bool CheckPlotPath(const std::string &path, std::string &error);

}  // namespace mirbax::tool
