// A tool built without HDF5 (libhdf5-dev missing): h5 recordings are refused.
#include "h5_recording.h"

namespace mirbax::tool {

bool H5Available() { return false; }

std::unique_ptr<ScanStore> CreateH5Recording(const std::string &, const H5Settings &,
                                             std::string &error) {
  error = "h5 recordings are not available: this mirbax was built without HDF5 (libhdf5-dev)";
  return nullptr;
}

std::unique_ptr<ScanSource> OpenH5Recording(const std::string &, std::string &,
                                            std::string &error) {
  error = "h5 recordings cannot be read: this mirbax was built without HDF5 (libhdf5-dev)";
  return nullptr;
}

}  // namespace mirbax::tool
