/*
 * Serves HTTP and WebSocket clients on a Boost.Asio io_context run by kIoThreads threads. A
 * Listener accepts each socket on a strand of its own, asks the shared connection table for a
 * slot, and hands both to an HttpSession, which reads one request at a time, checks access, sends
 * /api/ paths to HandleApi and other GETs to the static files, and writes a string or file answer.
 * An upgrade to /api/boards/SERIAL/stream moves the socket and the slot to a StreamSession, which
 * sends status, envelopes and blocks from a timer. A BoardWatcher thread refreshes the boards and
 * lets the acquisitions follow them for as long as the io context runs.
 */
#include "http_server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "access.h"
#include "api.h"
#include "api_route.h"
#include "static_files.h"
#include "stream_frames.h"

namespace mirbax::tool::serve {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// The watcher's pause between two refreshes; a stop request ends the pause at once.
constexpr auto kBoardPollPeriod = std::chrono::milliseconds(500);
// While an acquisition runs, a stream client gets a status message this often and envelopes on the
// other ticks; with no acquisition every tick sends status.
constexpr auto kStatusPeriod = std::chrono::seconds(1);
// RunHttpServer starts kIoThreads - 1 extra threads and runs the last one itself; each session's
// handlers still run one at a time on its strand.
constexpr unsigned kIoThreads = 2;
// Replaces the idle deadline while a file is written; when it passes, the write fails with a
// timeout and the write handler shuts the socket.
constexpr auto kDownloadTime = std::chrono::hours(1);

// Reached by reference from the listener and every session; it lives in RunHttpServer's frame and
// is made before the io context, so it outlives the sessions destroyed with that context.
struct Shared {
  Shared(ServerContext &context, const ServerLimits &limits)
      : context(context), limits(limits), connections(limits.connections) {}
  ServerContext &context;
  // A copy, so the caller's ServerLimits need not outlive the server.
  ServerLimits limits;
  // Built from limits.connections; Admit gives one slot per accepted socket, and the slot moves
  // with the socket from HttpSession to StreamSession.
  ConnectionTable connections;
};

using Slot = std::unique_ptr<ConnectionSlot>;

// How the connection table closes a session to make room: on the
// session's own strand, if it still lives.
template <typename Session, typename CloseNow>
std::function<void()> CloserOf(const std::shared_ptr<Session> &session, CloseNow closeNow) {
  // The weak pointer keeps the table's closer from holding a finished session alive; posting to
  // the session's executor runs the close on its strand, between its own handlers.
  return [weak = std::weak_ptr<Session>(session), closeNow] {
    if (auto self = weak.lock())
      net::post(self->Executor(), [self, closeNow] { closeNow(*self); });
  };
}

// Copies a Beast request into plain values; names are lowered so HttpRequest::Header finds them
// whatever case the client sent, and a repeated header keeps its last value, since each overwrites
// the map entry.
HttpRequest PlainRequest(const http::request<http::string_body> &request) {
  HttpRequest plain;
  plain.method = std::string(request.method_string());
  plain.target = std::string(request.target());
  for (const auto &field : request) {
    std::string name(field.name_string());
    for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    plain.headers[name] = std::string(field.value());
  }
  plain.body = request.body();
  return plain;
}

// The headers every answer carries, and the response's own.
template <typename Message>
void SetHeaders(Message &result, const HttpResponse &response, bool keepAlive) {
  result.set(http::field::server, "mirbax");
  result.set(http::field::content_type, response.contentType);
  result.set("X-Content-Type-Options", "nosniff");
  result.set("X-Frame-Options", "DENY");
  result.set("Referrer-Policy", "no-referrer");
  result.set("Content-Security-Policy",
             "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
             "style-src 'self'; frame-ancestors 'none'");
  // Only JSON answers get no-store; static files and other types keep the browser's usual caching.
  if (response.contentType == "application/json") result.set(http::field::cache_control, "no-store");
  // Set replaces, and these come after the common headers, so a handler's own header wins over any
  // of them.
  for (const auto &[name, value] : response.headers) result.set(name, value);
  result.keep_alive(keepAlive);
}

http::response<http::string_body> BeastResponse(const HttpResponse &response, unsigned version,
                                                bool keepAlive) {
  http::response<http::string_body> result{static_cast<http::status>(response.status), version};
  SetHeaders(result, response, keepAlive);
  result.body() = response.body;
  // Sets Content-Length from the body, so keep-alive clients know where the answer ends.
  result.prepare_payload();
  return result;
}

// A file's bytes, read as they are written; null when the file cannot be
// taken over (the caller answers with an error instead).
std::shared_ptr<http::response<http::file_body>> FileResponse(const HttpResponse &response,
                                                              unsigned version, bool keepAlive) {
  auto result = std::make_shared<http::response<http::file_body>>(
      static_cast<http::status>(response.status), version);
  SetHeaders(*result, response, keepAlive);
  beast::file file;
  // Beast gets a descriptor of its own: the beast::file closes the duplicate with the message,
  // while the OpenFile closes the original with its last holder.
  file.native_handle(dup(response.file->fd));
  beast::error_code error;
  result->body().reset(std::move(file), error);
  // A file whose size cannot be read fails here, and the caller answers 500.
  if (error) return nullptr;
  result->prepare_payload();
  return result;
}

// One WebSocket client of an acquisition's stream.  Every message is sent
// from a timer at the client's frame rate; while a message is still being
// written the frame is dropped and counted, so a slow client gets fewer
// frames and holds one message at most.
class StreamSession : public std::enable_shared_from_this<StreamSession> {
 public:
  // The timer uses the socket's executor, the strand the socket was accepted on, so timer, read
  // and write handlers never run at once.
  StreamSession(tcp::socket socket, Shared &shared, Slot slot, std::string serial,
                StreamOptions options)
      : slot_(std::move(slot)), shared_(shared), ws_(std::move(socket)),
        timer_(ws_.get_executor()), serial_(std::move(serial)), options_(options) {}

