// A first run as a new user makes it, with `mirbax list` and `mirbax doctor`
// in a process of their own on the rig: each reason for finding no board
// gets its own message, and the exit code says whether the tool could look.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/temporary_directory.h"
#include "library_api.h"
#include "rig/tool_process.h"
#include "rig/usbfs_rig.h"

namespace mirbax::testing {
namespace {

using rig::ToolRun;
using rig::UsbfsRig;
namespace fs = std::filesystem;

// Exit code when the tool cannot search at all: no vendor ID, no USB access, or a node it may not
// open. A search that finds nothing still exits 0.
constexpr int kExitCannotLook = 4;

class FirstRunTest : public ::testing::Test {
 protected:
  // Library handles are closed and the simulation reset, so each test starts with no boards and no
  // foreign devices.
  void SetUp() override {
    for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) tool::MIRBAX_CloseDevice(i);
    MIRBAXSIM_Reset();
    UsbfsRig::Instance().UnplugForeignDevices();
    home_ = MakeTemporaryDirectory("mirbax-first-run");
  }
  void TearDown() override {
    fs::remove_all(home_);
    MIRBAXSIM_Reset();
    UsbfsRig::Instance().UnplugForeignDevices();
  }

  // The environment of a user with an empty home and no system settings.
  std::vector<std::string> Environment(const std::string &vendorId = "fff0") const {
    // UMOCKDEV_DIR and the preload put the child tool on the rig's emulated devices. HOME and
    // XDG_CONFIG_DIRS point into the empty temporary home, so only files a test writes there are
    // found.
    std::vector<std::string> environment{
        "UMOCKDEV_DIR=" + UsbfsRig::Instance().RootDir(),
        std::string("LD_PRELOAD=") + MIRBAX_UMOCKDEV_PRELOAD,
        "HOME=" + home_,
        "XDG_CONFIG_DIRS=" + home_ + "/system",
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
        "PATH=/usr/bin:/bin"};
    // An empty vendorId leaves the variable out entirely.
    if (!vendorId.empty()) environment.push_back("MIRBAX_USB_VENDOR_ID=" + vendorId);
    return environment;
  }

  ToolRun List(std::vector<std::string> environment, bool withoutOverride = false) const {
    return rig::RunTool({{"list"}, std::move(environment), withoutOverride});
  }

  // An attach failure is reported but does not end the test.
  static uint32_t Plug(uint32_t pid) {
    uint32_t board = 0;
    EXPECT_EQ(MIRBAXSIM_Attach(pid, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
    return board;
  }

  std::string home_;
};

TEST_F(FirstRunTest, ABoardIsListed) {
  Plug(0x8001);
  const ToolRun run = List(Environment());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("8001"), std::string::npos) << run.output;
}

TEST_F(FirstRunTest, NoVendorIdConfigured) {
  Plug(0x8001);
  const ToolRun run = List(Environment(""));
  EXPECT_EQ(run.exitCode, kExitCannotLook) << run.output;
  EXPECT_NE(run.output.find("No USB vendor ID is configured"), std::string::npos) << run.output;
}

TEST_F(FirstRunTest, TheVendorIdFromTheUsersOrTheSystemsConfigFile) {
  Plug(0x8001);
  // The user's file sits under HOME/.config and the system's under the XDG_CONFIG_DIRS directory.
  // Each is removed before the next pass, so only one exists at a time.
  for (const std::string dir : {"/.config/mirbax", "/system/mirbax"}) {
    fs::create_directories(home_ + dir);
    std::ofstream(home_ + dir + "/mirbax.conf") << "# the maker's ID\nusb-vendor-id = FFF0\n";
    const ToolRun run = List(Environment(""));
    EXPECT_EQ(run.exitCode, 0) << dir << ": " << run.output;
    EXPECT_NE(run.output.find("8001"), std::string::npos) << dir << ": " << run.output;
    fs::remove_all(home_ + dir);
  }
}

TEST_F(FirstRunTest, NoUsbAccess) {
  // A test bed of its own with no USB device at all, not even a root hub.
  const std::string empty = home_ + "/no-usb";
  fs::create_directories(empty + "/dev/bus/usb");
  std::vector<std::string> environment = Environment();
  // Index 0 is UMOCKDEV_DIR, pointed here at a tree with an empty /dev/bus/usb.
  environment[0] = "UMOCKDEV_DIR=" + empty;
  const ToolRun run = List(environment);
  EXPECT_EQ(run.exitCode, kExitCannotLook) << run.output;
  EXPECT_NE(run.output.find("no access to USB devices"), std::string::npos) << run.output;
}

TEST_F(FirstRunTest, BoardsPresentButNotAccessible) {
  const uint32_t board = Plug(0x8001);
  const std::string node = UsbfsRig::Instance().RootDir() + UsbfsRig::Instance().DeviceNode(board);
  // With every permission bit removed the node cannot be opened. The bits are restored straight
  // after the run so later tests can open it.
  fs::permissions(node, fs::perms::none);
  const ToolRun run = List(Environment(), /*withoutOverride=*/true);
  fs::permissions(node, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run.exitCode, kExitCannotLook) << run.output;
  EXPECT_NE(run.output.find("permission denied"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("udev rule"), std::string::npos) << run.output;
}

TEST_F(FirstRunTest, DevicesOfTheVendorWithUnknownProductIds) {
  // The rig's vendor ID with a product ID the tool does not know is still listed by that ID.
  UsbfsRig::Instance().PlugForeignDevice(rig::kRigVendorId, 0x7777);
  const ToolRun run = List(Environment());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("product ID 7777"), std::string::npos) << run.output;
}

TEST_F(FirstRunTest, NothingPluggedIn) {
  // Only another vendor's device is present: the tool looked and found none, which is not an
  // error.
  UsbfsRig::Instance().PlugForeignDevice(0x1234, 0x5678);
  const ToolRun run = List(Environment());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("No device of vendor fff0 is plugged in"), std::string::npos)
      << run.output;
}

TEST_F(FirstRunTest, DoctorPrintsWhatItChecked) {
  Plug(0x8001);
  const ToolRun run = rig::RunTool({{"doctor"}, Environment(), false});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Each is a substring the doctor output must contain, covering the vendor ID's source, the
  // device nodes, the board's bus position, its opening and the GetDevices count in hex.
  for (const char *line : {"environment variable MIRBAX_USB_VENDOR_ID: fff0",
                           "/dev/bus/usb: device nodes present",
                           "fff0:8001 at bus ", "a board, opens",
                           "GetDevices: 0x00000001"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

}  // namespace
}  // namespace mirbax::testing
