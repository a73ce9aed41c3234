// The handlers of the board routes, one file per topic: board_io_actions.cpp
// (digital lines, one scan), counter_actions.cpp, analog_output_actions.cpp,
// acquisition_actions.cpp (acquisition and recording).
#pragma once

#include <nlohmann/json.hpp>

#include "api_route.h"
#include "board_registry.h"
#include "http_message.h"
#include "server_context.h"

namespace mirbax::tool::serve {

// 200 with a JSON body.
HttpResponse JsonResponse(const nlohmann::json &body, int status = 200);

HttpResponse DigitalRead(ServerContext &context, const BoardRecord &board);
HttpResponse DigitalWrite(ServerContext &context, const BoardRecord &board,
                          const nlohmann::json &body);
HttpResponse DigitalDirection(ServerContext &context, const BoardRecord &board,
                              const nlohmann::json &body);
HttpResponse ScanRead(const BoardRecord &board);

// counter_actions.cpp
HttpResponse CountersRead(ServerContext &context, const BoardRecord &board);
HttpResponse CountersWrite(ServerContext &context, const BoardRecord &board,
                           const nlohmann::json &body);

// analog_output_actions.cpp
HttpResponse AnalogOutputsRead(ServerContext &context, const BoardRecord &board);
HttpResponse AnalogOutputsWrite(ServerContext &context, const BoardRecord &board,
                                const nlohmann::json &body);
HttpResponse AnalogOutputsStop(ServerContext &context, const BoardRecord &board);

HttpResponse AcquisitionStatus(ServerContext &context, const BoardRecord &board);
HttpResponse AcquisitionStart(ServerContext &context, const BoardRecord &board,
                              const nlohmann::json &body);
HttpResponse AcquisitionStop(ServerContext &context, const BoardRecord &board);
HttpResponse RecordingStatus(ServerContext &context, const BoardRecord &board);
HttpResponse RecordingStart(ServerContext &context, const BoardRecord &board,
                            const nlohmann::json &body);
HttpResponse RecordingStop(ServerContext &context, const BoardRecord &board);

// The data folder's recordings (recordings_actions.cpp): the list, one
// file's bytes, its removal, and its review (`route.action`: info,
// envelope, scans, with the query's first, count and columns).
HttpResponse RecordingsRoute(ServerContext &context, const ApiRoute &route,
                             const std::string &query,
                             const std::string &method);

}  // namespace mirbax::tool::serve
