// The rig's own suite: the test bed first, then libmirbax.so, unmodified,
// loaded as an application loads it, told the rig's vendor ID the way a
// user tells it (the environment), then the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library_api.h"
#include "rig/usbfs_rig.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  mirbax::rig::UsbfsRig::Instance();
  char vendor[8];
  std::snprintf(vendor, sizeof vendor, "%04x", mirbax::rig::kRigVendorId);
  setenv("MIRBAX_USB_VENDOR_ID", vendor, 1);
  std::string error;
  if (!mirbax::tool::LoadLibrary(/*simulated=*/false, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
