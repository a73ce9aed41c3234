// The file formats acquire writes, told from --format or the output file's
// extension, and the header of a .npy file (numpy's format 1.0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirbax::tool {

// Csv: text, one line per scan.  Binary: the raw little-endian 16-bit
// samples.  Npy: the same samples behind a numpy header, one row per scan.
// H5: an HDF5 file of datasets and their description (h5_recording.h).
enum class OutputFormat { Csv, Binary, Npy, H5 };

// "csv", "npy", "raw" (or "binary"), "h5" (or "hdf5"); nullopt for any
// other name.
std::optional<OutputFormat> FormatNamed(const std::string &name);

// The format an output path asks for: "-" and a name without extension are
// CSV, .csv/.txt CSV, .npy numpy, .raw/.bin/.dat raw, .h5/.hdf5 HDF5; nullopt for any other
// extension, which the command refuses rather than write text under it.
std::optional<OutputFormat> FormatOfPath(const std::string &path);

// The header of a .npy file holding a C-ordered array of `rows` rows of
// `columns` values of type `descr`: "<u2" (little-endian uint16) or "<f8"
// (little-endian float64).  Its length (a multiple of 64) does
// not depend on `rows`, so it can be written first and rewritten at the end.
std::string NpyHeader(uint64_t rows, uint32_t columns, const std::string &descr = "<u2");

}  // namespace mirbax::tool