  // Gives back a block reader registration, so an acquisition stops filling blocks for a client
  // that has gone.
  ~StreamSession() { Watch(nullptr); }

  auto Executor() { return ws_.get_executor(); }

  void Accept(http::request<http::string_body> request) {
    // Closing the TCP layer under the WebSocket fails the pending read and write; OnRead and
    // OnWrite then mark the session closed and cancel the timer.
    slot_->SetCloser(CloserOf(shared_from_this(), [](StreamSession &self) {
      beast::get_lowest_layer(self.ws_).close();
    }));
    // Pings at half the reader time: a client that stops reading stops
    // answering them and is dropped, so it holds no slot for long.
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(5);
    // With readerSeconds = 6 the pings go every 3 seconds, and 6 seconds without an answer end the
    // session.
    timeout.idle_timeout = std::chrono::seconds(shared_.limits.readerSeconds);
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    // A client message longer than messageBytes fails the read, which ends the session.
    ws_.read_message_max(shared_.limits.messageBytes);
    ws_.async_accept(request, beast::bind_front_handler(&StreamSession::OnAccept,
                                                        shared_from_this()));
  }

 private:
  void OnAccept(beast::error_code error) {
    // A failed handshake leaves no handler waiting, so the session is destroyed with its slot.
    if (error) return;
    // From here one read and one timer wait are always outstanding until the session closes.
    Read();
    Tick();
  }

