// The one table of result texts (mirbax_errors.h) covers every code the
// library and its USB backends can return.  The codes are read from the
// sources themselves, so a code added there without a text fails here.
#include <gtest/gtest.h>
#include <mirbax_errors.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "build_facts.h"

namespace {

namespace fs = std::filesystem;

// Every "ERROR_NAME = 123" of a C++ source and "#define MIRBAX_ERROR_NAME 123u"
// of the public header, by code.
std::map<uint32_t, std::set<std::string>> CodesInSources() {
  const std::regex constant(R"(ERROR_(\w+)\s*=\s*(\d+)\s*;)");
  const std::regex define(R"(#define\s+MIRBAX_ERROR_(\w+)\s+(\d+)u)");
  std::map<uint32_t, std::set<std::string>> codes;
  for (const char *folder : {"library", "platform", "sim"}) {
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(mirbax::testing::kSourceDir) / folder)) {
      const auto extension = entry.path().extension();
      if (extension != ".h" && extension != ".cpp") continue;
      std::ifstream file(entry.path());
      std::stringstream text;
      text << file.rdbuf();
      const std::string source = text.str();
      for (const auto &pattern : {constant, define}) {
        for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end; ++it)
          codes[static_cast<uint32_t>(std::stoul((*it)[2]))].insert((*it)[1]);
      }
    }
  }
  return codes;
}

TEST(ErrorTable, EveryCodeInTheSourcesHasATextAndItsName) {
  const auto codes = CodesInSources();
  ASSERT_GT(codes.size(), 40u) << "the sources were not read";
  ASSERT_TRUE(codes.contains(1131)) << "the deadlock code of mirbax.h was not found";
  for (const auto &[code, names] : codes) {
    const char *text = MIRBAX_ErrorText(code);
    ASSERT_NE(text, nullptr) << "no text for " << code << " (" << *names.begin() << ")";
    EXPECT_GT(std::string(text).size(), 3u) << code;
    const char *name = MIRBAX_ErrorName(code);
    ASSERT_NE(name, nullptr) << code;
    EXPECT_TRUE(names.contains(name)) << code << " is " << name << " in the table, "
                                      << *names.begin() << " in the sources";
  }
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
