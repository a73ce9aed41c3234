// Start, stop and status of a board's acquisition and of its recording.
#include "api_actions.h"

namespace mirbax::tool::serve {

// A board with no slot in the table gets 200 with running false, not 404.
HttpResponse AcquisitionStatus(ServerContext &context, const BoardRecord &board) {
  const nlohmann::json status = context.acquisitions.Status(board.serial);
  if (status.is_null()) return JsonResponse({{"running", false}});
  return JsonResponse(status);
}

// {"channels": [A, B], "range": CODE, "scan_rate": HZ, "window_s": S,
//  "seconds": S or "scans": N}
HttpResponse AcquisitionStart(ServerContext &context, const BoardRecord &board,
                              const nlohmann::json &body) {
  if (board.analogInputs == 0) return ErrorResponse(404, "this board has no streamed analog inputs");
  std::string error;
  const auto settings = ParseAcquisitionSettings(body, error);
  if (!settings) return ErrorResponse(400, error);
  // The parser bounds channels only to 0-255; here they must fit the board: with 16 inputs, [0,
  // 16] is refused with "inputs 0-15".
  if (settings->lastChannel >= board.analogInputs || settings->firstChannel > settings->lastChannel)
    return ErrorResponse(400, "channels: this board has inputs 0-" +
                                  std::to_string(board.analogInputs - 1) + ", first <= last");
  std::string function;
  uint32_t code = 0;
  // Start reports how it failed through `function` and `code`: "start" marks a run already going
  // (409); code 0 means `function` carries the plan's refusal text (400); anything else is a
  // failed library call.
  if (!context.acquisitions.Start(board, *settings, function, code)) {
    if (function == "start")
      return ErrorResponse(409, "an acquisition runs on this board already: stop it first");
    if (code == 0) return ErrorResponse(400, function);  // the plan's refusal
    return LibraryErrorResponse(function, code);
  }
  // Answers 201 with the status as the table now holds it.
  return JsonResponse(context.acquisitions.Status(board.serial), 201);
}

HttpResponse AcquisitionStop(ServerContext &context, const BoardRecord &board) {
  const nlohmann::json status = context.acquisitions.Stop(board.serial);
  // A null status means there is no slot for this serial; a slot waiting for its board still
  // answers with running false.
  if (status.is_null()) return ErrorResponse(404, "no acquisition runs on this board");
  return JsonResponse(status);
}

HttpResponse RecordingStatus(ServerContext &context, const BoardRecord &board) {
  const nlohmann::json status = context.acquisitions.Status(board.serial);
  // No slot, and a run without a recording, both answer not running.
  if (status.is_null() || status["recording"].is_null()) return JsonResponse({{"running", false}});
  return JsonResponse(status["recording"]);
}

// {"file": "NAME.csv", "overwrite": false}
HttpResponse RecordingStart(ServerContext &context, const BoardRecord &board,
                            const nlohmann::json &body) {
  // The body is checked before the run is looked up, so a malformed body gets 400 even when
  // nothing runs.
  if (!body.is_object() || !body.contains("file") || !body["file"].is_string())
    return ErrorResponse(400, "want {\"file\": \"NAME.csv\"} (.csv, .npy or .raw)");
  if (body.contains("overwrite") && !body["overwrite"].is_boolean())
    return ErrorResponse(400, "overwrite: want true or false");
  const auto live = context.acquisitions.Find(board.serial);
  if (!live) return ErrorResponse(409, "start an acquisition first: a recording writes its scans");
  bool exists = false;
  if (const auto error = live->StartRecording(*context.data, body["file"].get<std::string>(),
                                              body.value("overwrite", false), exists))
    return ErrorResponse(exists || error->find("already") != std::string::npos ? 409 : 400, *error);
  return JsonResponse(live->Status()["recording"], 201);
}

HttpResponse RecordingStop(ServerContext &context, const BoardRecord &board) {
  const auto live = context.acquisitions.Find(board.serial);
  // No run and no recording both end in 404.
  const nlohmann::json status = live ? live->StopRecording() : nlohmann::json();
  if (status.is_null()) return ErrorResponse(404, "no recording runs on this board");
  return JsonResponse(status);
}

}  // namespace mirbax::tool::serve
