// The network side of the HTTP layer, and the only code that includes Beast.
// I/O threads run the connections, each thread its own event loop; a
// connection is a Session that lives on one loop. Handlers block on the
// database, so they run on an elastic worker pool and post their Response
// back to the session's loop, which writes it. One thread runs each loop,
// so a session's work never runs on two threads at once without a strand.

#include "http/server.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/http_date.hpp"
#include "http/request_id.hpp"
#include "http/worker_pool.hpp"
#include "utils/log.hpp"
#include "utils/strings.hpp"

namespace lorvane::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using LoopExecutor = asio::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<LoopExecutor>::other;
using LoopTimer = asio::basic_waitable_timer<std::chrono::steady_clock,
                                             asio::wait_traits<std::chrono::steady_clock>, LoopExecutor>;
using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();
using Handler = std::function<void(Request&, Response&)>;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// Sent to an HTTP/1.1 client whose input ends while its request runs, to
// learn whether it still reads (Session::WatchClient). 102 rather than 100:
// the request has been read whole, so "send the rest" is not what is meant,
// and a client that asked for 100-continue has had its 100 already. 102 says
// "received, still working", and an HTTP/1.1 client skips any 1xx it does
// not know (RFC 9110, 15.2).
constexpr std::string_view kProcessing = "HTTP/1.1 102 Processing\r\n\r\n";
constexpr std::string_view kTooLargeBody = R"({"message":"request body too large","data":null})";
constexpr std::string_view kJsonType = "application/json; charset=utf-8";
// After refusing a request whose body is still arriving, keep reading (and
// discarding) for a while so that the client sees the answer instead of a
// connection reset.
constexpr auto kDrainTime = std::chrono::seconds(2);
// The first read of a request. The read buffer holds at most a header and
// this much more, so a client that pipelines many requests without reading
// the answers has only that much of them buffered here; the rest waits in
// the kernel, and the client stops sending when that is full.
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::size_t kFirstRead = 4 * 1024;
// A reply head's buffer is kept across requests up to this size.
constexpr std::size_t kHeadKept = 8 * 1024;
// The longest name or value of a header field, with its separator.
constexpr std::size_t kFieldPartMax = 65535;
// A file body is sent in pieces of this size.
constexpr std::size_t kFilePiece = 256 * 1024;
// Accept errors repeat (out of descriptors): retry after 5 ms, doubling up
// to a second while they go on.
constexpr std::chrono::milliseconds kFirstAcceptRetry{5};
constexpr std::chrono::milliseconds kLastAcceptRetry{1000};

// "Address already in use" -> "address already in use", the usual form of
// socket errors inside a longer message.
std::string LowerFirst(std::string text) {
  if (!text.empty()) text[0] = LowerAscii(text[0]);
  return text;
}

