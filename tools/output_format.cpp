#include "output_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace mirbax::tool {

std::optional<OutputFormat> FormatNamed(const std::string &name) {
  if (name == "csv") return OutputFormat::Csv;
  if (name == "npy") return OutputFormat::Npy;
  if (name == "raw" || name == "binary") return OutputFormat::Binary;
  if (name == "h5" || name == "hdf5") return OutputFormat::H5;
  return std::nullopt;
}

std::optional<OutputFormat> FormatOfPath(const std::string &path) {
  if (path == "-") return OutputFormat::Csv;
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (extension.empty() || extension == ".csv" || extension == ".txt") return OutputFormat::Csv;
  if (extension == ".npy") return OutputFormat::Npy;
  if (extension == ".raw" || extension == ".bin" || extension == ".dat") return OutputFormat::Binary;
  if (extension == ".h5" || extension == ".hdf5") return OutputFormat::H5;
  return std::nullopt;
}

std::string NpyHeader(uint64_t rows, uint32_t columns, const std::string &descr) {
  // Magic, version 1.0, the length of what follows, then a Python literal
  // padded with spaces and ended by a newline.  The row count gets room for
  // 20 digits so the header keeps its length as the file grows.
  char shape[64];
  std::snprintf(shape, sizeof shape, "(%llu, %u)", (unsigned long long)rows, columns);
  std::string dict = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " +
                     std::string(shape) + ", }";
  constexpr std::size_t kPrefix = 10;
  constexpr std::size_t kLength = 128;
  dict.resize(kLength - kPrefix - 1, ' ');
  dict += '\n';
  std::string header("\x93NUMPY\x01\x00", 8);
  header += char(dict.size() & 0xFF);
  header += char(dict.size() >> 8);
  return header + dict;
}

}  // namespace mirbax::tool
