// The one table of result codes (mirbax_errors.h): the sources name codes
// only through it, and every documented constant of mirbax.h is a code of
// the table under the table's name.  The sources themselves are read, so a
// code written down anew as a number fails here.
#include <gtest/gtest.h>
#include <mirbax_errors.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_facts.h"

namespace {

namespace fs = std::filesystem;

struct CodeDefinition {
  std::string file, name;
  uint32_t code;
};

// Every match of `pattern` (the name, then the number) in a C++ source of the
// library, the platform, the simulated boards, the shared code and the tool.
std::vector<CodeDefinition> CodesDefinedInSources(const std::regex &pattern) {
  std::vector<CodeDefinition> found;
  for (const char *folder : {"library", "platform", "sim", "shared", "tools"}) {
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(mirbax::testing::kSourceDir) / folder)) {
      const auto extension = entry.path().extension();
      if (extension != ".h" && extension != ".cpp") continue;
      std::ifstream file(entry.path());
      std::stringstream text;
      text << file.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it)
        found.push_back({entry.path().filename().string(), (*it)[1],
                         static_cast<uint32_t>(std::stoul((*it)[2]))});
    }
  }
  return found;
}

// "ERROR_NAME = 123;" and "kErrorName = 123;": a code given a name of its own.
TEST(ErrorTable, NoSourceWritesACodeDownAgain) {
  const std::regex constant(R"(\b((?:ERROR_|kError)\w+)\s*=\s*(\d+)\s*;)");
  for (const CodeDefinition &definition : CodesDefinedInSources(constant))
    ADD_FAILURE() << definition.file << " defines " << definition.name << " = "
                  << definition.code << ": name it through shared/result_codes.h";
}

TEST(ErrorTable, EveryConstantOfThePublicHeaderIsInTheTableUnderItsName) {
  const std::regex define(R"(#define\s+MIRBAX_ERROR_(\w+)\s+(\d+)u)");
  const auto defines = CodesDefinedInSources(define);
  ASSERT_GT(defines.size(), 25u) << "mirbax.h was not read";
  bool deadlockFound = false;
  for (const CodeDefinition &definition : defines) {
    deadlockFound |= definition.code == 1131;
    const char *text = MIRBAX_ErrorText(definition.code);
    ASSERT_NE(text, nullptr) << "no text for " << definition.code << " (" << definition.name << ")";
    EXPECT_GT(std::string(text).size(), 3u) << definition.code;
    const char *name = MIRBAX_ErrorName(definition.code);
    ASSERT_NE(name, nullptr) << definition.code;
    EXPECT_EQ(definition.name, name) << definition.code << " in " << definition.file;
  }
  EXPECT_TRUE(deadlockFound) << "the deadlock code of mirbax.h was not found";
}

TEST(ErrorTable, TextsAreDistinctAndUnknownCodesHaveNone) {
  std::set<std::string> texts;
#define MIRBAX_COLLECT_TEXT(code, name, text) \
  EXPECT_TRUE(texts.insert(text).second) << "two codes share: " << text;
  MIRBAX_ERROR_TABLE(MIRBAX_COLLECT_TEXT)
#undef MIRBAX_COLLECT_TEXT
  for (uint32_t unknown : {7u, 1000u, 4242u, 0xFFFFFFFFu}) {
    EXPECT_EQ(MIRBAX_ErrorText(unknown), nullptr) << unknown;
    EXPECT_EQ(MIRBAX_ErrorName(unknown), nullptr) << unknown;
  }
  EXPECT_STREQ(MIRBAX_ErrorText(1617), "the board has been removed; close the index and relink");
  EXPECT_STREQ(MIRBAX_ErrorName(1131), "POSSIBLE_DEADLOCK");
}

}  // namespace