std::optional<unsigned short> ParsePort(std::string_view text) {
  if (text.empty()) return 0;  // ":" alone picks a free port
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

bool IsParseError(const beast::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category();
}

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Adds the codings of one Transfer-Encoding value; false unless it is a plain
// comma-separated list of tokens. (Beast's token_list stops quietly at the
// first fault, so "chunked;x", "chunked chunked" or "chunked" and stray bytes
// read as a plain "chunked".)
bool SplitCodings(std::string_view value, std::vector<std::string_view>& codings) {
  while (true) {
    auto comma = value.find(',');
    std::string_view coding = Trim(value.substr(0, comma));
    if (!coding.empty()) {
      if (!std::all_of(coding.begin(), coding.end(), IsTokenChar)) return false;
      codings.push_back(coding);
    }
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// What the parser lets through but a server must refuse (RFC 9112 3.2, 6.1,
// 6.3): a body whose length cannot be told for sure would let its bytes run
// as a second request. Returns the status to refuse with, or 0.
unsigned FramingFault(const bhttp::request_header<>& header) {
  if (header.version() >= 11 && header.count(bhttp::field::host) != 1) return 400;
  auto codings_fields = header.equal_range(bhttp::field::transfer_encoding);
  if (codings_fields.first == codings_fields.second) return 0;
  // Transfer-Encoding beside Content-Length, or in HTTP/1.0: the framing
  // is in doubt.
  if (header.version() < 11 || header.count(bhttp::field::content_length) != 0) return 400;
  std::vector<std::string_view> codings;
  for (auto it = codings_fields.first; it != codings_fields.second; ++it) {
    if (!SplitCodings(it->value(), codings)) return 400;
  }
  // Only a final "chunked" delimits the body; applied twice it is malformed.
  if (codings.empty() || !beast::iequals(codings.back(), "chunked")) return 400;
  codings.pop_back();
  for (auto coding : codings) {
    if (beast::iequals(coding, "chunked")) return 400;
  }
  // Other codings (gzip, ...) are framed but not decoded here.
  return codings.empty() ? 0 : 501;
}

using RequestParser = bhttp::request_parser<bhttp::string_body>;

// What a whole header of `size` bytes is refused with, or 0. Beast holds the
// request line and the fields to header_limit each, which lets a header of
// nearly twice the limit through; the whole header is held to it here.
unsigned HeaderFault(const bhttp::request_header<>& header, std::size_t size, const ServerOptions& options) {
  if (size > options.header_limit) return 431;
  return FramingFault(header);
}

// The limits every request is read under.
void ConfigureParser(RequestParser& parser, const ServerOptions& options) {
  parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
  parser.body_limit(options.body_limit);
}

// The status a read error is answered with before the connection closes, or
// 0 when the connection closes without an answer: a client that goes away
// between requests, or mid-request, gets nothing.
unsigned RefusalFor(const beast::error_code& ec) {
  if (ec == bhttp::error::body_limit) return 413;
  if (ec == bhttp::error::header_limit) return 431;
  if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || !IsParseError(ec)) return 0;
  return 400;
}

Request ToRequest(bhttp::request<bhttp::string_body>& message, std::string remote_ip) {
  std::size_t fields = 0, bytes = 0;
  for (const auto& field : message) {
    ++fields;
    bytes += field.name_string().size() + field.value().size();
  }
  HeaderFields headers;
  headers.Reserve(fields, bytes);
  for (const auto& field : message) headers.Add(field.name_string(), field.value());
  return Request::WithFields(std::string(message.method_string()), message.target(), std::move(headers),
                             std::move(message.body()), std::move(remote_ip), message.version());
}

class Session;

// Everything the server shares between its threads.
class Core {
 public:
  Core(ServerOptions options, Handler handler)
      : options_(std::move(options)),
        handler_(std::move(handler)),
        contexts_(MakeContexts(std::max(1u, options_.io_threads))),
        workers_({.min_threads = options_.workers,
                  .max_threads = options_.max_workers,
                  .stall_timeout = options_.worker_stall_timeout,
                  .idle_timeout = options_.worker_idle_timeout}) {
    for (auto& context : contexts_) keep_running_.push_back(asio::make_work_guard(*context));
  }

  ~Core() {
    StopContexts();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !serving_; });
  }

  Result<void> ListenAndServe();
  Result<void> Shutdown(std::chrono::milliseconds deadline);
  unsigned short Port() const { return port_.load(); }

  const ServerOptions& Options() const { return options_; }
  bool ShuttingDown() const { return shutting_down_.load(std::memory_order_relaxed); }
  WorkerPool& Workers() { return workers_; }
  const WorkerPool& Workers() const { return workers_; }
  RequestIds& Ids() { return ids_; }
  void Unregister(Session* session);

  // The handler does not throw: a handler's exception is a bug that the
  // router's recovery stage, the one catch site, turns into a 500.
  void RunHandler(Request& request, Response& response) const { handler_(request, response); }

 private:
  Result<void> Listen(unsigned short port);
  void Accept();
  void OnAccept(const beast::error_code& ec, Socket socket);
  void RunIo(asio::io_context& context);
  void StopContexts() {
    for (auto& context : contexts_) context->stop();
  }
  // One event loop per I/O thread, each connection on one of them: no thread
  // wakes another to run a connection's work.
  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts(unsigned n) {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (unsigned i = 0; i < n; ++i) {
      contexts.push_back(std::make_unique<asio::io_context>(1));
      // A context opens its epoll and timer descriptors with its first socket
      // or timer. Open them now: out of descriptors, that first socket would
      // throw inside the accept handler and the server would accept no more.
      asio::steady_timer warm_up(*contexts.back());
    }
    return contexts;
  }

  const ServerOptions options_;
  const Handler handler_;
  RequestIds ids_;
  std::atomic<unsigned short> port_{0};
  std::atomic<bool> shutting_down_{false};

  // Guards the acceptor, the session registry and serving_. Taken once per
  // connection, never per request. Declared before the io_context because
  // sessions destroyed with it unregister themselves here.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
  bool serving_ = false;

  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
  std::size_t next_context_ = 0;  // guarded by mutex_
  tcp::acceptor acceptor_{*contexts_.front()};
  asio::steady_timer accept_retry_{*contexts_.front()};
  std::chrono::milliseconds accept_delay_{0};  // guarded by mutex_; 0 after a success
  // Last, so that it is destroyed first: queued requests still run and
  // post their answers to loops that are still there.
  WorkerPool workers_;
};