  void Read() {
    ws_.async_read(incoming_, beast::bind_front_handler(&StreamSession::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code error, std::size_t) {
    if (error) {
      closed_ = true;
      timer_.cancel();
      return;
    }
    std::string problem;
    // Each text message updates the current options; a bad one leaves them unchanged and its
    // problem goes out on the next free tick.
    const std::string text = beast::buffers_to_string(incoming_.data());
    incoming_.consume(incoming_.size());
    if (auto options = StreamOptionsFromMessage(text, options_, problem)) options_ = *options;
    else lastProblem_ = problem;
    Read();
  }

  void Tick() {
    if (closed_) return;
    // The frame period in whole microseconds: 25 fps gives 40000, 3 fps gives 333333.
    timer_.expires_after(std::chrono::microseconds(1000000 / options_.fps));
    timer_.async_wait(beast::bind_front_handler(&StreamSession::OnTick, shared_from_this()));
  }

  // Follows the board's acquisition as it is started, stopped and restarted.
  void Watch(std::shared_ptr<LiveAcquisition> live) {
    // Called every tick, so an unchanged acquisition costs nothing; a restarted one starts with no
    // reader registration and block numbers from 0, and OnTick registers again.
    if (live == watched_) return;
    if (watched_ && readingBlocks_) watched_->RemoveBlockReader();
    readingBlocks_ = false;
    watched_ = std::move(live);
    blockSequence_ = 0;
  }

  void OnTick(beast::error_code error) {
    if (error || closed_) return;
    // Find gives null while the board has no acquisition, which drops the old one.
    Watch(shared_.context.acquisitions.Find(serial_));
    // Registering only when the option and the registration differ keeps each AddBlockReader
    // paired with one RemoveBlockReader.
    if (watched_ && options_.blocks != readingBlocks_) {
      if (options_.blocks) watched_->AddBlockReader();
      else watched_->RemoveBlockReader();
      readingBlocks_ = options_.blocks;
    }
    // Envelopes go at the frame rate; blocks follow each write as long as
    // there are any (OnWrite), so neither starves the other.
    if (writing_) {
      // The frame is lost, not queued; the count goes out in every status and envelope.
      ++droppedFrames_;
    } else {
      const auto now = std::chrono::steady_clock::now();
      // One message per tick, in this order: a pending problem, then status (every tick without an
      // acquisition, else once per kStatusPeriod), else an envelope.
      if (watched_ && !lastProblem_.empty()) {
        SendText(nlohmann::json{{"type", "error"}, {"message", lastProblem_}}.dump());
        lastProblem_.clear();
      } else if (!watched_ || now - lastStatus_ >= kStatusPeriod) {
        lastStatus_ = now;
        nlohmann::json status = shared_.context.acquisitions.Status(serial_);
        // A board with no acquisition reports only running false.
        if (status.is_null()) status = {{"running", false}};
        status["type"] = "status";
        status["dropped_frames"] = droppedFrames_;
        status["dropped_blocks"] = droppedBlocks_;
        SendText(status.dump());
      } else {
        // Envelopes go as binary frames, status and problems as text.
        Send(EncodeEnvelope(watched_->EnvelopeOf(options_.width, options_.span), droppedFrames_), true);
      }
    }
    // The timer is set again whatever was sent, so a busy writer only drops frames.
    Tick();
  }

  // False when no block is ready or blocks are off; NextBlock moves the sequence past blocks the
  // ring already overwrote and adds them to the dropped count.
  bool SendBlock() {
    if (!watched_ || !readingBlocks_) return false;
    Block block;
    uint64_t dropped = droppedBlocks_;
    if (!watched_->NextBlock(blockSequence_, block, dropped)) return false;
    droppedBlocks_ = uint32_t(dropped);
    Send(EncodeBlock(block, droppedBlocks_), true);
    return true;
  }

  void SendText(std::string text) { Send(std::move(text), false); }

  // outgoing_ holds the bytes until the write ends, and writing_ keeps one write in flight, as a
  // Beast WebSocket stream allows only one async_write at a time.
  void Send(std::string message, bool binary) {
    writing_ = true;
    outgoing_ = std::move(message);
    ws_.binary(binary);
    ws_.async_write(net::buffer(outgoing_),
                    beast::bind_front_handler(&StreamSession::OnWrite, shared_from_this()));
  }

  void OnWrite(beast::error_code error, std::size_t) {
    writing_ = false;
    if (error) {
      closed_ = true;
      timer_.cancel();
      return;
    }
    // Blocks go as fast as the client takes them; envelopes at its frame rate.
    SendBlock();
  }

  Slot slot_;
  Shared &shared_;
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer timer_;
  beast::flat_buffer incoming_;
  std::string outgoing_;
  std::string serial_;
  StreamOptions options_;
  std::string lastProblem_;
  std::shared_ptr<LiveAcquisition> watched_;
  bool readingBlocks_ = false;
  // The number of the next block to ask the acquisition for.
  uint64_t blockSequence_ = 0;
  uint32_t droppedFrames_ = 0;
  uint32_t droppedBlocks_ = 0;
  bool writing_ = false;
  bool closed_ = false;
  // The clock's epoch, so the first tick with an acquisition sends status.
  std::chrono::steady_clock::time_point lastStatus_{};
};

// One HTTP connection: requests one after the other, each answered in
// full; an upgrade to the stream hands the socket to a StreamSession.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Shared &shared, Slot slot)
      : slot_(std::move(slot)), shared_(shared), stream_(std::move(socket)) {}

  auto Executor() { return stream_.get_executor(); }

  // Dispatching to the strand makes the first read run there like all later handlers.
  void Start() {
    slot_->SetCloser(CloserOf(shared_from_this(), [](HttpSession &self) { self.stream_.close(); }));
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&HttpSession::Read, shared_from_this()));
  }

