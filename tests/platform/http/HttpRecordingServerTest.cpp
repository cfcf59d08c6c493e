/*
 * Drives RecordingServer over raw loopback TCP. Each test queues replies or sets a default, writes
 * pipelined HTTP/1.1 requests on a single connection through exchange, and reads until the server
 * closes it. It then checks both the reply bytes and the requests the server parsed. Replies come
 * from the queue in order, and from the default once the queue is empty. Tests wait with
 * waitForRequests for the expected count before reading requests().
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/RecordingServer.h"

namespace osmi::testing {
namespace {

// Sends raw bytes to the server and reads until it closes the connection.
std::string exchange(uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  std::string answer;
  char buffer[4096];
  ssize_t n = 0;
  // recv returns 0 only when the server closes the connection, so every caller must send something
  // that makes it close, such as Connection: close or a dropped reply; otherwise this loop blocks.
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST(RecordingServer, RecordsKeepAliveRequestsAndAnswersQueueThenDefault) {
  RecordingServer server;
  server.enqueue(Reply::text("first", "text/plain"));
  server.setDefaultReply(Reply::text("fallback"));

  // Two requests go in one write. The first body ends after Content-Length 5, and the second is
  // chunked as 3 bytes, then 2 bytes, then a 0 chunk, so its recorded body is abcde. Connection:
  // close on the second request ends the exchange.
  const std::string answer = exchange(
      server.port(),
      "POST /a/b?x=1&y=2 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"
      "GET /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");

  EXPECT_NE(answer.find("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n"
                        "first"),
            std::string::npos);
  // The queue held one reply, so the second request gets the default, and its headers end with
  // Connection: close before the body.
  EXPECT_NE(answer.find("Connection: close\r\n\r\nfallback"), std::string::npos);

  ASSERT_TRUE(server.waitForRequests(2));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/a/b?x=1&y=2");
  EXPECT_EQ(requests[0].query(), "x=1&y=2");
  // The request sent Content-Length, so header() matches names regardless of case.
  EXPECT_EQ(requests[0].header("content-length"), "5");
  EXPECT_EQ(requests[0].body, "hello");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "abcde");
  EXPECT_EQ(requests[1].query(), "");
}

TEST(RecordingServer, RedirectAndDroppedConnection) {
  RecordingServer server;
  server.enqueue(Reply::redirect(307, "/elsewhere"));
  server.enqueue(Reply::dropped());
  const std::string answer = exchange(server.port(),
                                      "GET / HTTP/1.1\r\nHost: h\r\n\r\n"
                                      "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  // rfind from position 0 matches only at the start, so the redirect must be the first bytes
  // received.
  EXPECT_EQ(answer.rfind("HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\n", 0), 0u);
  // No further status line appears because the dropped reply sends nothing and closes, though the
  // server still counts that request.
  EXPECT_EQ(answer.find("HTTP/1.1", 10), std::string::npos);
  EXPECT_EQ(server.requestCount(), 2u);
  server.reset();
  EXPECT_EQ(server.requestCount(), 0u);
  // After reset the count is 0, so waiting for one request gives up after 10 ms and returns false.
  EXPECT_FALSE(server.waitForRequests(1, std::chrono::milliseconds(10)));
}

TEST(RecordingServer, StopsPromptlyDuringADelay) {
  const auto started = std::chrono::steady_clock::now();
  {
    RecordingServer server;
    // Every reply waits 300 s, so the elapsed-time check passes only if the destructor at the
    // closing brace stops the server without waiting that out.
    server.setDefaultReply(Reply().withDelay(std::chrono::seconds(300)));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
    ::send(fd, request.data(), request.size(), 0);
    ASSERT_TRUE(server.waitForRequests(1));
    ::close(fd);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, scaledLimit(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace osmi::testing
