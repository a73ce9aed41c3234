// The HDF5 recording (h5_recording.h), built into libmirbax-h5.so.
#include "h5_recording.h"
#include "h5_handle.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirbax::tool {

namespace {

Handle Space(std::initializer_list<hsize_t> dims, std::initializer_list<hsize_t> maxDims) {
  return {H5Screate_simple(int(dims.size()), std::data(dims), std::data(maxDims)), H5Sclose};
}

Handle StringType() {
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  if (type) {
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
  }
  return type;
}

bool WriteStrings(hid_t object, const char *name, const std::vector<std::string> &texts,
                  bool scalar) {
  const Handle type = StringType();
  const Handle space = scalar ? Handle(H5Screate(H5S_SCALAR), H5Sclose)
                              : Space({hsize_t(texts.size())}, {hsize_t(texts.size())});
  if (!type || !space) return false;
  const Handle attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                         H5Aclose);
  std::vector<const char *> pointers;
  for (const std::string &text : texts) pointers.push_back(text.c_str());
  return attribute && H5Awrite(attribute.get(), type.get(), pointers.data()) >= 0;
}

bool WriteString(hid_t object, const char *name, const std::string &text) {
  return WriteStrings(object, name, {text}, true);
}

template <typename T>
bool WriteNumbers(hid_t object, const char *name, hid_t fileType, hid_t memoryType,
                  const std::vector<T> &numbers, bool scalar) {
  const Handle space = scalar ? Handle(H5Screate(H5S_SCALAR), H5Sclose)
                              : Space({hsize_t(numbers.size())}, {hsize_t(numbers.size())});
  if (!space) return false;
  const Handle attribute(H5Acreate2(object, name, fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                         H5Aclose);
  return attribute && H5Awrite(attribute.get(), memoryType, numbers.data()) >= 0;
}

bool WriteIntegers(hid_t object, const char *name, const std::vector<int64_t> &numbers,
                   bool scalar = false) {
  return WriteNumbers(object, name, H5T_STD_I64LE, H5T_NATIVE_INT64, numbers, scalar);
}

bool WriteReals(hid_t object, const char *name, const std::vector<double> &numbers,
                bool scalar = false) {
  return WriteNumbers(object, name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, numbers, scalar);
}

// One member of the description as an attribute: a number, a string, a
// truth value (0 or 1), or an array of numbers or of strings as such;
// anything else (an object, a mixed array) as its JSON text.  A null is
// left out: HDF5 has no empty value, and "description" holds it.
bool WriteMember(hid_t object, const std::string &name, const nlohmann::json &value) {
  const char *key = name.c_str();
  if (value.is_null()) return true;
  if (value.is_string()) return WriteString(object, key, value.get<std::string>());
  if (value.is_boolean()) return WriteIntegers(object, key, {value.get<bool>() ? 1 : 0}, true);
  if (value.is_number_integer() || value.is_number_unsigned())
    return WriteIntegers(object, key, {value.get<int64_t>()}, true);
  if (value.is_number_float()) return WriteReals(object, key, {value.get<double>()}, true);
  if (value.is_array() && !value.empty()) {
    const auto all = [&](auto test) { return std::all_of(value.begin(), value.end(), test); };
    if (all([](const nlohmann::json &v) { return v.is_number_integer() || v.is_number_unsigned(); }))
      return WriteIntegers(object, key, value.get<std::vector<int64_t>>());
    if (all([](const nlohmann::json &v) { return v.is_number(); }))
      return WriteReals(object, key, value.get<std::vector<double>>());
    if (all([](const nlohmann::json &v) { return v.is_string(); }))
      return WriteStrings(object, key, value.get<std::vector<std::string>>(), false);
  }
  return WriteString(object, key, value.dump());
}

// One extensible dataset of `columns` columns and the rows added to it
// since the last commit.
template <typename T>
struct Series {
  Handle dataset;
  hsize_t columns = 0;
  std::vector<T> pending;
};

// HDF5 keeps an error stack per thread and prints it on standard error
// unless told not to, in each thread that calls it; failures are reported
// through the return values here.
void QuietErrors() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

// Room for the metadata a commit or a flush may add (the chunk index, the
// object headers, the superblock).
constexpr uint64_t kMetadataRoom = 256 * 1024;

class H5Recording final : public ScanStore {
 public:
  H5Recording(Handle file, int descriptor, const H5Settings &settings)
      : file_(std::move(file)), descriptor_(descriptor), settings_(settings) {}

  ~H5Recording() override { Close(); }

  bool Start(const std::string &description, const StoreColumns &columns) override {
    const nlohmann::json facts = nlohmann::json::parse(description, nullptr, false);
    if (facts.is_object() && facts.contains("scan_rate_hz") && facts["scan_rate_hz"].is_number())
      scansPerSecond_ = facts["scan_rate_hz"].get<double>();
    bool made = !facts.is_discarded() && WriteString(file_.get(), "description", description);
    if (made && facts.is_object())
      for (const auto &[name, value] : facts.items()) made = made && WriteMember(file_.get(), name, value);
    std::vector<int64_t> valueChannels(columns.valueChannels.begin(), columns.valueChannels.end());
    made = made && MakeSeries(volts_, "volts", H5T_IEEE_F64LE, columns.valueNames.size()) &&
           WriteStrings(volts_.dataset.get(), "columns", columns.valueNames, false) &&
           WriteIntegers(volts_.dataset.get(), "channels", valueChannels) &&
           WriteStrings(volts_.dataset.get(), "units", columns.valueUnits, false);
    if (made && columns.keepSamples) {
      std::vector<int64_t> sampleChannels(columns.sampleChannels.begin(),
                                          columns.sampleChannels.end());
      made = MakeSeries(counts_, "counts", H5T_STD_U16LE, columns.sampleNames.size()) &&
             WriteStrings(counts_.dataset.get(), "columns", columns.sampleNames, false) &&
             WriteIntegers(counts_.dataset.get(), "channels", sampleChannels) &&
             WriteString(counts_.dataset.get(), "units", "counts");
    }
    // Readers may attach from here on; nothing but the datasets' rows
    // changes after this.
    made = made && H5Fstart_swmr_write(file_.get()) >= 0;
    if (!made) Break();
    return made;
  }

  void Add(std::span<const double> values, std::span<const uint16_t> samples) override {
    volts_.pending.insert(volts_.pending.end(), values.begin(), values.end());
    if (counts_.dataset) counts_.pending.insert(counts_.pending.end(), samples.begin(), samples.end());
  }

  bool Commit() override {
    QuietErrors();
    const hsize_t rows = volts_.columns ? volts_.pending.size() / volts_.columns : 0;
    if (error_ != 0 || !Reserve(rows)) {
      volts_.pending.clear();
      counts_.pending.clear();
      return false;
    }
    if (rows == 0) return FlushIfDue();
    if (!Append(volts_, H5T_NATIVE_DOUBLE, rows) ||
        (counts_.dataset && !Append(counts_, H5T_NATIVE_UINT16, rows))) {
      Break();
      return false;
    }
    if (committed_ == flushed_) oldestUnflushed_ = Clock::now();
    committed_ += rows;
    return FlushIfDue();
  }

  bool FlushIfDue() override {
    QuietErrors();
    if (error_ != 0) return false;
    if (committed_ == flushed_ || Clock::now() - oldestUnflushed_ < settings_.flushPeriod)
      return true;
    return Flush();
  }

  // What was committed is flushed and kept also when writing stopped for
  // want of room: its room was reserved.  After a failed HDF5 call the
  // file is left as its last flush made it.
  bool Close() override {
    QuietErrors();
    if (!file_) return error_ == 0;
    if (!broken_) Flush();
    const bool closed = volts_.dataset.Reset() & counts_.dataset.Reset() & file_.Reset();
    if (!closed) Break();
    return error_ == 0;
  }

  uint64_t ScansKept() const override { return broken_ ? flushed_ : committed_; }
  int Error() const override { return error_; }

 private:
  using Clock = std::chrono::steady_clock;

  template <typename T>
  bool MakeSeries(Series<T> &series, const char *name, hid_t type, std::size_t columns) {
    series.columns = hsize_t(std::max<std::size_t>(columns, 1));
    const hsize_t rowBytes = series.columns * sizeof(T);
    const hsize_t chunkRows = ChunkRows(rowBytes);
    const Handle space = Space({0, series.columns}, {H5S_UNLIMITED, series.columns});
    const Handle create(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    if (!space || !create) return false;
    const hsize_t chunk[2] = {chunkRows, series.columns};
    bool set = H5Pset_chunk(create.get(), 2, chunk) >= 0;
    if (settings_.gzipLevel > 0)
      set = set && H5Pset_shuffle(create.get()) >= 0 &&
            H5Pset_deflate(create.get(), settings_.gzipLevel) >= 0;
    // The chunk being filled stays in the cache between commits.
    const Handle access(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
    set = set && access &&
          H5Pset_chunk_cache(access.get(), 521, std::max<size_t>(4 * chunkRows * rowBytes, 1 << 20),
                             1.0) >= 0;
    if (!set) return false;
    series.dataset = Handle(H5Dcreate2(file_.get(), name, type, space.get(), H5P_DEFAULT,
                                       create.get(), access.get()),
                            H5Dclose);
    return bool(series.dataset);
  }

  // Grows the dataset by `rows` and writes them there.
  template <typename T>
  bool Append(Series<T> &series, hid_t memoryType, hsize_t rows) {
    const hsize_t size[2] = {committed_ + rows, series.columns};
    if (H5Dset_extent(series.dataset.get(), size) < 0) return false;
    const Handle fileSpace(H5Dget_space(series.dataset.get()), H5Sclose);
    const hsize_t start[2] = {committed_, 0}, count[2] = {rows, series.columns};
    const Handle memorySpace = Space({rows, series.columns}, {rows, series.columns});
    const bool written =
        fileSpace && memorySpace &&
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0 &&
        H5Dwrite(series.dataset.get(), memoryType, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                 series.pending.data()) >= 0;
    series.pending.clear();
    return written;
  }

  bool Flush() {
    if (H5Fflush(file_.get(), H5F_SCOPE_LOCAL) < 0) {
      Break();
      return false;
    }
    flushed_ = committed_;
    return true;
  }

  // Makes sure the file has room beyond what HDF5 has allocated for `rows`
  // more rows, a new chunk of each dataset and their metadata, before HDF5
  // is given them: on a full disk (or at a size limit) HDF5 would write
  // the file's new end into its superblock and then fail to write the data
  // there, leaving a file no reader opens.  Refused, nothing is handed to
  // HDF5 and the scans committed before stay whole.
  bool Reserve(hsize_t rows) {
    haddr_t allocated = 0;
    struct stat status {};
    if (H5Fget_eoa(file_.get(), &allocated) < 0 || fstat(descriptor_, &status) != 0) {
      Break();
      return false;
    }
    uint64_t room = kMetadataRoom;
    for (const hsize_t columns : {volts_.columns * sizeof(double), counts_.columns * sizeof(uint16_t)})
      room += (rows + 2 * ChunkRows(columns)) * columns;
    const uint64_t wanted = allocated + room;
    if (uint64_t(status.st_size) >= wanted) return true;
    const int refused = posix_fallocate(descriptor_, status.st_size, off_t(wanted - status.st_size));
    // A file system that cannot reserve (EOPNOTSUPP, EINVAL) is written
    // without: a full disk there fails HDF5's own write.
    if (refused == 0 || refused == EOPNOTSUPP || refused == EINVAL) return true;
    if (error_ == 0) error_ = refused;
    return false;
  }

  hsize_t ChunkRows(hsize_t rowBytes) const {
    if (rowBytes == 0) return 0;
    double bytes = double(settings_.chunkBytes);
    if (scansPerSecond_ > 0)
      bytes = std::clamp(scansPerSecond_ * double(rowBytes), double(kSmallestChunkBytes), bytes);
    return std::max<hsize_t>(1, hsize_t(bytes) / rowBytes);
  }

  // An HDF5 call failed: the errno that says why (HDF5 keeps the
  // system's), and nothing more is written.
  void Break() {
    broken_ = true;
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  }

  Handle file_;
  int descriptor_;  // HDF5's descriptor of the file
  H5Settings settings_;
  Series<double> volts_;
  Series<uint16_t> counts_;
  uint64_t committed_ = 0;
  uint64_t flushed_ = 0;
  double scansPerSecond_ = 0;  // 0: not known
  Clock::time_point oldestUnflushed_;
  int error_ = 0;
  bool broken_ = false;
};

std::unique_ptr<ScanStore> CreateH5RecordingHere(const std::string &path,
                                                 const H5Settings &settings, std::string &error) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    error = "an h5 recording needs a regular file: '" + path +
            "' is not one (HDF5 rewrites the file in place as it grows)";
    return nullptr;
  }
  // The file is closed here, also when that fails: HDF5's own clean-up at
  // exit would try again on a file it could not close, and crash.
  H5dont_atexit();
  QuietErrors();
  const Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  // SWMR needs the newest file format.
  if (!access || H5Pset_libver_bounds(access.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST) < 0) {
    error = "cannot set up HDF5's file access";
    return nullptr;
  }
  errno = 0;
  Handle file(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), H5Fclose);
  if (!file) {
    error = "cannot write '" + path + "': " + (errno != 0 ? std::strerror(errno) : "HDF5 cannot create it");
    return nullptr;
  }
  void *handle = nullptr;
  if (H5Fget_vfd_handle(file.get(), H5P_DEFAULT, &handle) < 0 || handle == nullptr) {
    error = "cannot write '" + path + "': HDF5 does not give its file descriptor";
    return nullptr;
  }
  const int descriptor = *static_cast<int *>(handle);
  return std::make_unique<H5Recording>(std::move(file), descriptor, settings);
}

}  // namespace
}  // namespace mirbax::tool

// The module's entry (h5_loader.cpp).
extern "C" __attribute__((visibility("default"))) bool mirbax_tool_create_h5(const std::string &path, const mirbax::tool::H5Settings &settings,
                                      std::unique_ptr<mirbax::tool::ScanStore> &store,
                                      std::string &error) {
  store = mirbax::tool::CreateH5RecordingHere(path, settings, error);
  return store != nullptr;
}
