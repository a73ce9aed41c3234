// For suites that link the library itself: the rig's test bed exists before
// any other static initialization of the program, the library's included
// (it initializes libusb when it loads), so libusb finds the emulated
// usbfs and its uevents.
#include "common/test_bus.h"
#include "rig/usbfs_rig.h"

namespace {

__attribute__((constructor(101))) void StartRigFirst() {
  mirbax::rig::UsbfsRig::Instance();
  mirbax::testing::MarkSuitesRunOverRig();
}

}  // namespace
