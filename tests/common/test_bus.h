// Which bus the suites run over.  The API suites are compiled once and
// linked twice: over the simulated bus, and over libusb and the emulated
// usbfs of the rig, whose start-up marks the program (rig_early_start.cpp).
#pragma once

namespace mirbax::testing {

// True in the suites linked over the rig.
bool SuitesRunOverRig();
// Called once by the rig's start-up, before any test runs.
void MarkSuitesRunOverRig();

}  // namespace mirbax::testing
