/*
 * Runs a loopback HTTP/1.1 test server. One accept thread polls the listening socket and starts a
 * thread per connection. Each connection thread parses requests through Connection and
 * readRequest, records them, takes the next scripted Reply and writes it with sendReply. The
 * recorded requests, reply queue, default reply, threads and open descriptors all sit behind
 * mutex_, and changed_ wakes both waitForRequests callers and paused replies. The destructor sets
 * stopping_ and shuts down the open sockets, so every 50 ms poll loop notices and returns before
 * the threads are joined.
 */
#include "support/RecordingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace osmi::testing {
namespace {

using platform::equalsIgnoringCase;
using platform::findHeader;

// Drops leading spaces and tabs, and trailing spaces, tabs and carriage returns, so "  gzip \r"
// becomes "gzip". All-blank text gives "".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Unknown codes still get a reason phrase, so the status line stays well-formed; for example, 418
// is sent as "HTTP/1.1 418 Status".
const char* reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// The 256-entry table is built once, on the first call, by the static lambda. After that each byte
// costs one lookup, starting from all bits set and inverting them at the end. The result fills the
// gzip trailer.
uint32_t crc32(const std::string& bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      }
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

// Least significant byte first, as the gzip trailer expects; for example, 0x01020304 appends the
// bytes 04 03 02 01.
void appendLittleEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Reads from a connection with short polls, so that the server can stop.
class Connection {
 public:
  // Holds a reference to the server's stopping_ flag, so the server must outlive it. buffer_ keeps
  // bytes that were read but not yet consumed, which can include the start of the next request on
  // a kept-alive connection.
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // Fills the buffer until it holds at least size bytes; false on EOF/stop.
  bool fill(std::size_t size) {
    // Each readSome appends one whole chunk, so more than size bytes may end up buffered, and the
    // surplus stays for later calls.
    while (buffer_.size() < size) {
      if (!readSome()) {
        return false;
      }
    }
    return true;
  }

  // A line ending in CRLF (without it), or absent on EOF/stop.
  std::optional<std::string> line() {
    std::size_t searched = 0;
    for (;;) {
      const auto end = buffer_.find("\r\n", searched);
      if (end != std::string::npos) {
        std::string result = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return result;
      }
      // The next search starts one byte before the old end, which catches a CRLF whose \r came in
      // the previous read and \n in this one, without rescanning the whole buffer.
      searched = buffer_.empty() ? 0 : buffer_.size() - 1;
      if (!readSome()) {
        return std::nullopt;
      }
    }
  }

