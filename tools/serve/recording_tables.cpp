// npy and raw recordings: fixed rows of little-endian numbers.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "recording_sources.h"

namespace mirbax::tool::serve {

namespace {

// The longest numpy header length accepted.
constexpr std::size_t kLongestNpyHeader = 1 << 16;

enum class Numbers { Float64, Uint16 };

// Rows of columns_ little-endian numbers starting at dataStart_, each row columns_ × width bytes.
class TableSource final : public FileSource {
 public:
  TableSource(int fd, uint64_t dataStart, uint64_t rows, uint32_t columns, Numbers numbers)
      : FileSource(fd),
        dataStart_(dataStart),
        rows_(rows),
        columns_(columns),
        numbers_(numbers) {}

  uint64_t Scans() const override { return rows_; }
  uint32_t Values() const override { return columns_; }

  // Reads every requested byte in one call and fails if the file ends first. Example: Float64 with
  // 3 columns reads scan 10 from dataStart_ + 240.
  bool Read(uint64_t first, uint64_t count, std::vector<double> &out, std::string &error) override {
    const std::size_t width = numbers_ == Numbers::Float64 ? 8 : 2;
    std::string bytes(count * columns_ * width, '\0');
    if (!ReadAt(dataStart_ + first * columns_ * width, bytes.data(), bytes.size())) {
      error = "the file is shorter than its rows: it was cut while being read";
      return false;
    }
    out.resize(count * columns_);
    for (std::size_t i = 0; i < out.size(); ++i) {
      uint64_t bits = 0;
      // Builds the value from little-endian bytes whatever the host's order, shifting byte b by 8
      // × b; a Uint16 value is the integer itself.
      for (std::size_t b = 0; b < width; ++b)
        bits |= uint64_t(uint8_t(bytes[i * width + b])) << (8 * b);
      out[i] = numbers_ == Numbers::Float64 ? std::bit_cast<double>(bits) : double(bits);
    }
    return true;
  }