// One connection: reads requests, runs them, writes the answers, in order.
// Every member function runs on the session's loop, whose one thread is the
// only one that touches it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Core& core, Socket socket)
      : core_(core),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        buffer_(core.Options().header_limit + kReadAhead) {}
  ~Session() { core_.Unregister(this); }

  LoopExecutor Executor() { return socket_.get_executor(); }

  void Start() {
    beast::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    auto endpoint = socket_.remote_endpoint(ec);
    if (!ec) {
      auto address = endpoint.address();
      if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
      remote_ip_ = address.to_string();
    }
    ReadRequest();
  }

  // Idle connections close now; busy ones after their current answer.
  void BeginShutdown() {
    closing_ = true;
    if (state_ == State::kIdle || state_ == State::kDraining) Close();
  }

 private:
  // kIdle: waiting for the first byte of a request; kReading: reading one.
  enum class State { kIdle, kReading, kHandling, kWriting, kDraining, kClosed };

  // The one deadline of the connection, moved at each step: no first byte
  // within the idle limit, no whole header within the header limit, no
  // progress on a body within the idle limit, no write progress within the
  // write limit. Running handlers have none.
  //
  // Moving the deadline later, as nearly every step of a busy connection
  // does, only records it: the timer stays set for the earlier time and,
  // when it fires, waits again for the deadline then current. Only a
  // deadline earlier than the timer's resets it. So a request costs no
  // timer operation of its own.
  void Arm(std::chrono::milliseconds limit) {
    deadline_ = Clock::now() + limit;
    if (!timer_waiting_ || timer_.expiry() > deadline_) WaitForDeadline();
  }

  void Disarm() { deadline_ = kNoDeadline; }

  void WaitForDeadline() {
    timer_.expires_at(deadline_);  // a wait still pending completes as cancelled
    timer_waiting_ = true;
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) { self->OnTimer(ec); });
  }

  void OnTimer(beast::error_code ec) {
    if (ec || Closed()) return;  // replaced by a new wait, or closed
    timer_waiting_ = false;
    if (deadline_ == kNoDeadline) return;
    if (Clock::now() >= deadline_) return Close();
    WaitForDeadline();
  }

  void ReadRequest() {
    if (buffer_.size() > 0) return ReadHeader();
    if (core_.ShuttingDown()) return Close();
    state_ = State::kIdle;
    // An idle connection keeps no large buffer.
    if (buffer_.capacity() > kFirstRead) buffer_.shrink_to_fit();
    Arm(core_.Options().idle_timeout);
    socket_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (self->Closed()) return;
                              // End of stream between requests: the client is done.
                              if (ec) return self->Close();
                              self->buffer_.commit(n);
                              self->ReadHeader();
                            });
  }

  void ReadHeader() {
    state_ = State::kReading;
    Arm(core_.Options().header_timeout);
    parser_.emplace();
    ConfigureParser(*parser_, core_.Options());
    bhttp::async_read_header(socket_, buffer_, *parser_,
                             beast::bind_front_handler(&Session::OnHeader, shared_from_this()));
  }

  void OnHeader(beast::error_code ec, std::size_t header_bytes) {
    if (Closed()) return;
    if (ec) return OnReadError(ec);
    if (unsigned status = HeaderFault(parser_->get(), header_bytes, core_.Options()))
      return Refuse(status, {});
    if (parser_->is_done()) return Dispatch();
    const auto& header = parser_->get();
    // Clients such as curl wait for this before they send the body.
    if (header.version() >= 11 && beast::iequals(header[bhttp::field::expect], "100-continue")) {
      Arm(core_.Options().write_timeout);
      asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (self->Closed()) return;
                          if (ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  // Piece by piece, so that each piece moves the deadline.
  void ReadBody() {
    Arm(core_.Options().idle_timeout);
    bhttp::async_read_some(socket_, buffer_, *parser_,
                           beast::bind_front_handler(&Session::OnBody, shared_from_this()));
  }

  void OnBody(beast::error_code ec, std::size_t) {
    if (Closed()) return;
    if (ec) return OnReadError(ec);
    if (!parser_->is_done()) return ReadBody();
    Dispatch();
  }

  void OnReadError(const beast::error_code& ec) {
    unsigned status = RefusalFor(ec);
    if (status == 0) return Close();
    Refuse(status, status == 413 ? kTooLargeBody : std::string_view());
  }

  void Dispatch() {
    auto message = parser_->release();
    version_ = message.version();
    head_request_ = message.method() == bhttp::verb::head;
    keep_alive_ = message.keep_alive();

    Request request = ToRequest(message, remote_ip_);
    // The caller's id when it is sane, else a new one; kept here for the
    // reply head, since the request moves to a worker.
    if (std::string_view given = request.Header("X-Request-Id"); SaneRequestId(given)) {
      request_id_.Assign(given);
    } else {
      NewRequestId();
    }
    request.SetRequestId(request_id_.View());

    const auto& run_inline = core_.Options().run_inline;
    if (run_inline && run_inline(request)) {
      Response response;
      request.SetMustNotBlock(true);
      core_.RunHandler(request, response);
      if (!response.deferred) return Write(std::move(response));
      request.SetMustNotBlock(false);  // it would wait: a worker runs it again
    }

    state_ = State::kHandling;
    Disarm();  // handlers take as long as they take
    context_ = request.Ctx();
    ++watch_;
    WatchClient();
    core_.Workers().Post([self = shared_from_this(), request = std::move(request),
                          work = asio::make_work_guard(Executor())]() mutable {
      Response response;
      self->core_.RunHandler(request, response);
      asio::post(self->Executor(),
                 [self, response = std::move(response)]() mutable { self->OnHandled(std::move(response)); });
    });
  }

  // What the client socket shows now, without taking anything from it:
  // kInput, bytes of a next request; kEnded, end of input has arrived
  // (perhaps behind such bytes); kGone, a reset or a socket error.
  enum class Peer { kQuiet, kInput, kEnded, kGone };
  Peer LookAtClient() {
    pollfd ready{socket_.native_handle(), POLLIN | POLLRDHUP, 0};
    if (::poll(&ready, 1, 0) != 1) return Peer::kQuiet;
    if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return Peer::kGone;
    if ((ready.revents & POLLRDHUP) != 0) return Peer::kEnded;
    return Peer::kInput;
  }

  // While a worker runs the request, notice a client that goes away, so that
  // the connection closes without an answer and the request's context is
  // cancelled: database work stops early. A reset or a socket error means
  // gone. End of input alone may mean either: the client closed its socket
  // (a browser tab, a killed process, a proxy whose own client left), or it
  // shut down only its sending side and still reads, which is legal. An
  // HTTP/1.1 client is asked which with an interim 102: a closed socket
  // answers it with a reset, a reading client skips it. HTTP/1.0 has no 1xx,
  // so there end of input counts as gone. Pipelined bytes of a next request
  // are never consumed here: once they are there, input is no longer
  // watched (an end of input after them goes unseen), only errors are.
  void WatchClient() {
    socket_.async_wait(tcp::socket::wait_error,
                       beast::bind_front_handler(&Session::OnClientError, shared_from_this(), watch_));
    WatchInput();
  }

  // Whether a completion of the client watch belongs to the request running now.
  bool Watching(std::uint64_t watch) const { return state_ == State::kHandling && watch == watch_; }

  void OnClientError(std::uint64_t watch, beast::error_code ec) {
    if (ec || !Watching(watch)) return;
    // Urgent data also ends the wait; then stop watching rather than spin.
    if (LookAtClient() == Peer::kGone) ClientGone();
  }

  void WatchInput() {
    switch (LookAtClient()) {
      case Peer::kGone:
        return ClientGone();
      case Peer::kEnded:
        return AskAfterEndOfInput();
      case Peer::kInput:
        return;  // the next request; it stays where it is until this one is answered
      case Peer::kQuiet:
        break;
    }
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this(), watch = watch_](beast::error_code ec) {
                         if (!ec && self->Watching(watch)) self->WatchInput();
                       });
  }

  void AskAfterEndOfInput() {
    if (version_ < 11) return ClientGone();
    interim_writing_ = true;
    Arm(core_.Options().write_timeout);
    asio::async_write(
        socket_, asio::buffer(kProcessing.data(), kProcessing.size()),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnInterimWritten(ec); });
  }

  // A closed client answers the interim answer with a reset, which the
  // error watch sees; a client that still reads now waits for the real one.
  void OnInterimWritten(beast::error_code ec) {
    interim_writing_ = false;
    if (Closed()) return;
    if (ec) return ClientGone();
    Disarm();
    if (held_) {
      Response response = std::move(*held_);
      held_.reset();
      OnHandled(std::move(response));
    }
  }

  // Nobody is left to answer: Close cancels the request's work, and nothing
  // is sent.
  void ClientGone() { Close(); }

  void OnHandled(Response response) {
    // The answer must not overtake, or interleave with, an interim one
    // still on its way out; it follows once that is written.
    if (interim_writing_ && !Closed()) {
      held_ = std::move(response);
      return;
    }
    context_.reset();
    beast::error_code ec;
    socket_.cancel(ec);  // ends the client watch
    if (state_ == State::kClosed) return;
    Write(std::move(response));
  }

  // Answers a request that cannot be read, then closes the connection.
  void Refuse(unsigned status, std::string_view json_body) {
    NewRequestId();
    closing_ = true;
    drain_after_write_ = true;
    head_request_ = false;
    // Answer in the version of the refused request when its start line was read.
    if (parser_ && parser_->got_some()) version_ = parser_->get().version() == 10 ? 10 : 11;
    Response response;
    response.status = status;
    if (!json_body.empty()) {
      response.headers.emplace_back("Content-Type", std::string(kJsonType));
      response.body.assign(json_body);
    }
    Write(std::move(response));
  }

  void Write(Response response) {
    state_ = State::kWriting;
    keep_alive_ = keep_alive_ && !closing_ && !core_.ShuttingDown();
    if (auto fault = Build(response)) {
      log::Printf("http: cannot write response to request {}: {}", request_id_.View(), fault);
      Response failure;
      failure.status = 500;
      Build(failure);
    }
    sent_ = 0;
    WriteSome();
  }

  // Piece by piece, so that each piece moves the deadline: a client that
  // stops reading is cut off, a slow one that reads is not.
  void WriteSome() {
    Arm(core_.Options().write_timeout);
    std::array<asio::const_buffer, 2> rest;
    asio::const_buffer body(body_view_.data(), body_view_.size());
    if (sent_ < head_.size()) {
      rest = {asio::buffer(head_) + sent_, body};
    } else {
      rest = {body + (sent_ - head_.size()), asio::const_buffer()};
    }
    socket_.async_write_some(rest, beast::bind_front_handler(&Session::OnWriteSome, shared_from_this()));
  }

  void OnWriteSome(beast::error_code ec, std::size_t n) {
    if (Closed()) return;
    sent_ += n;
    if (!ec && sent_ < head_.size() + body_view_.size()) return WriteSome();
    body_ = {};
    body_view_ = {};
    if (!ec && file_ && !file_->Loaded()) return WriteFilePiece();
    file_.reset();
    OnWritten(ec);
  }

  // A file body goes out a piece at a time, each read just before it is
  // sent, so a download holds one piece in memory, never the file. (The
  // read runs on the I/O thread; a piece usually comes from the page cache.)
  void WriteFilePiece() {
    std::uint64_t left = file_->Size() - file_offset_;
    if (left == 0) {
      file_.reset();
      file_piece_.reset();
      return OnWritten({});
    }
    // Not zeroed: every byte sent is read into it first.
    if (!file_piece_) file_piece_.reset(new char[kFilePiece]);
    ssize_t n = ::pread(file_->Fd(), file_piece_.get(),
                        static_cast<std::size_t>(std::min<std::uint64_t>(left, kFilePiece)),
                        static_cast<off_t>(file_offset_));
    // Shrunk or unreadable since it was opened: the promised length cannot
    // be kept, so the connection ends.
    if (n <= 0) return Close();
    file_offset_ += static_cast<std::uint64_t>(n);
    Arm(core_.Options().write_timeout);
    asio::async_write(socket_, asio::buffer(file_piece_.get(), static_cast<std::size_t>(n)),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (self->Closed()) return;
                        if (ec) return self->OnWritten(ec);
                        self->WriteFilePiece();
                      });
  }

  void NewRequestId() {
    auto id = core_.Ids().Next();
    request_id_.Assign(std::string_view(id.data(), id.size()));
  }

  // Puts the reply's head into head_ and its body into body_ (or file_).
  // Returns why it cannot, or nullptr.
  const char* Build(Response& response) {
    head_.clear();
    if (head_.capacity() > kHeadKept) head_.shrink_to_fit();
    body_.clear();
    body_view_ = {};
    unsigned status = response.status;
    if (status > 999) return "invalid status code";
    head_ += "HTTP/";
    head_ += static_cast<char>('0' + version_ / 10);
    head_ += '.';
    head_ += static_cast<char>('0' + version_ % 10);
    head_ += ' ';
    head_ += static_cast<char>('0' + status / 100);
    head_ += static_cast<char>('0' + status / 10 % 10);
    head_ += static_cast<char>('0' + status % 10);
    head_ += ' ';
    auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
    head_.append(reason.data(), reason.size());
    head_ += "\r\n";

    std::string_view explicit_length;
    bool has_date = false;
    const auto& headers = response.headers;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      std::string_view name = headers[i].first;
      if (beast::iequals(name, "Content-Length")) {
        explicit_length = headers[i].second;
        continue;
      }
      if (beast::iequals(name, "Connection")) {
        if (beast::iequals(headers[i].second, "close")) keep_alive_ = false;
        continue;
      }
      if (beast::iequals(name, "Transfer-Encoding")) continue;
      // Fields of one name go out together, where the first of them stood.
      bool seen = false;
      for (std::size_t j = 0; j < i && !seen; ++j) seen = beast::iequals(headers[j].first, name);
      if (seen) continue;
      has_date = has_date || beast::iequals(name, "Date");
      for (std::size_t j = i; j < headers.size(); ++j) {
        if (j == i || beast::iequals(headers[j].first, name)) {
          if (!AddField(headers[j].first, headers[j].second)) return "header field too large";
        }
      }
    }
    AddField("X-Request-Id", request_id_.View());
    if (!has_date) AddField("Date", HttpDateNow());

    bool no_body = (status >= 100 && status < 200) || status == 204 || status == 304;
    if (no_body) {
      // These statuses carry neither a body nor a length.
    } else if (head_request_) {
      // The length of the body a GET would have had; no body is sent.
      if (!explicit_length.empty()) {
        if (!AddField("Content-Length", explicit_length)) return "header field too large";
      } else {
        AddLength(response.file ? response.file->Size() : response.body.size());
      }
    } else if (response.file) {
      // A loaded file goes out with the head; any other after it
      // (WriteFilePiece).
      AddLength(response.file->Size());
      file_ = std::move(response.file);
      file_offset_ = 0;
      if (file_->Loaded()) body_view_ = file_->Content();
    } else {
      AddLength(response.body.size());
      body_ = std::move(response.body);
      body_view_ = body_;
    }
    // HTTP/1.1 keeps the connection unless told; HTTP/1.0 closes it unless told.
    if (version_ >= 11 && !keep_alive_) AddField("Connection", "close");
    if (version_ < 11 && keep_alive_) AddField("Connection", "keep-alive");
    head_ += "\r\n";
    return nullptr;
  }

  // One header field, its value without surrounding blanks; false when a
  // part is longer than a field may be.
  bool AddField(std::string_view name, std::string_view value) {
    if (name.size() + 2 > kFieldPartMax || value.size() + 2 > kFieldPartMax) return false;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    head_.append(name);
    head_ += ": ";
    head_.append(value);
    head_ += "\r\n";
    return true;
  }

  void AddLength(std::uint64_t length) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    AddField("Content-Length", std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }

  void OnWritten(beast::error_code ec) {
    if (ec) return Close();
    if (drain_after_write_) return Drain();
    if (!keep_alive_) {
      socket_.shutdown(tcp::socket::shutdown_send, ec);
      return Close();
    }
    ReadRequest();
  }

  // The answer is out: send end-of-stream, discard what the client still
  // sends for a bounded time, then close.
  void Drain() {
    state_ = State::kDraining;
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec || core_.ShuttingDown()) return Close();
    Arm(std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime));
    DrainSome();
  }

  void DrainSome() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(64 * 1024),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec || self->state_ != State::kDraining) return self->Close();
                              self->DrainSome();
                            });
  }

  // A completion can be queued with success just before the connection is
  // closed (by a deadline or a shutdown); it must not carry on. A read that
  // carried on would run a request whose answer can no longer be sent.
  bool Closed() const { return state_ == State::kClosed; }

  void Close() {
    if (state_ == State::kClosed) return;
    state_ = State::kClosed;
    // A request still running can no longer be answered: stop its work.
    if (context_) context_->Cancel();
    Disarm();
    timer_.cancel();  // its wait holds the session
    file_.reset();
    beast::error_code ec;
    socket_.close(ec);
  }

  Core& core_;
  Socket socket_;
  LoopTimer timer_;
  Clock::time_point deadline_ = kNoDeadline;
  bool timer_waiting_ = false;  // a wait of timer_ is pending, set for timer_.expiry()
  beast::flat_buffer buffer_;   // kept across requests of the connection; bounded
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string head_;                      // of the reply being written; kept across requests
  std::string body_;                      // of the reply being written
  std::string_view body_view_;            // what goes out after the head: body_ or a loaded file
  std::size_t sent_ = 0;                  // bytes of head_ and body_view_ written
  std::shared_ptr<const BodyFile> file_;  // a file body still to send
  std::uint64_t file_offset_ = 0;
  std::unique_ptr<char[]> file_piece_;
  std::string remote_ip_;
  RequestIdText request_id_;  // of the request being answered
  State state_ = State::kIdle;
  unsigned version_ = 11;
  bool head_request_ = false;
  bool keep_alive_ = true;
  bool closing_ = false;  // close after the current answer
  bool drain_after_write_ = false;
  std::optional<Context> context_;  // of the request a worker is running
  std::uint64_t watch_ = 0;         // which request the client watch belongs to
  bool interim_writing_ = false;    // an interim answer is on its way out
  std::optional<Response> held_;    // a final answer waiting for the interim one
};

