// mirbax serve: the boards in a browser, here or across the network.
// Built into the serve module (libmirbax-serve.so), which the tool loads for
// this command alone (serve_loader.cpp): its HTTP and WebSocket code is the
// slowest part of the tool to compile, and no other command needs it.  The
// module calls the tool's own functions (the library's API, the sample
// files, the board descriptions), which the tool exports for it.
#include <algorithm>
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "fleet/broker_options.h"
#include "fleet/edge_node.h"
#include "library_api.h"
#include "serve/access.h"
#include "serve/http_server.h"
#include "serve/recording_files.h"
#include "serve/server_context.h"
#include "serve/static_files.h"
#include "serve/token_file.h"

namespace mirbax::tool {

namespace {

constexpr const char *kServeCommand = "serve";
// Used when --listen gives no port, the default address included.
constexpr uint16_t kDefaultPort = 8765;

constexpr const char *kServeHelp =
    "usage: mirbax serve [--listen ADDR:PORT] [--token-file FILE] [--read-only]\n"
    "                    [--open-reads] [--data-dir DIR] [--allow-host NAME[,NAME...]]\n"
    "                    [--broker URL [--group ID] [--node-id ID] [--metrics-period S]\n"
    "                     [--allow-commands] [broker account and TLS options]]\n\n"
    "Serves a live panel of the boards to a browser, a JSON API and a WebSocket\n"
    "stream of running acquisitions (docs/server.md).  It listens on\n"
    "127.0.0.1:8765 unless told otherwise.  Every API request and every stream\n"
    "carries the token, reads too; it is made on first use, kept in a file\n"
    "only you can read and printed once, in the address to open (the page\n"
    "takes it from there).  Ctrl-C ends the server.\n\n"
    "options:\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8765; port 0: any\n"
    "                      free port, printed); [::1]:PORT for IPv6\n"
    "  --token-file FILE   the token's file (default\n"
    "                      ~/.config/mirbax/serve-token); made when missing\n"
    "  --read-only         refuse every change: boards are only watched\n"
    "  --open-reads        on loopback only: reads and streams need no token\n"
    "                      (changes still do)\n"
    "  --data-dir DIR      where recordings go (default\n"
    "                      ~/.local/share/mirbax/recordings)\n"
    "  --allow-host NAMES  further names the server is reached by (comma-\n"
    "                      separated), for the Host and Origin checks\n";

// Publishing to a broker: the options beyond serve's own.
std::vector<std::string> WithFleetOptions(std::vector<std::string> names,
                                          const std::vector<std::string> &more) {
  // The fleet names are appended, so the parser accepts them beside serve's own.
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// ParseListen overwrites port only when the text carries one.
struct ListenAddress {
  std::string host;
  uint16_t port = kDefaultPort;
};

// "ADDR:PORT", "[V6]:PORT" or "ADDR" (the default port).
std::optional<ListenAddress> ParseListen(const std::string &text) {
  ListenAddress listen;
  std::string portText;
  // Bracketed IPv6: the host is what lies between the brackets, and only ':' may follow the
  // closing one.
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    listen.host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return std::nullopt;
      portText = text.substr(close + 2);
    }
  } else {
    const auto colon = text.rfind(':');
    listen.host = text.substr(0, colon);
    if (colon != std::string::npos) portText = text.substr(colon + 1);
  }
  if (listen.host.empty()) return std::nullopt;
  // A colon with nothing after it is refused: 'host:' fails here. So does '[::1]' alone, whose own
  // colons count, so a bracketed address needs a port.
  if (text.find(':') != std::string::npos && portText.empty()) return std::nullopt;
  if (!portText.empty()) {
    // Port 0 passes, and the bound port then reaches onListening.
    const auto port = ParseNumber(portText, 0, 65535);
    if (!port) return std::nullopt;
    listen.port = uint16_t(*port);
  }
  return listen;
}

std::string UrlHost(const std::string &host) {
  // An IPv6 host is bracketed for the URL: '::1' becomes '[::1]'.
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

int Serve(const std::vector<std::string> &args) {
  // Broker and edge-node options are always accepted by the parser. Without --broker, the loop
  // further down refuses any of them.
  std::vector<std::string> fleetValued = fleet::BrokerOptionNames();
  for (const auto &name : fleet::EdgeNodeValuedOptions()) fleetValued.push_back(name);
  const Arguments arguments(
      args, WithFleetOptions({"listen", "token-file", "data-dir", "allow-host"}, fleetValued),
      WithFleetOptions({"read-only", "open-reads"}, fleet::EdgeNodeFlags()));
  if (!arguments.Ok()) return UsageFailure(kServeCommand, arguments.Error());
  if (arguments.Help()) {
    std::fputs(kServeHelp, stdout);
    std::fputs(fleet::kEdgeNodeHelp, stdout);
    std::fputs(fleet::kBrokerHelp, stdout);
    return kExitOk;
  }
  if (!arguments.Words().empty())
    return UsageFailure(kServeCommand, "unexpected argument '" + arguments.Words()[0] + "'");
  const auto listen = ParseListen(arguments.Value("listen").value_or("127.0.0.1"));
  if (!listen) return UsageFailure(kServeCommand, "bad --listen: want ADDR:PORT or [V6ADDR]:PORT");

  std::optional<fleet::EdgeNodeOptions> fleetOptions;
  if (arguments.Has("broker")) {
    std::string fleetError;
    fleetOptions = fleet::EdgeNodeOptionsFrom(arguments, fleetError);
    if (!fleetOptions) return UsageFailure(kServeCommand, fleetError);
  } else {
    for (const auto &name : WithFleetOptions(fleetValued, fleet::EdgeNodeFlags()))
      if (arguments.Has(name)) return UsageFailure(kServeCommand, "--" + name + " needs --broker");
  }

  serve::ServerContext context;
  // Ends before the context it follows: it publishes the host's death first.
  std::unique_ptr<fleet::EdgeNode> edgeNode;
  // Decided from the address as written, before anything listens; the --open-reads check depends
  // on it.
  context.policy.loopbackOnly = serve::IsLoopbackAddress(listen->host);
  context.policy.readOnly = arguments.Has("read-only");
  context.policy.openReads = arguments.Has("open-reads");
  if (context.policy.openReads && !context.policy.loopbackOnly)
    return UsageFailure(kServeCommand,
                        "--open-reads is for a loopback address only: beyond this machine every "
                        "request needs the token");
  std::string error;
  const std::string tokenPath =
      arguments.Value("token-file").value_or(serve::DefaultTokenFile());
  const auto token = serve::LoadOrCreateToken(tokenPath, error);
  if (!token) {
    // Without a token the server would be open to anyone who reaches it.
    std::fprintf(stderr, "mirbax serve: %s\nmirbax serve: refusing to start without a token\n",
                 error.c_str());
    // A token problem exits with the usage code, not the library-error code.
    return kExitUsage;
  }
  context.policy.token = token->value;
  context.data = std::make_unique<serve::DataDirectory>(
      arguments.Value("data-dir").value_or(serve::DefaultDataDirectory()));
  if (!context.data->Ok())
    return UsageFailure(kServeCommand, "cannot open the data folder '" + context.data->Path() + "'");
  context.staticDirectory = serve::FindStaticDirectory();
  if (fleetOptions) {
    // Built only with --broker. Prepare runs before the server listens, so a bad broker setup ends
    // the command before any port opens.
    edgeNode = std::make_unique<fleet::EdgeNode>(context, *fleetOptions);
    if (!edgeNode->Prepare(error)) return UsageFailure(kServeCommand, error);
  }

  std::vector<std::string> extraHosts;
  if (const auto names = arguments.Value("allow-host")) {
    std::size_t start = 0;
    // Splits on commas and drops empty pieces: 'a,,b' gives a and b. start <= size lets the last
    // piece through, and the comma index past the end stops the loop.
    while (start <= names->size()) {
      const auto comma = std::min(names->find(',', start), names->size());
      if (comma > start) extraHosts.push_back(names->substr(start, comma - start));
      start = comma + 1;
    }
  }
  // Called with the port actually bound, which differs from listen->port when 0 was asked. The
  // Host list needs that port, so it is built here.
  const auto onListening = [&](uint16_t port) {
    const bool wildcard = serve::IsWildcardAddress(listen->host);
    // A wildcard address is reached under any of the machine's addresses, so they join the
    // accepted names.
    context.policy.hosts = serve::HostsFor(listen->host, port, extraHosts,
                                           wildcard ? serve::MachineAddresses()
                                                    : std::vector<std::string>());
    const std::string url = "http://" + UrlHost(listen->host) + ":" + std::to_string(port) + "/";
    // The token is printed only by the run that creates it, in the URL fragment the page reads.
    if (token->created)
      std::printf("mirbax serve: new token made and kept in %s\n"
                  "listening on %s  open %s#token=%s\n",
                  tokenPath.c_str(), url.c_str(), url.c_str(), token->value.c_str());
    else
      std::printf("listening on %s  (the token is in %s)\n", url.c_str(), tokenPath.c_str());
    if (!context.policy.loopbackOnly)
      std::printf("mirbax serve: listening beyond this machine: every request needs the token; "
                  "put a TLS proxy in front (docs/server.md)\n");
    if (wildcard) {
      // Requests must name the server (Host): these are the names it answers to.
      std::string names;
      for (const std::string &host : context.policy.hosts) names += " " + host;
      std::printf("mirbax serve: accepting the Host names%s\n", names.c_str());
    }
    std::printf("recordings go to %s%s\n", context.data->Path().c_str(),
                context.policy.readOnly ? " (read-only: no change is allowed)" : "");
    if (edgeNode) {
      std::string fleetError;
      // The edge node gets the panel's URL; a failure to publish is reported, and the server keeps
      // running.
      if (edgeNode->Start(url, fleetError))
        std::printf("publishing to %s:%d as spBv1.0/%s/+/%s%s\n",
                    fleetOptions->broker.host.c_str(), fleetOptions->broker.port,
                    fleetOptions->group.c_str(), fleetOptions->node.c_str(),
                    fleetOptions->allowCommands ? " (commands allowed)" : "");
      else
        std::fprintf(stderr, "mirbax serve: not publishing: %s\n", fleetError.c_str());
    }
    // Flushed so that a pipe or log sees these lines while the server keeps running.
    std::fflush(stdout);
  };
  // ServerLimits{} takes its defaults; a server that cannot run reports error and exits with
  // kExitLibraryError.
  if (!serve::RunHttpServer(context, listen->host, listen->port, serve::ServerLimits{}, onListening,
                            error)) {
    std::fprintf(stderr, "mirbax serve: %s\n", error.c_str());
    return kExitLibraryError;
  }
  return kExitOk;
}

}  // namespace

}  // namespace mirbax::tool

// Unmangled and exported, so that serve_loader.cpp can find it by the name mirbax_tool_serve
// through dlsym.
extern "C" __attribute__((visibility("default"))) int mirbax_tool_serve(const std::vector<std::string> &args) {
  return mirbax::tool::Serve(args);
}
