// mirbax serve's request handlers behind the access rules, as the server
// runs them: the route, the JSON body, the server's facts, the board list,
// a board that is not there, the simulated-board routes and the recordings
// of a data folder (listed, downloaded, removed, reviewed; a FIFO and a link planted
// among them).  No board is linked: the library is not loaded, so nothing
// here waits for hardware.  The input is split at newlines: method,
// target, Host, Origin, Authorization, then the body.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/serve/access.h"
#include "tools/serve/api.h"
#include "tools/serve/server_context.h"

using namespace mirbax::tool::serve;

namespace {

std::vector<std::string> Fields(const uint8_t *data, size_t size, size_t count) {
  std::vector<std::string> fields(count);
  size_t field = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && field + 1 < count) ++field;
    else fields[field] += char(data[i]);
  }
  return fields;
}

std::string folder;

// A recording the inputs are meant to find; a fixture that cannot be
// written stops the run rather than fuzz a folder without it.
void Put(const std::string &name, const std::string &text) {
  FILE *file = std::fopen((folder + "/" + name).c_str(), "wb");
  if (file == nullptr) std::abort();
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) std::abort();
}

// The recordings a request may find: put back before every input, as a
// DELETE of the one before may have removed them.
void PlantRecordings() {
  Put("run.csv", "# {\"scan_period_s\": 0.001, \"scan_rate_hz\": 1000, \"channels\": [0]}\n"
                 "scan,time_s,ch0\n0,0,0.5\n1,0.001,0.25\n");
  Put("run.npy", std::string("\x93NUMPY", 6));
  Put("run.npy.json", "{\"scans\": 0, \"scan_period_s\": 0.001}");
  mkfifo((folder + "/pipe.csv").c_str(), 0600);
  symlink("/etc/passwd", (folder + "/link.csv").c_str());
}

ServerContext &Context() {
  static std::unique_ptr<ServerContext> context = [] {
    char pattern[] = "/tmp/mirbax-serve-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    // The folder goes with the run (libFuzzer ends with exit()).
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    auto made = std::make_unique<ServerContext>();
    made->policy.token = std::string(64, 'a');
    made->policy.hosts = HostsFor("127.0.0.1", 8765, {"daq1.lab.example"});
    made->data = std::make_unique<DataDirectory>(folder);
    return made;
  }();
  return *context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ServerContext &context = Context();
  PlantRecordings();
  const std::vector<std::string> fields = Fields(data, size, 6);
  HttpRequest request;
  request.method = fields[0];
  request.target = fields[1];
  if (!fields[2].empty()) request.headers["host"] = fields[2];
  if (!fields[3].empty()) request.headers["origin"] = fields[3];
  if (!fields[4].empty()) request.headers["authorization"] = fields[4];
  request.body = fields[5];
  const std::string path = SplitTarget(request.target).first;
  if (path.rfind("/api/", 0) != 0) return 0;
  if (CheckAccess(context.policy, request, false)) return 0;
  if (!CarriesToken(context.policy, request, false)) __builtin_trap();  // every request has the token
  const HttpResponse response = HandleApi(context, request);
  if (response.status < 200 || response.status > 599) __builtin_trap();
  if (response.file) {
    // Only a regular file of the data folder is ever sent.
    struct stat info {};
    if (fstat(response.file->fd, &info) != 0 || !S_ISREG(info.st_mode)) __builtin_trap();
  } else if (response.contentType == "application/json") {
    const auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_discarded()) __builtin_trap();  // every answer is JSON
    if (response.status >= 400 && !body["error"]["message"].is_string()) __builtin_trap();
  }
  // A handler never fails for want of a catch: a 500 is a fault.
  if (response.status == 500 && response.body.find("internal error") != std::string::npos)
    __builtin_trap();
  return 0;
}
