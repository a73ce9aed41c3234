// Where the libusb backend finds the maker's vendor ID: the environment,
// then the user's and the system's configuration files, then the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/temporary_directory.h"
#include "shared/usb_vendor_id.h"

namespace mirbax::testing {
namespace {

using mirbax::usb::FindVendorId;
using mirbax::usb::ParseVendorId;
using mirbax::usb::VendorIdLine;

// Exactly four hex digits are accepted, in either case, with an optional 0x or 0X prefix and
// surrounding whitespace. Three or five digits, a non-hex digit, a bare prefix or a sign gives
// nullopt.
TEST(VendorId, ParsesFourHexDigitsOnly) {
  const std::pair<const char *, std::optional<uint16_t>> kCases[] = {
      {"1a2B", 0x1a2b}, {"0x00ff", 0x00ff}, {" 0XFFF0\n", 0xfff0}, {"", std::nullopt},
      {"123", std::nullopt}, {"12345", std::nullopt}, {"12g4", std::nullopt},
      {"0x", std::nullopt}, {"-123", std::nullopt}};
  for (const auto &[text, expected] : kCases) EXPECT_EQ(ParseVendorId(text), expected) << text;
}

// The value of the last uncommented usb-vendor-id line is returned. A # comments out a whole line
// or the rest of one, spaces around = are optional, and a different key such as usb-vendor gives
// nullopt.
TEST(VendorId, TheConfigLineIgnoresCommentsAndOtherKeys) {
  EXPECT_EQ(VendorIdLine("usb-vendor-id = 1a2b\n"), "1a2b");
  EXPECT_EQ(VendorIdLine("# usb-vendor-id = 1111\nother = 2\n  usb-vendor-id=3333 # mine\n"),
            "3333");
  EXPECT_EQ(VendorIdLine("usb-vendor-id = 1111\nusb-vendor-id = 2222\n"), "2222");
  EXPECT_EQ(VendorIdLine("usb-vendor = 1111\n"), std::nullopt);
}

// Each test gets a fresh temporary root_ for its config files and a map for its environment, so no
// real variable or file is read.
class VendorIdLookup : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeTemporaryDirectory("mirbax-vendor-id"); }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void WriteConfig(const std::string &dir, const std::string &text) {
    std::filesystem::create_directories(root_ + dir + "/mirbax");
    std::ofstream(root_ + dir + "/mirbax/mirbax.conf") << text;
  }
  mirbax::usb::VendorIdSetting Find(std::optional<uint16_t> build) {
    // The lambda stands in for getenv: a name missing from environment_ reads as null.
    return FindVendorId(
        [this](const char *name) -> const char * {
          const auto found = environment_.find(name);
          return found == environment_.end() ? nullptr : found->second.c_str();
        },
        build);
  }

  std::string root_;
  std::map<std::string, std::string> environment_;
};

// Sources are added from the lowest upward: build value, a directory of XDG_CONFIG_DIRS,
// HOME/.config, then MIRBAX_USB_VENDOR_ID. Each new one is expected to win, and origin names the
// file that gave the value.
TEST_F(VendorIdLookup, FirstFoundWinsInOrder) {
  environment_["HOME"] = root_ + "/home";
  environment_["XDG_CONFIG_DIRS"] = root_ + "/etc1:" + root_ + "/etc2";
  EXPECT_EQ(Find(std::nullopt).vendorId, std::nullopt);
  EXPECT_EQ(Find(0x4444).vendorId, 0x4444);
  WriteConfig("/etc2", "usb-vendor-id = 3333\n");
  EXPECT_EQ(Find(0x4444).vendorId, 0x3333);
  WriteConfig("/home/.config", "usb-vendor-id = 2222\n");
  EXPECT_EQ(Find(0x4444).vendorId, 0x2222);
  EXPECT_EQ(Find(0x4444).origin, root_ + "/home/.config/mirbax/mirbax.conf");
  environment_["MIRBAX_USB_VENDOR_ID"] = "1111";
  EXPECT_EQ(Find(0x4444).vendorId, 0x1111);
}

TEST_F(VendorIdLookup, ABadValueIsReportedAndTheLookupGoesOn) {
  // With XDG_CONFIG_HOME set, the user's file is looked for under it rather than under HOME.
  environment_["XDG_CONFIG_HOME"] = root_ + "/user";
  environment_["XDG_CONFIG_DIRS"] = root_ + "/system";
  environment_["MIRBAX_USB_VENDOR_ID"] = "bogus";
  WriteConfig("/user", "usb-vendor-id = 12\n");
  WriteConfig("/system", "usb-vendor-id = abcd\n");
  const auto setting = Find(std::nullopt);
  EXPECT_EQ(setting.vendorId, 0xabcd);
  // consulted has one entry per source tried: the environment, the user's file and the system's
  // file. Each bad value is reported there, and the lookup goes on.
  ASSERT_EQ(setting.consulted.size(), 3u);
  EXPECT_NE(setting.consulted[0].find("'bogus' is not four hex digits"), std::string::npos);
  EXPECT_NE(setting.consulted[1].find("'12' is not four hex digits"), std::string::npos);
}

}  // namespace
}  // namespace mirbax::testing
