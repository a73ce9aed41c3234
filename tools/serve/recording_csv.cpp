// CSV recordings: a row per scan, found by its scan number.
#include <algorithm>
#include <charconv>

#include "recording_sources.h"

namespace mirbax::tool::serve {

namespace {

constexpr std::size_t kLongestLine = 64 * 1024;  // a CSV row, the names' line
constexpr uint64_t kLinearBytes = 16 * 1024;     // where a search for a row reads on

// `most` bytes, or fewer when only `left` remain.
std::size_t Within(std::size_t most, uint64_t left) {
  return std::size_t(std::min<uint64_t>(most, left));
}

class CsvSource final : public FileSource {
 public:
  CsvSource(int fd, uint64_t dataStart, uint64_t end, uint32_t values, bool timeColumn)
      : FileSource(fd),
        dataStart_(dataStart),
        end_(end),
        values_(values),
        timeColumn_(timeColumn) {}

  // Reads the last whole row's scan number: the scans, numbered from 0.
  bool Count(std::string &error) {
    if (end_ == dataStart_) return true;
    const uint64_t from = end_ - std::min<uint64_t>(end_ - dataStart_, kLongestLine);
    const std::string tail = Some(from, std::size_t(end_ - from));
    if (tail.size() < 2) {
      error = "the rows are cut short";
      return false;
    }
    const auto lineStart = tail.rfind('\n', tail.size() - 2);
    const std::string last = lineStart == std::string::npos ? tail : tail.substr(lineStart + 1);
    if (lineStart == std::string::npos && from != dataStart_) {
      error = "a row longer than 64 KiB";
      return false;
    }
    uint64_t scan = 0;
    if (!ScanNumber(last, scan)) {
      error = "the last row starts with no scan number: " + last.substr(0, 80);
      return false;
    }
    uint64_t firstScan = 0;
    std::string line;
    uint64_t next = 0;
    if (!LineAt(dataStart_, line, next) || !ScanNumber(line, firstScan) || firstScan != 0) {
      error = "the first row is not scan 0";
      return false;
    }
    scans_ = scan + 1;
    return true;
  }

  uint64_t Scans() const override { return scans_; }
  uint32_t Values() const override { return values_; }

  bool Read(uint64_t first, uint64_t count, std::vector<double> &out, std::string &error) override {
    out.clear();
    out.reserve(count * values_);
    uint64_t offset = RowOf(first);
    std::string buffer;
    std::size_t at = 0;
    for (uint64_t scan = first; scan < first + count;) {
      const auto newline = buffer.find('\n', at);
      if (newline == std::string::npos) {
        buffer.erase(0, at);
        at = 0;
        if (buffer.size() > kLongestLine || offset >= end_) {
          error = "the rows end before scan " + std::to_string(scan);
          return false;
        }
        const std::string more = Some(offset, Within(kReadBytes, end_ - offset));
        offset += more.size();
        buffer += more;
        continue;
      }
      const std::string_view line(buffer.data() + at, newline - at);
      at = newline + 1;
      uint64_t number = 0;
      if (!ScanNumber(line, number) || number > scan) {
        error = "scan " + std::to_string(scan) + " is missing from the rows";
        return false;
      }
      if (number < scan) continue;  // before the window (the search lands on its row)
      if (!Parse(line, out)) {
        error = "the row of scan " + std::to_string(scan) + " does not hold " +
                std::to_string(values_) + " numbers";
        return false;
      }
      ++scan;
    }
    return true;
  }

 private:
  static bool ScanNumber(std::string_view line, uint64_t &scan) {
    const auto [end, problem] = std::from_chars(line.data(), line.data() + line.size(), scan);
    return problem == std::errc() && end < line.data() + line.size() && *end == ',';
  }

  bool Parse(std::string_view line, std::vector<double> &out) const {
    std::size_t field = 0;
    const char *p = line.data(), *end = p + line.size();
    while (p <= end) {
      const char *comma = std::find(p, end, ',');
      if (field >= (timeColumn_ ? 2u : 1u)) {
        double value = 0;
        const auto [stop, problem] = std::from_chars(p, comma, value);
        if (problem != std::errc() || stop != comma) return false;
        out.push_back(value);
      }
      ++field;
      p = comma + 1;
    }
    return field == values_ + (timeColumn_ ? 2u : 1u);
  }

