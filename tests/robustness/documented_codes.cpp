/*
 * Finds which result codes the function-table header documents for each exported function. Rows
 * locates each MIRBAX_FN or MIRBAX_FN_ALIAS row and the doc comment closing nearest before it, and
 * CommentText flattens that comment into one line. CodesIn and CalledNames then take the codes and
 * the "Name()" references from it. ParseDocumentedCodes merges the codes of the rows a row refers
 * to until no set grows, and DocumentedCodesOfTheHeader parses this build's header once and keeps
 * the result.
 */
#include "robustness/documented_codes.h"

#include <mirbax_errors.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace mirbax::testing {

namespace {

// Built once from the error table's X-macro; a number in a comment that is not in this set, such
// as a size or a count, is ignored.
const std::set<uint32_t> &TableCodes() {
  static const std::set<uint32_t> codes = {
#define MIRBAX_TABLE_CODE_(code, name, text) code,
      MIRBAX_ERROR_TABLE(MIRBAX_TABLE_CODE_)
#undef MIRBAX_TABLE_CODE_
  };
  return codes;
}

bool IsWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The codes among the decimal numbers of `text` (not parts of hex numbers,
// identifiers or longer numbers).
std::set<uint32_t> CodesIn(std::string_view text) {
  std::set<uint32_t> codes;
  for (std::size_t i = 0; i < text.size();) {
    // A digit right after a letter, digit or underscore is inside a hex number or an identifier,
    // as the "1" of "0x1359", so the scan moves on one character.
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && IsWordCharacter(text[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    const bool partOfWord = end < text.size() && IsWordCharacter(text[end]);
    // A run of ten or more digits is skipped, so the value stoul converts always fits in 32 bits;
    // a run followed by a word character, as "12" in "12ms", is skipped too.
    if (!partOfWord && end - i < 10) {
      const uint32_t value = uint32_t(std::stoul(std::string(text.substr(i, end - i))));
      if (TableCodes().contains(value)) codes.insert(value);
    }
    i = end;
  }
  return codes;
}

// The names written as calls, "Name()", in `text`.
std::vector<std::string> CalledNames(std::string_view text) {
  std::vector<std::string> names;
  // From each "()", the scan walks back over word characters: "As DACOutputLoadProcess()" gives
  // "DACOutputLoadProcess", and a "()" with no name before it adds nothing.
  for (std::size_t at = text.find("()"); at != std::string_view::npos; at = text.find("()", at + 2)) {
    std::size_t start = at;
    while (start > 0 && IsWordCharacter(text[start - 1])) --start;
    if (start < at) names.emplace_back(text.substr(start, at - start));
  }
  return names;
}

// One row of the table and the comment in front of it.
struct Row {
  std::string name;
  std::string comment;  // without the leading " * " of each line
};

std::string CommentText(std::string_view raw) {
  std::string text;
  std::istringstream lines{std::string(raw)};
  for (std::string line; std::getline(lines, line);) {
    // Leading spaces, slashes and asterisks are removed, and lines made only of them are dropped;
    // each kept line ends in a space, so a name at the end of a line is still followed by one.
    std::size_t start = line.find_first_not_of(" /*");
    if (start == std::string::npos) continue;
    text += line.substr(start);
    text += ' ';
  }
  return text;
}

std::vector<Row> Rows(std::string_view header) {
  std::vector<Row> rows;
  for (std::string_view marker : {"\nMIRBAX_FN(", "\nMIRBAX_FN_ALIAS("}) {
    for (std::size_t at = header.find(marker); at != std::string_view::npos;
         at = header.find(marker, at + 1)) {
      const std::size_t fields = at + marker.size();
      // rest runs to the second comma after the parenthesis: for "MIRBAX_FN(u32, GetDevices, ..."
      // it is "u32, GetDevices", and the name is its second field, while an alias's name is its
      // first.
      std::string_view rest = header.substr(fields, header.find(',', header.find(',', fields) + 1) - fields);
      // MIRBAX_FN(flavour, Name, ...) or MIRBAX_FN_ALIAS(Name, Target, ...)
      std::string_view name = marker == "\nMIRBAX_FN(" ? rest.substr(rest.find(',') + 1)
                                                       : rest.substr(0, rest.find(','));
      name = name.substr(0, name.find(','));
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
      // The comment taken is the last one closing before the row, wherever that comment opens.
      const std::size_t commentEnd = header.rfind("*/", at);
      const std::size_t commentStart = header.rfind("/**", commentEnd);
      if (commentEnd == std::string_view::npos || commentStart == std::string_view::npos)
        throw std::runtime_error("no comment in front of " + std::string(name));
      rows.push_back({std::string(name), CommentText(header.substr(commentStart, commentEnd - commentStart))});
    }
  }
  return rows;
}

}  // namespace

DocumentedCodes ParseDocumentedCodes(std::string_view header) {
  DocumentedCodes documented;
  const std::size_t section = header.find("@section mirbax_codes");
  if (section == std::string_view::npos) throw std::runtime_error("no section of the common codes");
  documented.common = CodesIn(header.substr(section, header.find("*/", section) - section));

  // Codes of each row, and the rows it refers to.
  std::map<std::string, std::vector<std::string>> references;
  for (const Row &row : Rows(header)) {
    // Every row gets an entry, even one with no @return. A name on two rows keeps the codes of its
    // later row that has @return and the references of both rows.
    std::set<uint32_t> &codes = documented.byFunction[row.name];
    std::vector<std::string> &named = references[row.name];
    if (const std::size_t copy = row.comment.find("@copydetails "); copy != std::string::npos) {
      // 13 is the length of "@copydetails "; the target runs to the next space.
      std::string target = row.comment.substr(copy + 13);
      named.push_back(target.substr(0, target.find(' ')));
    }
    const std::size_t returns = row.comment.find("@return");
    if (returns == std::string::npos) continue;
    const std::string_view text = std::string_view(row.comment).substr(returns);
    codes = CodesIn(text);
    if (text.find("common code") != std::string_view::npos) codes.insert(documented.common.begin(), documented.common.end());
    for (std::string &name : CalledNames(text)) named.push_back(std::move(name));
    // "the first failure of the three": the functions the row describes.
    if (text.find("failure of the") != std::string_view::npos)
      for (std::string &name : CalledNames(row.comment)) named.push_back(std::move(name));
  }
  // Referring rows take the codes of the rows they name, to a fixed point.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto &[name, named] : references) {
      std::set<uint32_t> &codes = documented.byFunction[name];
      const std::size_t before = codes.size();
      for (const std::string &other : named) {
        const auto found = documented.byFunction.find(other);
        if (found != documented.byFunction.end() && found->first != name)
          codes.insert(found->second.begin(), found->second.end());
      }
      grew = grew || codes.size() != before;
    }
  }
  return documented;
}

const DocumentedCodes &DocumentedCodesOfTheHeader() {
  // A function-local static, parsed at the first call; if reading or parsing throws, the next call
  // tries again.
  static const DocumentedCodes documented = [] {
    std::ifstream file(MIRBAX_FUNCTIONS_HEADER);
    if (!file) throw std::runtime_error("cannot read " MIRBAX_FUNCTIONS_HEADER);
    std::ostringstream text;
    text << file.rdbuf();
    return ParseDocumentedCodes(text.str());
  }();
  return documented;
}

}  // namespace mirbax::testing
