#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osmi::platform {

// An HTTP proxy. A port of 0 means no proxy at all.
struct HttpProxy {
  std::string host;
  int32_t port = 0;
  // Sent only after the proxy's 407 challenge, in the scheme it names
  // (Basic, Digest, NTLM, ...). For NTLM "domain\user" gives the domain.
  std::optional<std::string> userName;
  std::optional<std::string> password;
};

// Takes an answer's body as it arrives, in place of HttpResponse::body, so
// that a large body need not be held in memory.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // Another answer begins (after a redirect, a 100 or a proxy's challenge):
  // what was taken so far belongs to an earlier one. False ends the
  // exchange as failed.
  virtual bool restart() = 0;
  // Bytes of the body, content coding undone. False ends the exchange as
  // failed. A body cut short of its declared length fails the exchange
  // after the sink took what arrived.
  virtual bool write(const uint8_t* data, std::size_t size) = 0;
};

// One synchronous exchange. Nothing here reads the environment's or the
// system's proxy settings, and TLS certificates are always validated.
struct HttpRequest {
  std::string url;  // absolute http or https URL
  std::string method = "POST";
  std::vector<uint8_t> body;
  // Header lines "Name: value"; "Name:" keeps the client from sending a
  // field of its own (Content-Type, Accept, Expect).
  std::vector<std::string> headers;
  // The Accept-Encoding value; the answer is decoded accordingly. Empty:
  // no such field and no decoding.
  std::string acceptEncoding;
  std::optional<HttpProxy> proxy;

  // The request ends when no byte was sent or received for this long...
  std::chrono::milliseconds idleTimeout{10000};
  // ...or for half as long again while a body that fitted in the socket's
  // send buffer waits for the answer.
  bool longerIdleWhileBodyBuffered = false;
  // However busy the peer keeps it, the exchange (redirects included) ends
  // this long after it began; half as long again for a request with a body
  // when longerIdleWhileBodyBuffered is set. Zero: no such limit.
  std::chrono::milliseconds deadline{0};
  // An answer whose body, content coding undone, grows past this many bytes
  // ends the exchange as failed, so that no peer decides how much memory
  // or disk it takes. Zero: no limit.
  std::size_t maxBodySize = 0;

  // Redirects: these statuses with a Location are followed to http and
  // https URLs, at most maxRedirects times (one more ends the request).
  // 301, 302 and 303 continue as GET without a body; any other keeps the
  // method and the body.
  std::set<long> redirectStatuses{301, 302, 303, 307};
  int maxRedirects = 5;

  // When set, the body goes here and HttpResponse::body stays empty. Owned
  // by the caller; used only during performHttpRequest.
  HttpBodySink* bodySink = nullptr;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// ASCII letter case ignored, as header names and parameter names compare.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// First value of a header field, name compared case-blind.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

struct HttpResponse {
  // False when the exchange failed before a complete answer (refused,
  // timed out, TLS failure, too many redirects, bad URL).
  bool completed = false;
  long status = 0;            // of the last answer
  HttpHeaders headers;        // of the last answer
  std::vector<uint8_t> body;  // of the last answer, content coding undone
  std::string error;          // why it did not complete, for logs and tests
  bool bodyTooLarge = false;  // it failed because of maxBodySize

  // First value of a header field, name compared case-blind.
  std::optional<std::string> header(const std::string& name) const;
};

// Runs the exchange on the calling thread. Cookies, reusable connections
// and the proxy credentials that a proxy accepted are shared by every
// exchange of the process.
HttpResponse performHttpRequest(const HttpRequest& request);

}  // namespace osmi::platform
