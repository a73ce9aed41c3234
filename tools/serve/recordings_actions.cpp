// The recordings in the data folder: listed with their size and what their
// description tells, downloaded as they are, removed, and reviewed a window
// at a time (recording_reader.h).
#include <limits>

#include "api_actions.h"
#include "cli.h"
#include "recording_reader.h"

namespace mirbax::tool::serve {

namespace {

// The most values one window of scans holds (16 MiB of f64).
constexpr uint64_t kMostWindowValues = 1u << 21;
// The number of envelope columns when the query names none; it must stay within 1 to kMostColumns.
constexpr uint32_t kDefaultColumns = 1000;

// OpenForReading gives both the reason and the HTTP status to answer with. The response carries
// the open descriptor, wrapped in OpenFile, rather than the file's bytes.
HttpResponse Download(ServerContext &context, const std::string &file) {
  std::string error;
  int status = 0;
  const int descriptor = context.data->OpenForReading(file, error, status);
  if (descriptor < 0) return ErrorResponse(status, error);
  HttpResponse response;
  response.contentType = "application/octet-stream";
  response.file = std::make_shared<OpenFile>(descriptor);
  response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + file + "\"");
  return response;
}

HttpResponse Delete(ServerContext &context, const std::string &file) {
  // A recording that an acquisition is still writing is refused with 409 rather than removed.
  if (context.acquisitions.RecordingInto(file))
    return ErrorResponse(409, "'" + file + "' is being recorded: stop the recording first");
  std::string error;
  int status = 0;
  if (!context.data->RemoveRecording(file, error, status)) return ErrorResponse(status, error);
  return JsonResponse({{"file", file}, {"removed", true}});
}

// The query's number `name` within [low, high], `fallback` when absent.
std::optional<uint64_t> QueryNumber(const std::string &query, const char *name, uint64_t fallback,
                                    uint64_t low, uint64_t high, std::string &error) {
  // An absent or empty value returns fallback unchecked, so fallback may lie outside [low, high].
  const std::string text = QueryValue(query, name);
  if (text.empty()) return fallback;
  const auto value = ParseNumber(text, low, high);
  // On a bad value, error is set and the empty optional is returned; callers answer it with 400.
  if (!value)
    error = std::string(name) + ": want a whole number from " + std::to_string(low) + " to " +
            std::to_string(high);
  return value;
}

HttpResponse Binary(std::string bytes) {
  HttpResponse response;
  response.contentType = "application/octet-stream";
  response.body = std::move(bytes);
  return response;
}

// info: what the recording is; envelope: min/max columns of scans [first,
// first + count) (all of it by default); scans: that window's volts.
HttpResponse Review(ServerContext &context, const std::string &file, const std::string &view,
                    const std::string &query) {
  std::string error;
  int status = 0;
  // HDF5 has an h5 file this server writes open for writing.
  if (RecordingFormat(file, error) == OutputFormat::H5 && context.acquisitions.RecordingInto(file))
    return ErrorResponse(409,
                         "'" + file + "' is being recorded: review it once the recording stops");
  auto recording = OpenForReview(*context.data, file, error, status);
  if (!recording) return ErrorResponse(status, error);
  // info needs no query; every other view reads the window from it.
  if (view == "info") return JsonResponse(recording->Facts(file));
  const uint64_t scans = recording->source->Scans();
  const uint32_t values = recording->source->Values();
  const auto first = QueryNumber(query, "first", 0, 0, std::numeric_limits<uint64_t>::max(), error);
  if (!first) return ErrorResponse(400, error);
  const bool envelope = view == "envelope";
  // Only the envelope view has a default window, so scans must name count. The message gives the
  // largest count for this recording: with 4 values per scan, 2097152 / 4 = 524288 scans.
  if (!envelope && QueryValue(query, "count").empty())
    return ErrorResponse(400, "count: the scans of the window, 1 to " +
                                  std::to_string(kMostWindowValues / values));
  // The cap keeps one scans window at most kMostWindowValues doubles; an envelope has no cap,
  // since it reduces to columns.
  const uint64_t most =
      envelope ? std::numeric_limits<uint64_t>::max() : kMostWindowValues / values;
  // An envelope's default count is the rest of the recording from first. When first lies past the
  // end, the default is 0, and the range check below answers 416.
  const auto count = QueryNumber(query, "count", envelope && *first <= scans ? scans - *first : 0,
                                 envelope ? 0 : 1, most, error);
  if (!count) return ErrorResponse(400, error);
  // first is checked first, so scans - first cannot wrap. For example, with 100 scans, first 90
  // and count 20, the check 20 > 10 gives 416.
  if (*first > scans || *count > scans - *first)
    return ErrorResponse(416, "'" + file + "' holds " + std::to_string(scans) + " scans: scans " +
                                  std::to_string(*first) + " to " + std::to_string(*first + *count) +
                                  " (first + count) are beyond it");
  if (envelope) {
    const auto columns = QueryNumber(query, "columns", kDefaultColumns, 1, kMostColumns, error);
    if (!columns) return ErrorResponse(400, error);
    // columns is at most kMostColumns, so the narrowing cast keeps its value.
    const auto made = ReviewEnvelope(*recording, *first, *count, uint32_t(*columns), error);
    if (!made) return ErrorResponse(422, "'" + file + "' cannot be read: " + error);
    // Zero dropped frames: a review is one reply, not a stream.
    return Binary(EncodeEnvelope(*made, 0));
  }
  Block block;
  block.firstScan = *first;
  block.channels = values;
  // A scan rate of zero or less is sent as 1, so a client dividing by it gets finite times.
  block.scanRate = recording->scanRate > 0 ? recording->scanRate : 1;
  if (!recording->source->Read(*first, *count, block.volts, error))
    return ErrorResponse(422, "'" + file + "' cannot be read: " + error);
  return Binary(EncodeBlock(block, 0));
}

}  // namespace

HttpResponse RecordingsRoute(ServerContext &context, const ApiRoute &route,
                             const std::string &query,
                             const std::string &method) {
  // With no file named, the listing is returned, given a predicate that tells which files are
  // being recorded into.
  if (route.file.empty()) {
    if (method != "GET") return ErrorResponse(405, "method not allowed here; allowed: GET");
    return JsonResponse(context.data->List(
        [&context](const std::string &file) { return context.acquisitions.RecordingInto(file); }));
  }
  // A file with an action is a review. Any action other than info or envelope takes the scans path
  // inside Review.
  if (!route.action.empty()) {
    if (method != "GET") return ErrorResponse(405, "method not allowed here; allowed: GET");
    return Review(context, route.file, route.action, query);
  }
  // A bare file is downloaded on GET and removed on DELETE.
  if (method == "GET") return Download(context, route.file);
  if (method == "DELETE") return Delete(context, route.file);
  return ErrorResponse(405, "method not allowed here; allowed: GET, DELETE");
}

}  // namespace mirbax::tool::serve