  // Expects fill to have buffered size bytes first; with fewer, it returns whatever is there.
  std::string take(std::size_t size) {
    std::string result = buffer_.substr(0, size);
    buffer_.erase(0, size);
    return result;
  }

  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE in
      // the test process. A partial send loops with the rest.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  // Each poll waits at most 50 ms, so stopping_ is rechecked regularly. A poll timeout or EINTR
  // loops again. A closed peer (recv returns 0), a failure or a stop gives false. One successful
  // recv of up to 16384 bytes gives true.
  bool readSome() {
    while (!stopping_) {
      pollfd pfd{fd_, POLLIN, 0};
      const int ready = ::poll(&pfd, 1, 50);
      if (ready < 0 && errno != EINTR) {
        return false;
      }
      if (ready <= 0) {
        continue;
      }
      char chunk[16384];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
};

// Reads one request; absent when the connection ended first.
std::optional<RecordedRequest> readRequest(Connection& connection, bool& keepAlive) {
  // Blank lines before the request line are skipped. EOF here is the ordinary end of a kept-alive
  // connection.
  std::optional<std::string> requestLine;
  do {
    requestLine = connection.line();
    if (!requestLine) {
      return std::nullopt;
    }
  } while (requestLine->empty());  // tolerate stray CRLFs between requests

  RecordedRequest request;
  // The method ends at the first space and the version starts after the last, so the target keeps
  // any inner spaces. A line with a single space, such as "GET /", is rejected.
  const auto firstSpace = requestLine->find(' ');
  const auto lastSpace = requestLine->rfind(' ');
  if (firstSpace == std::string::npos || lastSpace == firstSpace) {
    return std::nullopt;
  }
  request.method = requestLine->substr(0, firstSpace);
  request.target = requestLine->substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string version = requestLine->substr(lastSpace + 1);

  for (;;) {
    auto headerLine = connection.line();
    if (!headerLine) {
      return std::nullopt;
    }
    if (headerLine->empty()) {
      break;
    }
    // Lines without a colon are ignored. The name is kept as sent, and only the value is trimmed.
    const auto colon = headerLine->find(':');
    if (colon == std::string::npos) {
      continue;
    }
    request.headers.emplace_back(headerLine->substr(0, colon), trim(headerLine->substr(colon + 1)));
  }

  const auto connectionField = request.header("Connection");
  // HTTP/1.1 is persistent unless it says "Connection: close"; any other version is persistent
  // only with "keep-alive". For example, HTTP/1.0 without the field gives false.
  keepAlive = version == "HTTP/1.1"
                  ? !(connectionField && equalsIgnoringCase(*connectionField, "close"))
                  : (connectionField && equalsIgnoringCase(*connectionField, "keep-alive"));

  const auto expect = request.header("Expect");
  // The interim answer goes out before the body is read, so a client that waits for it then sends
  // the body.
  if (expect && equalsIgnoringCase(*expect, "100-continue")) {
    connection.send("HTTP/1.1 100 Continue\r\n\r\n");
  }

  const auto transferEncoding = request.header("Transfer-Encoding");
  // Chunked coding takes precedence over Content-Length. Each chunk is a hex size line, the data
  // and a CRLF; for example, "1a" means 26 data bytes, so fill waits for 28 bytes, and the
  // trailing two are dropped.
  if (transferEncoding && equalsIgnoringCase(*transferEncoding, "chunked")) {
    for (;;) {
      auto sizeLine = connection.line();
      if (!sizeLine) {
        return std::nullopt;
      }
      // A size line that is not hex makes stoul throw, and serveConnection catches that and ends
      // the connection.
      const std::size_t size = std::stoul(*sizeLine, nullptr, 16);
      if (size == 0) {
        // Trailer fields up to the empty line.
        for (auto trailer = connection.line(); trailer && !trailer->empty();
             trailer = connection.line()) {
        }
        break;
      }
      if (!connection.fill(size + 2)) {
        return std::nullopt;
      }
      request.body += connection.take(size);
      connection.take(2);
    }
  } else if (const auto length = request.header("Content-Length")) {
    // A non-numeric length throws in the same way. Without either field the body stays empty.
    const std::size_t size = std::stoul(*length);
    if (!connection.fill(size)) {
      return std::nullopt;
    }
    request.body = connection.take(size);
  }
  return request;
}

// The answer's status line and fields, for a body of bodySize bytes.
std::string headOf(const Reply& reply, std::size_t bodySize, bool keepAlive) {
  // Scripted fields go out first, in order. Content-Length is derived from bodySize only when the
  // body is not chunked and the reply sets no such field, so a scripted length is sent as given
  // even if it disagrees with the body. "Connection: close" is added for a non-persistent
  // connection unless the reply names its own Connection field.
  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) {
    out += name + ": " + value + "\r\n";
  }
  if (reply.gzip) {
    out += "Content-Encoding: gzip\r\n";
  }
  if (reply.chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!findHeader(reply.headers, "Content-Length")) {
    out += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  }
  if (!keepAlive && !findHeader(reply.headers, "Connection")) {
    out += "Connection: close\r\n";
  }
  out += "\r\n";
  return out;
}

// Splits the body into chunks with lowercase hex sizes; for example, 5000 bytes become "1000" +
// 4096 bytes, then "388" + 904 bytes, then "0\r\n\r\n". An empty body gives only the terminator.
std::string chunkedOf(const std::string& body) {
  constexpr std::size_t kChunk = 4096;
  std::string out;
  char size[16];
  for (std::size_t offset = 0; offset < body.size(); offset += kChunk) {
    const std::size_t length = std::min(kChunk, body.size() - offset);
    std::snprintf(size, sizeof size, "%zx\r\n", length);
    out += size;
    out.append(body, offset, length);
    out += "\r\n";
  }
  out += "0\r\n\r\n";
  return out;
}

// Sends the answer as the reply describes it. False when the connection
// is to close afterwards (cut off, or the server stops).
bool sendReply(Connection& connection, const Reply& reply, bool headRequest, bool keepAlive,
               const std::function<bool(std::chrono::milliseconds)>& pause) {
  // This mode repeats the interim answer until a send fails or pause reports a stop, and always
  // closes the connection afterwards.
  if (reply.endlessContinue.count() > 0) {
    while (connection.send("HTTP/1.1 100 Continue\r\n\r\n") && pause(reply.endlessContinue)) {
    }
    return false;
  }
  // The body is coded before the head is built, so Content-Length counts coded bytes.
  const std::string body = reply.gzip ? gzipBytes(reply.body) : reply.body;
  // For HEAD the head still announces the full body length, while no body bytes follow.
  std::string wire = headOf(reply, body.size(), keepAlive);
  const std::size_t headLength = wire.size();
  std::size_t length = wire.size();
  if (!headRequest) {
    wire += reply.chunked ? chunkedOf(body) : body;
    // cutOffAfter counts wire bytes after the head, chunk framing included. For example, a
    // 100-byte head, 300 wire bytes and cutOffAfter 50 give length 150, and the false returned
    // below closes the connection.
    length = reply.cutOffAfter ? std::min(wire.size(), length + *reply.cutOffAfter) : wire.size();
  }
  // The head goes out at once, then each remaining byte after its own pause. A stop during a pause
  // or a failed send ends with false.
  if (reply.trickle.count() > 0) {
    if (!connection.send(wire.substr(0, headLength))) {
      return false;
    }
    for (std::size_t i = headLength; i < length; ++i) {
      if (!pause(reply.trickle) || !connection.send(wire.substr(i, 1))) {
        return false;
      }
    }
  } else if (!connection.send(length == wire.size() ? wire : wire.substr(0, length))) {
    return false;
  }
  // The connection stays open only when the whole answer went out and the request allows
  // keep-alive.
  return length == wire.size() && keepAlive;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  return findHeader(headers, name);
}

// The query ends at a following '#'; for example, "/a?x=1#f" gives "x=1", and "/a?" gives "".
std::string RecordedRequest::query() const {
  const auto mark = target.find('?');
  if (mark == std::string::npos) {
    return "";
  }
  const auto hash = target.find('#', mark);
  return target.substr(mark + 1, hash == std::string::npos ? std::string::npos : hash - mark - 1);
}

Reply Reply::text(std::string body, std::string contentType) {
  Reply reply;
  reply.body = std::move(body);
  // An empty contentType adds no Content-Type field.
  if (!contentType.empty()) {
    reply.headers.emplace_back("Content-Type", std::move(contentType));
  }
  return reply;
}

Reply Reply::redirect(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

Reply Reply::dropped() {
  Reply reply;
  reply.dropConnection = true;
  return reply;
}

// Copies this reply and changes only delay, so it chains after text or redirect.
Reply Reply::withDelay(std::chrono::milliseconds wait) const {
  Reply reply = *this;
  reply.delay = wait;
  return reply;
}

// Wraps the bytes in uncompressed stored deflate blocks of at most 65535 bytes. Each block carries
// its length and that length's one's complement, low byte first. The blocks sit between the fixed
// 10-byte header and the CRC and size trailer. The do-while emits one empty final block for empty
// input, which keeps the stream complete.
std::string gzipBytes(const std::string& bytes) {
  // Header: magic, deflate, no flags, no time, no extra flags, unknown OS.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::size_t offset = 0;
  do {
    const std::size_t size = std::min<std::size_t>(bytes.size() - offset, 65535);
    // Only the last block sets the final flag; for example, 70000 bytes give a 65535-byte block,
    // then a final 4465-byte block.
    const bool last = offset + size == bytes.size();
    out.push_back(last ? '\x01' : '\x00');  // stored block
    out.push_back(static_cast<char>(size & 0xFF));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(~size & 0xFF));
    out.push_back(static_cast<char>((~size >> 8) & 0xFF));
    out.append(bytes, offset, size);
    offset += size;
  } while (offset < bytes.size());
  appendLittleEndian32(out, crc32(bytes));
  // The size field is the input length modulo 2^32, since the cast truncates.
  appendLittleEndian32(out, static_cast<uint32_t>(bytes.size()));
  return out;
}

std::string gzipDeflated(std::size_t fillerSize, char filler, const std::string& tail) {
  z_stream stream{};
  // 31: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzipDeflated: deflateInit2 failed");
  }
  std::string out;
  // Drains deflate output in 64 KiB pieces. A completely filled buffer means more output may be
  // pending, so the loop repeats until deflate leaves space.
  const auto feed = [&stream, &out](const std::string& input, std::size_t size, int flush) {
    char buffer[1 << 16];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(size);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  // The filler is fed from one 1 MiB buffer in pieces, so a huge fillerSize needs no matching
  // memory; for example, 2.5 MiB goes in as 1 MiB, 1 MiB and 0.5 MiB.
  const std::string fillers(1 << 20, filler);
  for (std::size_t left = fillerSize; left > 0;) {
    const std::size_t piece = std::min(left, fillers.size());
    feed(fillers, piece, Z_NO_FLUSH);
    left -= piece;
  }
  // Z_FINISH with the tail flushes everything and writes the gzip trailer, and only then is the
  // stream released.
  feed(tail, tail.size(), Z_FINISH);
  deflateEnd(&stream);
  return out;
}

std::string gzipBomb(std::size_t size) { return gzipDeflated(size, '\0', ""); }

RecordingServer::RecordingServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    throw std::runtime_error("RecordingServer: socket failed");
  }
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listenFd_);
    throw std::runtime_error(std::string("RecordingServer: cannot listen: ") +
                             std::strerror(errno));
  }
  port_ = ntohs(address.sin_port);
  // The accept thread starts only once port_ is set and the socket listens, so the server is
  // reachable when the constructor returns.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RecordingServer::~RecordingServer() {
  {
    // stopping_ is set under the lock that acceptLoop also holds while adding a descriptor, so no
    // connection can slip in unseen. Shutting down the open sockets makes pending recvs return.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (int fd : openFds_) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  // Wakes every pause, so delayed, trickled or endless replies stop at once.
  changed_.notify_all();
  acceptThread_.join();
  // No new connection threads once the accept loop is gone.
  for (auto& thread : connectionThreads_) {
    thread.join();
  }
  ::close(listenFd_);
}