void Core::Unregister(Session* session) {
  std::lock_guard lock(mutex_);
  sessions_.erase(session);
  if (sessions_.empty()) changed_.notify_all();
}

Result<void> Core::Listen(unsigned short port) {
  const std::string address = options_.host + ":" + options_.port;
  auto fail = [&](std::string_view step, const beast::error_code& ec) {
    beast::error_code ignored;
    acceptor_.close(ignored);
    return Error{"listen tcp " + address + ": " + std::string(step) + ": " + LowerFirst(ec.message())};
  };
  beast::error_code ec;
  tcp::endpoint endpoint;
  if (!options_.host.empty()) {
    auto host = asio::ip::make_address(options_.host, ec);
    if (ec) return Error{"listen tcp " + address + ": invalid address"};
    endpoint = tcp::endpoint(host, port);
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return fail("socket", ec);
  } else {
    // Dual-stack where the machine has IPv6, IPv4 only otherwise.
    endpoint = tcp::endpoint(asio::ip::address_v6::any(), port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
      acceptor_.set_option(asio::ip::v6_only(false), ec);
      if (ec) acceptor_.close(ec);
    }
    if (!acceptor_.is_open()) {
      endpoint = tcp::endpoint(asio::ip::address_v4::any(), port);
      acceptor_.open(endpoint.protocol(), ec);
      if (ec) return fail("socket", ec);
    }
  }
  acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor_.bind(endpoint, ec);
  if (ec) return fail("bind", ec);
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  port_ = acceptor_.local_endpoint(ec).port();
  return {};
}

