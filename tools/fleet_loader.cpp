// mirbax fleet and mirbax record through libmirbax-fleet.so, loaded when
// one of them runs: no other command loads the MQTT and protobuf libraries.
#include <cstdio>

#include "commands.h"
#include "library_api.h"
#include "tool_module.h"

namespace mirbax::tool {

namespace {

int RunFleetModule(const char *command, const char *entryName, const std::vector<std::string> &args) {
  using Entry = int (*)(const std::vector<std::string> &);
  const ToolModule module{
      "the fleet module", MIRBAX_FLEET_MODULE_FILE, entryName,
      {ExecutableDirectory() + "/" MIRBAX_INSTALLED_FLEET_DIR "/" MIRBAX_FLEET_MODULE_FILE,
       MIRBAX_BUILD_FLEET_DIR "/" MIRBAX_FLEET_MODULE_FILE},
      "this build left it out; build it with 'cmake --build BUILD_DIR --target mirbax-fleet'"};
  std::string error;
  const auto entry = reinterpret_cast<Entry>(LoadToolModuleEntry(module, error));
  if (entry == nullptr) {
    std::fprintf(stderr, "mirbax %s: %s\n", command, error.c_str());
    return kExitUsage;
  }
  return entry(args);
}

}  // namespace

int FleetCommand(const std::vector<std::string> &args) {
  return RunFleetModule("fleet", "mirbax_tool_fleet", args);
}

int RecordCommand(const std::vector<std::string> &args) {
  return RunFleetModule("record", "mirbax_tool_record", args);
}

}  // namespace mirbax::tool
