// Runs the mirbax tool as a process of its own on the rig: under umockdev's
// preload library with the rig's test bed (UMOCKDEV_DIR), so that its
// libusb sees the emulated boards, served by this process.
#pragma once

#include <string>
#include <vector>

namespace mirbax::rig {

struct ToolRun {
  int exitCode = -1;
  std::string output;  // standard output and standard error, interleaved
};

struct ToolOptions {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // NAME=value, the whole environment
  // Run without the power to override file permissions, as a user without
  // root runs (a root test process keeps them otherwise).
  bool withoutPermissionOverride = false;
};

ToolRun RunTool(const ToolOptions &options);

}  // namespace mirbax::rig