// Called with mutex_ held.
void Core::Accept() {
  auto& context = *contexts_[next_context_++ % contexts_.size()];
  acceptor_.async_accept(context.get_executor(), [this](const beast::error_code& ec, Socket socket) {
    OnAccept(ec, std::move(socket));
  });
}

void Core::OnAccept(const beast::error_code& ec, Socket socket) {
  // Declared before the lock: a session that has already finished on another
  // thread dies with this reference, and its destructor takes the lock.
  std::shared_ptr<Session> session;
  std::lock_guard lock(mutex_);
  if (ShuttingDown() || !acceptor_.is_open()) return;  // the socket closes with its destructor
  if (ec) {
    // Out of descriptors and the like: wait rather than spin, longer each
    // time the error repeats, so the log is not flooded either.
    accept_delay_ =
        accept_delay_.count() == 0 ? kFirstAcceptRetry : std::min(accept_delay_ * 2, kLastAcceptRetry);
    log::Printf("http: Accept error: {}; retrying in {}ms", ec.message(), accept_delay_.count());
    accept_retry_.expires_after(accept_delay_);
    accept_retry_.async_wait([this](const beast::error_code& ec) {
      if (ec) return;
      std::lock_guard lock(mutex_);
      if (!ShuttingDown()) Accept();
    });
    return;
  }
  accept_delay_ = {};
  session = std::make_shared<Session>(*this, std::move(socket));
  sessions_.emplace(session.get(), session);
  asio::dispatch(session->Executor(), [session] { session->Start(); });
  Accept();
}