 private:
  uint64_t dataStart_;
  uint64_t rows_;
  uint32_t columns_;
  Numbers numbers_;
};

std::optional<Numbers> NumbersOf(const std::string &dtype) {
  if (dtype == "<f8") return Numbers::Float64;
  if (dtype == "<u2") return Numbers::Uint16;
  return std::nullopt;
}

// The whole rows of `rowBytes` in a file of `bytes` from `dataStart`.
uint64_t WholeRows(uint64_t bytes, uint64_t dataStart, uint64_t rowBytes) {
  // A partial last row is dropped: 1000 bytes, data from 128 and rows of 16 bytes give 54 rows.
  return bytes > dataStart && rowBytes > 0 ? (bytes - dataStart) / rowBytes : 0;
}

// The value of `key` in a numpy header's dictionary, as written there.
std::string NpyField(const std::string &header, const std::string &key) {
  // Finds the quoted key, then the value after ':' and any spaces. A quoted value ends at the next
  // quote, a tuple at ')' (kept), and anything else at the next ','. Examples: "'shape': (100,
  // 3)," gives "(100, 3)", and "'fortran_order': False," gives "False"; a missing key gives an
  // empty string.
  const auto at = header.find("'" + key + "'");
  if (at == std::string::npos) return {};
  auto from = header.find(':', at);
  if (from == std::string::npos) return {};
  ++from;
  while (from < header.size() && header[from] == ' ') ++from;
  const char open = from < header.size() ? header[from] : '\0';
  const char shut = open == '\'' ? '\'' : open == '(' ? ')' : ',';
  const auto to = header.find(shut, from + 1);
  if (to == std::string::npos) return {};
  if (open == '\'') return header.substr(from + 1, to - from - 1);  // a string, unquoted
  return header.substr(from, to - from + (shut == ')' ? 1 : 0));
}

// A numpy file of format 1 or 2 holding rows x columns of "<f8" or "<u2",
// C order.  A file being written says 0 rows until it ends: its rows are
// then the whole rows it holds.  Takes the descriptor.
}  // namespace

std::unique_ptr<ScanSource> OpenNpyRecording(int fd, uint64_t bytes, std::string &error) {
  Closer file{fd};
  // 12 bytes: 6 of magic, the major and minor version, and up to 4 of header length.
  char head[12] = {};
  if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) ||
      std::memcmp(head, "\x93NUMPY", 6) != 0) {
    error = "not a numpy file (no \\x93NUMPY magic)";
    return nullptr;
  }
  const int major = uint8_t(head[6]);
  // The header's length: 2 bytes in format 1, 4 in format 2, little-endian.
  uint64_t headerBytes = 0;
  for (int b = 0; b < (major == 1 ? 2 : 4); ++b)
    headerBytes |= uint64_t(uint8_t(head[8 + b])) << (8 * b);
  // Example: format 1 with a header length of 118 puts the data at 10 + 118 = 128.
  const uint64_t dataStart = (major == 1 ? 10 : 12) + headerBytes;
  if ((major != 1 && major != 2) || headerBytes > kLongestNpyHeader || dataStart > bytes) {
    error = "a numpy header this reader does not know (version or length)";
    return nullptr;
  }
  std::string header(headerBytes, '\0');
  if (pread(fd, header.data(), headerBytes, major == 1 ? 10 : 12) != ssize_t(headerBytes)) {
    error = "the numpy header is cut short";
    return nullptr;
  }
  const auto numbers = NumbersOf(NpyField(header, "descr"));
  const std::string shape = NpyField(header, "shape");
  unsigned long long rows = 0, columns = 1;
  // A 2-D shape fills both numbers; a 1-D "(100,)" fills only rows, leaving columns at 1, one
  // value per scan.
  const int parsed = std::sscanf(shape.c_str(), "(%llu, %llu)", &rows, &columns);
  // fortran_order must start with False (C order), and there must be 1 to 4096 columns.
  if (!numbers || NpyField(header, "fortran_order").rfind("False", 0) != 0 || parsed < 1 ||
      columns == 0 || columns > 4096) {
    error = "a numpy array of '<f8' or '<u2' in rows of scans is expected, the header says: " +
            header;
    return nullptr;
  }
  const uint64_t rowBytes = columns * (*numbers == Numbers::Float64 ? 8 : 2);
  const uint64_t held = WholeRows(bytes, dataStart, rowBytes);
  // A shape of 0 rows takes the whole rows the file holds; otherwise the header's rows are used,
  // but never more than the file holds.
  return std::make_unique<TableSource>(file.Release(), dataStart,
                                       rows > 0 ? std::min<uint64_t>(rows, held) : held,
                                       uint32_t(columns), *numbers);
}

// A raw file: its description tells the type and the columns.  Takes the
// descriptor.
std::unique_ptr<ScanSource> OpenRawRecording(int fd, uint64_t bytes,
                                             const nlohmann::json &description,
                                      std::string &error) {
  // Owns the descriptor until the source takes it, so each refusal below closes it.
  Closer file{fd};
  if (!description.is_object()) {
    error = "a raw recording is read by its description NAME.json, which is written when the "
            "recording ends: there is none (yet)";
    return nullptr;
  }
  const auto numbers = NumbersOf(description.value("dtype", std::string()));
  const auto &columns = description.value("columns", nlohmann::json());
  if (!numbers || !columns.is_array() || columns.empty() || columns.size() > 4096) {
    error = "the description of a raw recording needs its \"dtype\" (<f8 or <u2) and \"columns\"";
    return nullptr;
  }
  // Raw data starts at offset 0, and its rows are the whole rows the file holds.
  const uint64_t rowBytes = columns.size() * (*numbers == Numbers::Float64 ? 8 : 2);
  return std::make_unique<TableSource>(file.Release(), 0, WholeRows(bytes, 0, rowBytes),
                                       uint32_t(columns.size()), *numbers);
}

}  // namespace mirbax::tool::serve
