// The recordings in the data folder: listed with their size and what their
// description tells, downloaded as they are, removed.
#include "api_actions.h"

namespace mirbax::tool::serve {

namespace {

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
  if (context.acquisitions.RecordingInto(file))
    return ErrorResponse(409, "'" + file + "' is being recorded: stop the recording first");
  std::string error;
  int status = 0;
  if (!context.data->RemoveRecording(file, error, status)) return ErrorResponse(status, error);
  return JsonResponse({{"file", file}, {"removed", true}});
}

}  // namespace

HttpResponse RecordingsRoute(ServerContext &context, const std::string &file,
                             const std::string &method) {
  if (file.empty()) {
    if (method != "GET") return ErrorResponse(405, "method not allowed here; allowed: GET");
    return JsonResponse(context.data->List());
  }
  if (method == "GET") return Download(context, file);
  if (method == "DELETE") return Delete(context, file);
  return ErrorResponse(405, "method not allowed here; allowed: GET, DELETE");
}

}  // namespace mirbax::tool::serve
