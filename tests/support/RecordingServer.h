#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/HttpClient.h"
#include "support/TimeScale.h"

namespace osmi::testing {

using HeaderList = platform::HttpHeaders;

// One request as it reached the server.
struct RecordedRequest {
  std::string method;
  // As on the request line: "/path?query", or the absolute form
  // "http://host/path?query" when the client took the server for a proxy.
  std::string target;
  HeaderList headers;  // in order of arrival, names as sent
  std::string body;    // de-chunked when sent chunked

  // First value of a header field, name compared case-blind.
  std::optional<std::string> header(const std::string& name) const;
  // The target's query without "?", or "" when it has none.
  std::string query() const;
};

// What the server answers to one request.
struct Reply {
  int status = 200;
  HeaderList headers;  // sent as given; Content-Length is added unless present
  std::string body;
  // Waited before the first byte of the answer goes out (cut short when the
  // server stops).
  std::chrono::milliseconds delay{0};
  // Sends the body gzip-coded with "Content-Encoding: gzip".
  bool gzip = false;
  // Closes the connection after reading the request, without an answer.
  bool dropConnection = false;
  // Sends the body chunked ("Transfer-Encoding: chunked", no
  // Content-Length), in chunks of at most 4096 bytes.
  bool chunked = false;
  // Closes the connection once this many bytes of the body, as coded on
  // the wire (chunk lines included), went out: a cut-off answer.
  std::optional<std::size_t> cutOffAfter = std::nullopt;
  // Sends the head at once, then the body one byte at a time, pausing this
  // long before each (until the server stops).
  std::chrono::milliseconds trickle{0};
  // Instead of an answer, "HTTP/1.1 100 Continue" again and again, pausing
  // this long between them, until the server stops.
  std::chrono::milliseconds endlessContinue{0};

  // 200 with the body and, when given, "Content-Type".
  static Reply text(std::string body, std::string contentType = "");
  // A redirect (301, 302, 303, 307, ...) to the location, as given.
  static Reply redirect(int status, std::string location);
  // No answer: the connection closes once the request is read.
  static Reply dropped();
  // This reply, sent after the delay.
  Reply withDelay(std::chrono::milliseconds wait) const;
};

// A real HTTP/1.1 server on 127.0.0.1 with an ephemeral port, serving on
// threads of its own. It records every request and answers from a queue
// of scripted replies, then with the default reply (200, empty body).
// Connections are kept alive unless the client says otherwise. Any process
// in the same network namespace can reach it (the end-to-end tests point
// the tool at baseURL()).
//
// Every member may be called from any thread.
class RecordingServer {
 public:
  RecordingServer();   // listening when it returns; throws when it cannot bind
  ~RecordingServer();  // stops and joins every thread
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" (no trailing "/").
  std::string baseURL() const;

  // Queues a reply for the next request that finds the queue non-empty.
  void enqueue(Reply reply);
  // The answer once the queue is empty.
  void setDefaultReply(Reply reply);

  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // True once at least count requests have arrived, false after timeout.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout =
                                              scaledLimit(std::chrono::seconds(30))) const;
  // Forgets the recorded requests and the queued replies.
  void reset();

 private:
  void acceptLoop();
  void serveConnection(int fd);
  Reply nextReply();
  bool pause(std::chrono::milliseconds delay);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::deque<Reply> queue_;
  Reply defaultReply_;
  std::vector<std::thread> connectionThreads_;
  std::vector<int> openFds_;
};

// gzip stream of the bytes (stored blocks): what a server sends as
// "Content-Encoding: gzip".
std::string gzipBytes(const std::string& bytes);

// A small gzip stream (deflate at its best) that inflates to `size` zero
// bytes; served with "Content-Encoding: gzip" as the body as it is.
std::string gzipBomb(std::size_t size);
// A gzip stream (deflate at its best) of `fillerSize` times `filler`, then
// `tail`: a reply that is small on the wire and large once inflated.
std::string gzipDeflated(std::size_t fillerSize, char filler, const std::string& tail);

}  // namespace osmi::testing
