#include "sample_sink.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "shared/counts_to_volts.h"

namespace mirbax::tool {

namespace {

void AppendLittleEndian(std::string &bytes, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes += char(uint8_t(value >> (8 * i)));
}

void AppendFormatted(std::string &text, const char *format, double value) {
  char field[40];
  const int length = std::snprintf(field, sizeof field, format, value);
  text.append(field, std::size_t(std::max(0, std::min<int>(length, sizeof field - 1))));
}

// Writes all of `size` bytes to `out` unless a write fails: the bytes
// written, errno telling why when fewer.  A file is written through its
// descriptor, unbuffered, so the count is what the file got; a stream
// without one (a memory stream) through stdio, all or nothing.
std::size_t WriteAll(std::FILE *out, const char *data, std::size_t size) {
  const int fd = fileno(out);
  if (fd < 0) {
    errno = 0;
    const bool written = std::fwrite(data, 1, size, out) == size && std::fflush(out) == 0;
    return written ? size : 0;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::write(fd, data + done, size - done);
    if (written > 0) {
      done += std::size_t(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      if (written == 0) errno = ENOSPC;
      break;
    }
  }
  return done;
}

}  // namespace

SampleSink::SampleSink(std::FILE *out, OutputFormat format, Values values, const ScanLayout &layout,
                       uint64_t scanLimit, bool checkPattern, bool keepForPlot)
    : out_(out), format_(format), values_(values), layout_(layout),
      limit_(scanLimit * layout.SamplesPerScan()),
      checkPattern_(checkPattern), keepForPlot_(keepForPlot) {
  scan_.reserve(layout_.SamplesPerScan());
  if (keepForPlot_)
    for (uint32_t channel : layout_.channels)
      plot_.push_back({"ch " + std::to_string(channel), MinMaxEnvelope()});
}

std::vector<std::string> SampleSink::Columns() const {
  return values_ == Values::Volts ? layout_.ValueNames() : layout_.SampleNames();
}

void SampleSink::Begin(std::optional<double> secondsPerScan, const std::string &storeDescription) {
  secondsPerScan_ = secondsPerScan;
  begun_ = true;
  if (format_ == OutputFormat::Npy) {
    WriteHead(NpyHeader(0, uint32_t(Columns().size()), Dtype()));
  } else if (format_ == OutputFormat::Csv) {
    std::string head = secondsPerScan_ ? "scan,time_s" : "scan";
    for (const std::string &name : Columns()) head += "," + name;
    head += '\n';
    WriteHead(head);
  } else if (format_ == OutputFormat::H5) {
    StartStore(storeDescription);
  }
  std::vector<uint16_t> pending;
  pending.swap(pending_);
  Process(pending);
}

void SampleSink::StartStore(const std::string &description) {
  if (!store_) return;
  StoreColumns columns;
  columns.valueNames = layout_.ValueNames();
  columns.valueChannels = layout_.channels;
  columns.valueUnits.assign(layout_.channels.size(), "V");
  if (layout_.dioStream) {
    // The digital value has no channel of its own: it comes after them.
    columns.valueChannels.push_back(uint32_t(layout_.channels.size()));
    columns.valueUnits.push_back("");
  }
  columns.sampleNames = layout_.SampleNames();
  for (std::size_t i = 0; i < columns.sampleNames.size(); ++i)
    columns.sampleChannels.push_back(
        layout_.dioStream ? uint32_t(std::min<std::size_t>(i, 2))
                          : layout_.channels[i / layout_.conversionsPerChannel]);
  columns.keepSamples = values_ == Values::Counts;
  if (!store_->Start(description, columns)) writeError_ = store_->Error();
}

void SampleSink::Poll() {
  if (store_ && begun_ && !WriteFailed() && !store_->FlushIfDue()) writeError_ = store_->Error();
}

bool SampleSink::Take(std::span<const uint16_t> samples) {
  if (Full()) return false;
  if (limit_ != 0 && samples.size() > limit_ - samples_)
    samples = samples.first(std::size_t(limit_ - samples_));
  samples_ += samples.size();
  if (checkPattern_)
    for (uint16_t sample : samples) CheckPattern(sample);
  if (begun_) Process(samples);
  else pending_.insert(pending_.end(), samples.begin(), samples.end());
  return !Full();
}

void SampleSink::Process(std::span<const uint16_t> samples) {
  const std::size_t perScan = layout_.SamplesPerScan();
  for (std::size_t i = 0; i < samples.size();) {
    const std::size_t take = std::min(perScan - scan_.size(), samples.size() - i);
    scan_.insert(scan_.end(), samples.begin() + i, samples.begin() + i + take);
    i += take;
    if (scan_.size() == perScan) {
      EmitScan();
      scan_.clear();
    }
  }
  WriteRows();
}

// The values of the scan in scan_: volts (or counts, the mean of each
// channel's conversions) and the DIO-stream board's digital value.
void SampleSink::ScanValues(Values values, std::vector<double> &out) const {
  const uint32_t conversions = layout_.conversionsPerChannel;
  out.clear();
  if (layout_.dioStream) {
    for (std::size_t c = 0; c < 2; ++c)
      out.push_back(values == Values::Volts ? CountsToVolts(scan_[c], 1, layout_.ranges[c])
                                            : double(scan_[c]));
    out.push_back(double(uint32_t(scan_[2]) << 16 | scan_[3]));
  } else {
    for (std::size_t c = 0; c < layout_.channels.size(); ++c) {
      double sum = 0;
      for (uint32_t k = 0; k < conversions; ++k) sum += scan_[c * conversions + k];
      out.push_back(values == Values::Volts ? CountsToVolts(sum, conversions, layout_.ranges[c])
                                            : sum / conversions);
    }
  }
}

// One whole scan in scan_: its values, its row of the file, its points of
// the plot.
void SampleSink::EmitScan() {
  ScanValues(values_, volts_);
  if (keepForPlot_)
    for (std::size_t c = 0; c < plot_.size(); ++c) plot_[c].envelope.Add(volts_[c]);
  if (store_ && !WriteFailed()) {
    // A store keeps the volts, and the counts beside them when asked.
    if (values_ == Values::Counts) ScanValues(Values::Volts, storeVolts_);
    store_->Add(values_ == Values::Counts ? storeVolts_ : volts_, scan_);
  } else if (out_) {
    const bool volts = values_ == Values::Volts;
    if (format_ == OutputFormat::Csv) {
      text_ += std::to_string(scans_);
      if (secondsPerScan_) AppendFormatted(text_, ",%.12g", double(scans_) * *secondsPerScan_);
      if (volts) {
        for (std::size_t c = 0; c < layout_.channels.size(); ++c)
          AppendFormatted(text_, ",%.6f", volts_[c]);
        if (layout_.dioStream) text_ += "," + std::to_string(uint32_t(volts_.back()));
      } else {
        for (uint16_t sample : scan_) text_ += "," + std::to_string(sample);
      }
      text_ += '\n';
    } else if (volts) {
      for (double value : volts_) AppendLittleEndian(text_, std::bit_cast<uint64_t>(value), 8);
    } else {
      for (uint16_t sample : scan_) AppendLittleEndian(text_, sample, 2);
    }
    rowEnds_.push_back(text_.size());
  }
  ++scans_;
}

void SampleSink::Finish() {
  if (store_) {
    if (!store_->Close() && writeError_ == 0) writeError_ = store_->Error();
    return;
  }
  // A header that never made it whole left the file empty: it stays so.
  if (!out_ || format_ != OutputFormat::Npy || fileBytes_ == 0) return;
  // The header is rewritten for the rows the file holds, also after a
  // failed write: a file cut short still loads.
  const std::string header = NpyHeader(rowsWritten_, uint32_t(Columns().size()), Dtype());
  const int fd = fileno(out_);
  errno = 0;
  const bool written =
      fd >= 0 ? ::pwrite(fd, header.data(), header.size(), 0) == ssize_t(header.size())
              : std::fseek(out_, 0, SEEK_SET) == 0 &&
                    std::fwrite(header.data(), 1, header.size(), out_) == header.size() &&
                    std::fflush(out_) == 0 && std::fseek(out_, 0, SEEK_END) == 0;
  if (!written && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
}

bool SampleSink::WriteHead(const std::string &head) {
  if (!out_ || WriteFailed()) return false;
  const std::size_t written = WriteAll(out_, head.data(), head.size());
  if (written == head.size()) {
    fileBytes_ += written;
    return true;
  }
  writeError_ = errno != 0 ? errno : EIO;
  if (written != 0 && fileno(out_) >= 0) (void)::ftruncate(fileno(out_), off_t(fileBytes_));
  return false;
}

void SampleSink::WriteRows() {
  if (store_) {
    if (begun_ && !WriteFailed() && !store_->Commit()) writeError_ = store_->Error();
    return;
  }
  if (text_.empty()) return;
  if (out_ && !WriteFailed()) {
    const std::size_t written = WriteAll(out_, text_.data(), text_.size());
    if (written == text_.size()) {
      fileBytes_ += written;
      rowsWritten_ += rowEnds_.size();
    } else {
      StopWriting(errno != 0 ? errno : EIO, written);
    }
  }
  text_.clear();
  rowEnds_.clear();
}

void SampleSink::StopWriting(int error, std::size_t written) {
  writeError_ = error;
  // The rows that reached the file whole; a part row is cut off (a pipe or
  // terminal cannot be cut: what it got stays).
  const auto whole = std::upper_bound(rowEnds_.begin(), rowEnds_.end(), written);
  const std::size_t rows = std::size_t(whole - rowEnds_.begin());
  const std::size_t keep = rows == 0 ? 0 : rowEnds_[rows - 1];
  rowsWritten_ += rows;
  fileBytes_ += keep;
  if (keep != written && fileno(out_) >= 0) (void)::ftruncate(fileno(out_), off_t(fileBytes_));
}

void SampleSink::CheckPattern(uint16_t sample) {
  // A gap in the running count is the number of samples that went missing.
  if (expected_ && sample != *expected_) lost_ += uint16_t(sample - *expected_);
  expected_ = uint16_t(sample + 1);
}

}  // namespace mirbax::tool