 private:
  void Read() {
    // A request_parser handles one message, so each request gets a fresh one with the limits set
    // again.
    parser_.emplace();
    parser_->body_limit(shared_.limits.bodyBytes);
    parser_->header_limit(uint32_t(shared_.limits.headerBytes));
    // The deadline covers reading the whole request, headers and body.
    stream_.expires_after(std::chrono::seconds(shared_.limits.idleSeconds));
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code error, std::size_t) {
    if (error == http::error::body_limit)
      return Refuse(ErrorResponse(413, "the body is larger than 64 KiB"));
    if (error == http::error::header_limit)
      return Refuse(ErrorResponse(431, "the headers are larger than 8 KiB"));
    // The client closed its side: ours is half-closed and nothing is answered.
    if (error == http::error::end_of_stream) {
      stream_.socket().shutdown(tcp::socket::shutdown_send, error);
      return;
    }
    if (error) {
      // A timeout, a close by the closer and a reset leave no one to answer; any other read error
      // gets a 400 and the connection closes.
      if (error != beast::error::timeout && error != net::error::operation_aborted &&
          error != net::error::connection_reset)
        Refuse(ErrorResponse(400, "malformed request"));
      return;
    }
    http::request<http::string_body> request = parser_->release();
    const HttpRequest plain = PlainRequest(request);
    const bool upgrade = websocket::is_upgrade(request);
    // A refused request closes the connection after its answer.
    if (auto refusal = CheckAccess(shared_.context.policy, plain, upgrade))
      return Reply(*refusal, request.version(), false);
    // A client with the token keeps its slot: no crowd can push it out.
    if (CarriesToken(shared_.context.policy, plain, upgrade)) slot_->Authenticate();
    // Checked before routing, so an upgrade never reaches HandleApi.
    if (upgrade) return Upgrade(std::move(request), plain);
    const std::string path = SplitTarget(plain.target).first;
    // rfind at 0 is a prefix test: "/api/boards" matches, "/apix" does not.
    const bool api = path.rfind("/api/", 0) == 0;
    const HttpResponse response =
        api ? HandleApi(shared_.context, plain)
        : plain.method == "GET" ? ServeStatic(shared_.context.staticDirectory, path)
                                : ErrorResponse(405, "only GET outside /api/");
    Reply(response, request.version(), request.keep_alive());
  }

  void Upgrade(http::request<http::string_body> request, const HttpRequest &plain) {
    const auto [path, query] = SplitTarget(plain.target);
    const auto route = ParseApiRoute(path);
    if (!route || route->action != "stream")
      return Reply(ErrorResponse(404, "the stream is /api/boards/SERIAL/stream"), request.version(), false);
    // An unknown serial is answered as the library's own error for that code, with its name and
    // text.
    if (!shared_.context.boards.Find(route->serial))
      return Reply(LibraryErrorResponse("find board " + route->serial, 2), request.version(), false);
    std::string problem;
    const auto options = StreamOptionsFromQuery(query, problem);
    if (!options) return Reply(ErrorResponse(400, problem), request.version(), false);
    // The StreamSession has its own WebSocket timeouts; the tcp_stream's deadline would otherwise
    // cut it off. Releasing the socket leaves this HttpSession to end when its last handler
    // returns.
    stream_.expires_never();
    std::make_shared<StreamSession>(stream_.release_socket(), shared_, std::move(slot_),
                                    route->serial, *options)
        ->Accept(std::move(request));
  }

  // 11 is HTTP/1.1 in Beast's version numbers; a request that failed to parse has no version of
  // its own.
  void Refuse(const HttpResponse &response) { Reply(response, 11, false); }

  void Reply(const HttpResponse &response, unsigned version, bool keepAlive) {
    // A file body goes as a file_body message, any other as a string body.
    if (response.file) {
      auto message = FileResponse(response, version, keepAlive);
      if (!message) return Reply(ErrorResponse(500, "cannot read the file"), version, false);
      // A large file takes its time; the client holding it has the token.
      stream_.expires_after(kDownloadTime);
      return Write(std::move(message));
    }
    Write(std::make_shared<http::response<http::string_body>>(
        BeastResponse(response, version, keepAlive)));
  }

  template <typename Message>
  void Write(std::shared_ptr<Message> message) {
    // The lambda holds the message, keeping it alive until the write ends; keep-alive reads the
    // next request, anything else shuts the socket both ways.
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message](beast::error_code error, std::size_t) {
                        if (error || !message->keep_alive()) {
                          self->stream_.socket().shutdown(tcp::socket::shutdown_both, error);
                          return;
                        }
                        self->Read();
                      });
  }

  Slot slot_;
  Shared &shared_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// Accepts sockets until the acceptor's operation is aborted, when the io context stops; each new
