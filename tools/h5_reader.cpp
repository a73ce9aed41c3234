// An h5 recording read back (h5_recording.h), built into libmirbax-h5.so:
// its /volts a window of rows at a time, and its "description".
#include <hdf5.h>

#include <memory>
#include <string>
#include <vector>

#include "h5_handle.h"
#include "h5_recording.h"

namespace mirbax::tool {

namespace {

// Failures are told through the return values, not printed by HDF5.
void QuietErrors() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

class H5Source final : public ScanSource {
 public:
  H5Source(Handle file, Handle volts, uint64_t rows, uint32_t columns)
      : file_(std::move(file)), volts_(std::move(volts)), rows_(rows), columns_(columns) {}

  uint64_t Scans() const override { return rows_; }
  uint32_t Values() const override { return columns_; }

  bool Read(uint64_t first, uint64_t count, std::vector<double> &out, std::string &error) override {
    QuietErrors();
    out.resize(count * columns_);
    if (count == 0) return true;
    const Handle fileSpace(H5Dget_space(volts_.get()), H5Sclose);
    const hsize_t start[2] = {first, 0}, size[2] = {count, columns_};
    const Handle memorySpace(H5Screate_simple(2, size, size), H5Sclose);
    const bool read =
        fileSpace && memorySpace &&
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start, nullptr, size, nullptr) >= 0 &&
        H5Dread(volts_.get(), H5T_NATIVE_DOUBLE, memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                out.data()) >= 0;
    if (!read) error = "HDF5 cannot read rows " + std::to_string(first) + " to " +
                       std::to_string(first + count - 1) + " of /volts: the file is damaged";
    return read;
  }

 private:
  Handle file_;
  Handle volts_;
  uint64_t rows_;
  uint32_t columns_;
};

// The text of the root's "description" attribute (a string, variable or
// fixed length); empty when there is none or it is no string.
std::string DescriptionOf(hid_t file) {
  if (H5Aexists(file, "description") <= 0) return {};
  const Handle attribute(H5Aopen(file, "description", H5P_DEFAULT), H5Aclose);
  const Handle type(attribute ? H5Aget_type(attribute.get()) : -1, H5Tclose);
  const Handle space(attribute ? H5Aget_space(attribute.get()) : -1, H5Sclose);
  if (!type || !space || H5Tget_class(type.get()) != H5T_STRING ||
      H5Sget_simple_extent_npoints(space.get()) != 1)
    return {};
  // Read as the file's own string type: HDF5 converts no UTF-8 to ASCII.
  const Handle memory(H5Tcopy(type.get()), H5Tclose);
  if (!memory) return {};
  if (H5Tis_variable_str(type.get()) > 0) {
    char *text = nullptr;
    if (H5Aread(attribute.get(), memory.get(), &text) < 0 || text == nullptr) return {};
    std::string copy(text);
    H5free_memory(text);
    return copy;
  }
  const std::size_t size = H5Tget_size(type.get());
  if (size == 0 || size > (1u << 24)) return {};
  std::string text(size, '\0');
  if (H5Aread(attribute.get(), memory.get(), text.data()) < 0) return {};
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
  return text;
}

std::unique_ptr<ScanSource> OpenH5RecordingHere(const std::string &path, std::string &description,
                                                std::string &error) {
  H5dont_atexit();
  QuietErrors();
  // SWMR reading follows a file another process still writes; a file of
  // the older format opens without it.
  Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, H5P_DEFAULT), H5Fclose);
  if (!file) file = Handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (!file) {
    error = "not an HDF5 file HDF5 can open (damaged, cut short, or another format)";
    return nullptr;
  }
  if (H5Lexists(file.get(), "volts", H5P_DEFAULT) <= 0) {
    error = "an HDF5 file without the dataset /volts: not a recording of mirbax";
    return nullptr;
  }
  Handle volts(H5Dopen2(file.get(), "volts", H5P_DEFAULT), H5Dclose);
  const Handle space(volts ? H5Dget_space(volts.get()) : -1, H5Sclose);
  const Handle type(volts ? H5Dget_type(volts.get()) : -1, H5Tclose);
  hsize_t dims[2] = {0, 0};
  if (!space || !type || H5Sget_simple_extent_ndims(space.get()) != 2 ||
      H5Sget_simple_extent_dims(space.get(), dims, nullptr) != 2 ||
      (H5Tget_class(type.get()) != H5T_FLOAT && H5Tget_class(type.get()) != H5T_INTEGER) ||
      dims[1] == 0 || dims[1] > 4096) {
    error = "/volts is not a table of numbers (scans x values)";
    return nullptr;
  }
  description = DescriptionOf(file.get());
  return std::make_unique<H5Source>(std::move(file), std::move(volts), uint64_t(dims[0]),
                                    uint32_t(dims[1]));
}

}  // namespace
}  // namespace mirbax::tool

// The module's entry for reading (h5_loader.cpp).
extern "C" __attribute__((visibility("default"))) bool mirbax_tool_open_h5(
    const std::string &path, std::unique_ptr<mirbax::tool::ScanSource> &source,
    std::string &description, std::string &error) {
  source = mirbax::tool::OpenH5RecordingHere(path, description, error);
  return source != nullptr;
}
