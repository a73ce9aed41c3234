// The JSON API (docs/server.md): one request in, one response out.  The
// access rules (access.h) have been checked before.
#pragma once

#include "http_message.h"
#include "server_context.h"

namespace mirbax::tool::serve {

HttpResponse HandleApi(ServerContext &context, const HttpRequest &request);

}  // namespace mirbax::tool::serve