void Core::RunIo(asio::io_context& context) {
  // Handlers do not throw; should one anyway, the thread keeps serving.
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& e) {
      log::Printf("http: I/O thread caught: {}", e.what());
    }
  }
}

Result<void> Core::ListenAndServe() {
  auto port = ParsePort(options_.port);
  if (!port) return Error{"listen tcp: address " + options_.port + ": invalid port"};
  {
    std::lock_guard lock(mutex_);
    if (ShuttingDown()) return {};
    if (serving_) return Error{"http: server already serving"};
    if (auto listened = Listen(*port); !listened) return listened;
    serving_ = true;
    Accept();
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < contexts_.size(); ++i)
    threads.emplace_back([this, i] { RunIo(*contexts_[i]); });
  RunIo(*contexts_.front());
  for (auto& thread : threads) thread.join();
  {
    std::lock_guard lock(mutex_);
    serving_ = false;
  }
  changed_.notify_all();
  return {};
}

Result<void> Core::Shutdown(std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  std::vector<std::weak_ptr<Session>> open;
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
    beast::error_code ec;
    acceptor_.close(ec);  // new connections are refused from here on
    accept_retry_.cancel();
    // From now on each loop ends by itself once its last connection is gone.
    for (auto& guard : keep_running_) guard.reset();
    open.reserve(sessions_.size());
    for (const auto& entry : sessions_) open.push_back(entry.second);
  }
  // The message holds no reference: a session that ends meanwhile may be the
  // last work of its loop, which then stops and never runs the message, and
  // a reference held there would keep the session, and this wait, for good.
  for (auto& weak : open) {
    if (auto session = weak.lock()) {
      asio::post(session->Executor(), [weak] {
        if (auto alive = weak.lock()) alive->BeginShutdown();
      });
    }
  }
  std::unique_lock lock(mutex_);
  if (!changed_.wait_until(lock, until, [&] { return sessions_.empty(); }))
    return Error{"context deadline exceeded"};
  lock.unlock();
  StopContexts();
  return {};
}

}  // namespace

