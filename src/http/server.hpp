#pragma once
// The HTTP/1.1 server: I/O threads read and write, an elastic worker pool runs
// the (blocking) request handling, and a shutdown lets requests in flight
// finish.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"
#include "utils/result.hpp"

namespace lorvane::http {

struct ServerOptions {
  // host + ":" + port is the listen address; an empty host means all
  // interfaces, otherwise an IP address. "0" picks a free port.
  std::string host;
  std::string port = "8080";
  std::size_t body_limit = 32 * 1024 * 1024;
  std::size_t header_limit = 64 * 1024;
  // Slow and idle clients: the whole header must arrive within
  // header_timeout of its first byte; a connection waits idle_timeout for
  // the next request (and for each piece of a body); a reply that makes no
  // progress for write_timeout ends the connection.
  std::chrono::milliseconds header_timeout{30000};
  std::chrono::milliseconds idle_timeout{120000};
  std::chrono::milliseconds write_timeout{60000};
  unsigned io_threads = 2;
  // Handler threads: this many kept, taking requests in order; when requests
  // wait and none has started for worker_stall_timeout, each waiting one
  // gets a thread of its own, up to max_workers. Those end after
  // worker_idle_timeout without work.
  unsigned workers = 32;
  unsigned max_workers = 1024;
  std::chrono::milliseconds worker_stall_timeout{50};
  std::chrono::milliseconds worker_idle_timeout{10000};
  // Requests for which this answers true are handled on the I/O thread
  // (cheap answers that never block, such as the CORS preflight).
  std::function<bool(const Request&)> run_inline;
};

// What a connection makes of the bytes a client has sent: one request, a
// refusal answered with a status before the connection closes (400, 413,
// 431, 501), or a close without an answer (the bytes end before the request
// does). The same parser limits and framing checks as the connections.
struct ReadOutcome {
  enum Kind { kRequest, kRefused, kClosed };
  Kind kind = kClosed;
  unsigned status = 0;             // of a refusal
  std::optional<Request> request;  // of kRequest
  std::size_t consumed = 0;        // bytes the request took; the next one starts there
};
ReadOutcome ReadRequestBytes(std::string_view bytes, const ServerOptions& options);

class Server {
 public:
  // handler must not throw: the router (Router::Serve) is the one place that
  // recovers from a handler's exception, and the server runs it.
  Server(ServerOptions options, std::function<void(Request&, Response&)> handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and serves until Shutdown; returns no error after a shutdown and
  // the cause otherwise ("listen tcp :8080: bind: address already in use").
  Result<void> ListenAndServe();
  // Safe from any thread: stops accepting, closes idle connections and waits
  // for requests in flight. Fails with "context deadline exceeded" when they
  // are still running at the deadline.
  Result<void> Shutdown(std::chrono::milliseconds deadline);
  // The bound port once listening (for port "0"), else 0.
  unsigned short Port() const;
  // Handler threads now, and those running a request.
  std::size_t WorkerThreads() const;
  std::size_t BusyWorkers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorvane::http
