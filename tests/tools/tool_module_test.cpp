// The loading of the tool's optional modules: a module that is not there,
// one that is no module, one without the entry, and one that loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "build_facts.h"
#include "tool_module.h"

namespace mirbax::tool {
namespace {

namespace fs = std::filesystem;

struct ModuleCase {
  const char *name;
  std::string file;            // the one candidate
  const char *entry;
  bool loads;
  std::string errorContains;  // when it does not
};

std::string BuiltPlotModule() {
  return fs::path(testing::kToolPath).parent_path() / "libmirbax-plot.so";
}

TEST(ToolModule, LoadsTheEntryOrSaysWhatIsWrong) {
  const fs::path folder = fs::temp_directory_path() / ("mirbax-module-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string notAModule = folder / "libnot-a-module.so";
  std::ofstream(notAModule) << "not an ELF file\n";

  std::vector<ModuleCase> cases = {
      {"missing", (folder / "libmissing.so").string(), "entry", false,
       "the test module libmissing.so is not there: build it"},
      {"not a module", notAModule, "entry", false, "cannot load " + notAModule},
  };
  if (fs::exists(BuiltPlotModule())) {
    cases.push_back({"without the entry", BuiltPlotModule(), "no_such_entry", false,
                     "lacks no_such_entry"});
    cases.push_back({"loads", BuiltPlotModule(), "mirbax_tool_write_plot", true, ""});
  }
  for (const ModuleCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = fs::path(c.file).filename();
    const ToolModule module{"the test module", file.c_str(), c.entry, {c.file}, "build it"};
    std::string error;
    void *entry = LoadToolModuleEntry(module, error);
    EXPECT_EQ(entry != nullptr, c.loads) << error;
    EXPECT_EQ(ToolModuleFound(module), fs::exists(c.file));
    if (!c.loads) {
      EXPECT_NE(error.find(c.errorContains), std::string::npos) << error;
    }
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace mirbax::tool