ReadOutcome ReadRequestBytes(std::string_view bytes, const ServerOptions& options) {
  RequestParser parser;
  ConfigureParser(parser, options);
  ReadOutcome outcome;
  beast::error_code ec;
  // Offers the parser what is left, as the read operations do with their
  // buffer, until `done`; the end of the bytes is the connection's end of
  // stream.
  auto read_until = [&](auto done) {
    while (!done()) {
      if (outcome.consumed == bytes.size()) return parser.put_eof(ec);
      std::size_t used =
          parser.put(asio::buffer(bytes.data() + outcome.consumed, bytes.size() - outcome.consumed), ec);
      outcome.consumed += used;
      if (ec == bhttp::error::need_more) {
        ec = {};
        if (used == 0) return parser.put_eof(ec);
      }
      if (ec) return;
    }
  };
  auto refuse = [&](unsigned status) {
    outcome.kind = status == 0 ? ReadOutcome::kClosed : ReadOutcome::kRefused;
    outcome.status = status;
    return outcome;
  };

  read_until([&] { return parser.is_header_done(); });
  if (ec) return refuse(RefusalFor(ec));
  if (!parser.is_header_done()) return refuse(0);
  if (unsigned status = HeaderFault(parser.get(), outcome.consumed, options)) return refuse(status);
  if (!parser.is_done()) {
    // The body: as a session reads it after the header checks.
    parser.eager(true);
    read_until([&] { return parser.is_done(); });
    if (ec) return refuse(RefusalFor(ec));
    if (!parser.is_done()) return refuse(0);
  }
  auto message = parser.release();
  outcome.kind = ReadOutcome::kRequest;
  outcome.request = ToRequest(message, {});
  return outcome;
}

struct Server::Impl : Core {
  using Core::Core;
};

Server::Server(ServerOptions options, std::function<void(Request&, Response&)> handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

Server::~Server() = default;

Result<void> Server::ListenAndServe() { return impl_->ListenAndServe(); }

Result<void> Server::Shutdown(std::chrono::milliseconds deadline) { return impl_->Shutdown(deadline); }

unsigned short Server::Port() const { return impl_->Port(); }

std::size_t Server::WorkerThreads() const { return impl_->Workers().Threads(); }

std::size_t Server::BusyWorkers() const { return impl_->Workers().Busy(); }

}  // namespace lorvane::http
