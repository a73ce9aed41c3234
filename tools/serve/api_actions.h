// The handlers of the board routes, one file per topic: board_io_actions.cpp
// (digital lines, counters, analog outputs, one scan), acquisition_actions.cpp
// (acquisition and recording).
#pragma once

#include <nlohmann/json.hpp>

#include "board_registry.h"
#include "http_message.h"
#include "server_context.h"

namespace mirbax::tool::serve {

// 200 with a JSON body.
HttpResponse JsonResponse(const nlohmann::json &body, int status = 200);

HttpResponse DigitalRead(const BoardRecord &board);
HttpResponse DigitalWrite(const BoardRecord &board, const nlohmann::json &body);
HttpResponse DigitalDirection(const BoardRecord &board, const nlohmann::json &body);
HttpResponse CountersRead(const BoardRecord &board);
HttpResponse CounterLoad(const BoardRecord &board, const nlohmann::json &body);
HttpResponse AnalogOutputWrite(const BoardRecord &board, const nlohmann::json &body);
HttpResponse ScanRead(const BoardRecord &board);

HttpResponse AcquisitionStatus(ServerContext &context, const BoardRecord &board);
HttpResponse AcquisitionStart(ServerContext &context, const BoardRecord &board,
                              const nlohmann::json &body);
HttpResponse AcquisitionStop(ServerContext &context, const BoardRecord &board);
HttpResponse RecordingStatus(ServerContext &context, const BoardRecord &board);
HttpResponse RecordingStart(ServerContext &context, const BoardRecord &board,
                            const nlohmann::json &body);
HttpResponse RecordingStop(ServerContext &context, const BoardRecord &board);

// The data folder's recordings (recordings_actions.cpp): the list, one
// file's bytes, its removal.
HttpResponse RecordingsRoute(ServerContext &context, const std::string &file,
                             const std::string &method);

}  // namespace mirbax::tool::serve