std::string RecordingServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void RecordingServer::enqueue(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(reply));
}

void RecordingServer::setDefaultReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultReply_ = std::move(reply);
}

std::vector<RecordedRequest> RecordingServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t RecordingServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

// changed_ is notified after each recorded request. A count that is already reached returns true
// without waiting.
bool RecordingServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Leaves defaultReply_ and open connections as they are.
void RecordingServer::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  queue_.clear();
}

void RecordingServer::acceptLoop() {
  while (!stopping_) {
    pollfd pfd{listenFd_, POLLIN, 0};
    // The 50 ms poll lets the loop see stopping_. A timeout or a failed accept just retries.
    if (::poll(&pfd, 1, 50) <= 0) {
      continue;
    }
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Rechecked under the lock: once the destructor has run its shutdown pass, a late connection
    // is closed instead of getting a thread.
    if (stopping_) {
      ::close(fd);
      break;
    }
    openFds_.push_back(fd);
    connectionThreads_.emplace_back([this, fd] { serveConnection(fd); });
  }
}

// Queued replies are used in order, one per request across all connections. The default is
// returned as a copy, so it can answer any number of requests.
Reply RecordingServer::nextReply() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) {
    return defaultReply_;
  }
  Reply reply = std::move(queue_.front());
  queue_.pop_front();
  return reply;
}