  // The line that starts at `offset` (without its newline) and where the
  // next one starts.
  bool LineAt(uint64_t offset, std::string &line, uint64_t &next) const {
    line = Some(offset, Within(kLongestLine, end_ - offset));
    const auto newline = line.find('\n');
    if (newline == std::string::npos) return false;
    line.resize(newline);
    next = offset + newline + 1;
    return true;
  }

  // The first line start at or after `offset`.
  uint64_t LineStartFrom(uint64_t offset) const {
    if (offset <= dataStart_) return dataStart_;
    const std::string bytes = Some(offset - 1, Within(kLongestLine, end_ - offset + 1));
    const auto newline = bytes.find('\n');
    return newline == std::string::npos ? end_ : offset + newline;
  }

  // Where the row of `scan` starts, or a row before it: a search by scan
  // number over the file's bytes (rows are numbered in order), narrowed to
  // a few kilobytes that the reader then reads through.
  uint64_t RowOf(uint64_t scan) const {
    uint64_t low = dataStart_, high = end_;  // low: a row before `scan`; high: at or after
    while (high - low > kLinearBytes) {
      const uint64_t start = LineStartFrom(low + (high - low) / 2);
      std::string line;
      uint64_t next = 0, number = 0;
      if (start >= high || !LineAt(start, line, next) || !ScanNumber(line, number)) break;
      (number < scan ? low : high) = start;
    }
    return low;
  }

  uint64_t dataStart_;
  uint64_t end_;  // after the last whole row
  uint32_t values_;
  bool timeColumn_;
  uint64_t scans_ = 0;
};

}  // namespace

// Only whole rows count: a file being written may end in the middle of one.
std::unique_ptr<ScanSource> OpenCsvRecording(int fd, uint64_t bytes,
                                             std::vector<std::string> &names,
                                    std::string &error) {
  Closer file{fd};
  const std::string head = [&] {
    std::string text(std::min<uint64_t>(bytes, 2 * kLongestLine), '\0');
    const ssize_t got = pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? std::size_t(got) : 0);
    return text;
  }();
  std::size_t at = 0;
  while (at < head.size() && head[at] == '#') {
    const auto newline = head.find('\n', at);
    if (newline == std::string::npos) break;
    at = newline + 1;
  }
  const auto newline = head.find('\n', at);
  if (newline == std::string::npos || head.compare(at, 4, "scan") != 0) {
    error = "not a CSV of scans (no line of column names starting \"scan\")";
    return nullptr;
  }
  std::string line = head.substr(at, newline - at);
  std::vector<std::string> fields;
  for (std::size_t from = 0; from <= line.size();) {
    const auto comma = std::min(line.find(',', from), line.size());
    fields.push_back(line.substr(from, comma - from));
    from = comma + 1;
  }
  const bool timeColumn = fields.size() > 1 && fields[1] == "time_s";
  names.assign(fields.begin() + (timeColumn ? 2 : 1), fields.end());
  if (names.empty() || names.size() > 4096) {
    error = "a CSV of scans needs 1 to 4096 columns of values";
    return nullptr;
  }
  // The end of the last whole row.
  uint64_t end = bytes;
  while (end > newline + 1) {
    const std::size_t look = std::size_t(std::min<uint64_t>(4096, end - newline - 1));
    std::string tail(look, '\0');
    if (pread(fd, tail.data(), look, off_t(end - look)) != ssize_t(look)) break;
    const auto last = tail.rfind('\n');
    if (last != std::string::npos) {
      end = end - look + last + 1;
      break;
    }
    end -= look;
  }
  if (end < newline + 1) end = newline + 1;
  auto source = std::make_unique<CsvSource>(file.Release(), newline + 1, end,
                                            uint32_t(names.size()), timeColumn);
  if (!source->Count(error)) return nullptr;
  return source;
}

}  // namespace mirbax::tool::serve
