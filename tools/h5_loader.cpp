// HDF5 recordings through libmirbax-h5.so, loaded on first use: the tool
// itself links no libhdf5, so the commands that write no h5 file load none
// of it.
#include "h5_recording.h"
#include "library_api.h"
#include "tool_module.h"

namespace mirbax::tool {

namespace {

using CreateEntry = bool (*)(const std::string &, const H5Settings &, std::unique_ptr<ScanStore> &,
                             std::string &);
using OpenEntry = bool (*)(const std::string &, std::unique_ptr<ScanSource> &, std::string &,
                           std::string &);

// The module beside an installed tool ($prefix/bin -> $prefix/lib/mirbax),
// then the build tree's.
ToolModule H5Module(const char *entry = "mirbax_tool_create_h5") {
  return {"the HDF5 module", MIRBAX_H5_MODULE_FILE, entry,
          {ExecutableDirectory() + "/" MIRBAX_INSTALLED_H5_DIR "/" MIRBAX_H5_MODULE_FILE,
           MIRBAX_BUILD_H5_DIR "/" MIRBAX_H5_MODULE_FILE},
          "h5 recordings are not available"};
}

}  // namespace

bool H5Available() { return ToolModuleFound(H5Module()); }

std::unique_ptr<ScanStore> CreateH5Recording(const std::string &path, const H5Settings &settings,
                                             std::string &error) {
  const auto entry = reinterpret_cast<CreateEntry>(LoadToolModuleEntry(H5Module(), error));
  std::unique_ptr<ScanStore> store;
  if (entry != nullptr && !entry(path, settings, store, error)) store.reset();
  return store;
}

std::unique_ptr<ScanSource> OpenH5Recording(const std::string &path, std::string &description,
                                            std::string &error) {
  const auto entry =
      reinterpret_cast<OpenEntry>(LoadToolModuleEntry(H5Module("mirbax_tool_open_h5"), error));
  std::unique_ptr<ScanSource> source;
  if (entry != nullptr && !entry(path, source, description, error)) source.reset();
  return source;
}

}  // namespace mirbax::tool