bool RecordingServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mutex_);
  // False when stopping_ is set before or during the wait, and true after the full delay.
  return !changed_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void RecordingServer::serveConnection(int fd) {
  Connection connection(fd, stopping_);
  for (;;) {
    // readRequest sets keepAlive from the request's version and Connection field.
    bool keepAlive = true;
    std::optional<RecordedRequest> request;
    try {
      request = readRequest(connection, keepAlive);
    } catch (const std::exception&) {  // a malformed length ends the connection
      request.reset();
    }
    if (!request) {
      break;
    }
    const bool headRequest = request->method == "HEAD";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before a reply is chosen, so a request that gets a dropped or delayed answer
      // still appears in requests().
      requests_.push_back(std::move(*request));
    }
    changed_.notify_all();

    const Reply reply = nextReply();
    const auto replyConnection = findHeader(reply.headers, "Connection");
    // A scripted "Connection: close" also ends the connection after this answer.
    if (replyConnection && equalsIgnoringCase(*replyConnection, "close")) {
      keepAlive = false;
    }
    if (reply.dropConnection) {
      break;
    }
    if (reply.delay.count() > 0 && !pause(reply.delay)) {
      break;
    }
    if (!sendReply(connection, reply, headRequest, keepAlive,
                   [this](std::chrono::milliseconds wait) { return pause(wait); })) {
      break;
    }
  }
  // The descriptor leaves openFds_ under the lock before it is closed, so the destructor never
  // shuts down a number that was already closed and reused.
  std::lock_guard<std::mutex> lock(mutex_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::close(fd);
}

}  // namespace osmi::testing