// socket gets a strand of its own.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context &io, Shared &shared, tcp::acceptor acceptor)
      : io_(io), shared_(shared), acceptor_(std::move(acceptor)) {}

  void Accept() {
    acceptor_.async_accept(net::make_strand(io_),
                           beast::bind_front_handler(&Listener::OnAccept, shared_from_this()));
  }

 private:
  void OnAccept(beast::error_code error, tcp::socket socket) {
    if (error == net::error::operation_aborted) return;
    // The table makes room by closing the oldest unauthenticated
    // connections; only when every slot is a client with the token is the
    // new one closed at once (a descriptor for an instant, never a session).
    if (!error) {
      beast::error_code code;
      // A peer already gone fails here, and its socket is closed when the handler returns.
      const auto peer = socket.remote_endpoint(code);
      if (!code)
        if (Slot slot = shared_.connections.Admit(peer.address().to_string()))
          std::make_shared<HttpSession>(std::move(socket), shared_, std::move(slot))->Start();
    }
    // Any other accept error also waits for the next connection.
    Accept();
  }

  net::io_context &io_;
  Shared &shared_;
  tcp::acceptor acceptor_;
};

// Looks for boards plugged in and gone, and lets the acquisitions follow,
// on a thread of its own: linking boards may take a while and must not hold
// up the connections.
class BoardWatcher {
 public:
  // context_ is declared before thread_, so it is set before Run starts; the jthread's destructor
  // asks for a stop and joins, ending the watcher when it leaves RunHttpServer's scope.
  explicit BoardWatcher(ServerContext &context)
      : context_(context), thread_([this](std::stop_token stop) { Run(stop); }) {}

 private:
  void Run(std::stop_token stop) {
    // Both exist only to sleep in a way a stop can cut short; the predicate is always false, so
    // only the period or a stop ends the wait.
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      context_.boards.Refresh();
      context_.acquisitions.Follow(context_.boards);
      std::unique_lock lock(mutex);
      wake.wait_for(lock, stop, kBoardPollPeriod, [] { return false; });
    }
  }

  ServerContext &context_;
  std::jthread thread_;
};

std::optional<tcp::acceptor> Listen(net::io_context &io, const std::string &address,
                                    uint16_t port, std::string &error) {
  beast::error_code code;
  // make_address takes only numeric addresses, so "localhost" becomes the IPv4 loopback.
  const std::string host = address == "localhost" ? "127.0.0.1" : address;
  const auto ip = net::ip::make_address(host, code);
  if (code) {
    error = "bad address '" + address + "': " + code.message();
    return std::nullopt;
  }
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(ip, port);
  acceptor.open(endpoint.protocol(), code);
  // Lets a restarted server bind the port while earlier connections are still closing.
  if (!code) acceptor.set_option(net::socket_base::reuse_address(true), code);
  if (!code) acceptor.bind(endpoint, code);
  if (!code) acceptor.listen(net::socket_base::max_listen_connections, code);
  if (code) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + code.message();
    return std::nullopt;
  }
  return acceptor;
}

}  // namespace

// Acquisitions are stopped only after the watcher has stopped, so Follow cannot start one again.
bool RunHttpServer(ServerContext &context, const std::string &address, uint16_t port,
                   const ServerLimits &limits, const std::function<void(uint16_t)> &listening,
                   std::string &error) {
  // The sessions left when the server stops end with the io context: what
  // they count on is made before it.
  Shared shared(context, limits);
  net::io_context io(kIoThreads);
  std::signal(SIGPIPE, SIG_IGN);
  auto acceptor = Listen(io, address, port, error);
  if (!acceptor) return false;
  // With port 0 this is the port the system chose.
  const uint16_t bound = acceptor->local_endpoint().port();
  // The boards are read once here, before the watcher thread starts.
  context.boards.Refresh();
  {
    BoardWatcher watcher(context);
    std::make_shared<Listener>(io, shared, std::move(*acceptor))->Accept();
    net::signal_set signals(io, SIGINT, SIGTERM);
    // io.stop makes every run return, the extra threads' too; on leaving the scope the threads are
    // joined, the signal set goes, and the watcher stops.
    signals.async_wait([&](beast::error_code, int) { io.stop(); });
    listening(bound);
    std::vector<std::jthread> threads;
    // Counting from 1 starts kIoThreads - 1 threads; with 2, one extra.
    for (unsigned i = 1; i < kIoThreads; ++i) threads.emplace_back([&io] { io.run(); });
    io.run();
  }
  context.acquisitions.StopAll();
  return true;
}

}  // namespace mirbax::tool::serve
