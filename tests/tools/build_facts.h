// Where the build put the tool and the tree it came from, written by CMake
// into one small generated source (build_facts.cpp.in): the suites' own
// objects name no path of this checkout, so another clone reuses them.
#pragma once

namespace mirbax::testing {

extern const char kToolPath[];       // the built mirbax tool
extern const char kSourceDir[];      // the source tree
extern const char kVersion[];        // the project's version
extern const char kVendorIdHex[];    // the USB vendor ID of the build, or empty

}  // namespace mirbax::testing
