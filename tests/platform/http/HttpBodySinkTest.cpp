#include <gtest/gtest.h>

#include <string>

#include "platform/http/HttpClient.h"
#include "support/RecordingServer.h"

namespace osmi::platform {
namespace {

using osmi::testing::RecordingServer;
using osmi::testing::Reply;

// Keeps what it is given; refuses once it holds `limit` bytes.
class Collector : public HttpBodySink {
 public:
  explicit Collector(std::size_t limit = std::string::npos) : limit_(limit) {}
  bool restart() override {
    ++restarts;
    bytes.clear();
    return true;
  }
  bool write(const uint8_t* data, std::size_t size) override {
    if (bytes.size() + size > limit_) {
      return false;
    }
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }

  std::string bytes;
  int restarts = 0;

 private:
  std::size_t limit_;
};

TEST(HttpBodySinkTest, TakesOnlyTheLastAnswersBody) {
  RecordingServer server;
  Reply moved = Reply::redirect(307, "/there");
  moved.body = "redirect page";
  server.enqueue(moved);
  server.enqueue(Reply::text("final body"));

  Collector sink;
  HttpRequest request;
  request.url = server.baseURL() + "/here";
  request.method = "GET";
  request.bodySink = &sink;
  const HttpResponse response = performHttpRequest(request);

  ASSERT_TRUE(response.completed) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_EQ(sink.bytes, "final body");
  EXPECT_EQ(sink.restarts, 2);
}

TEST(HttpBodySinkTest, ARefusingSinkFailsTheExchange) {
  RecordingServer server;
  server.enqueue(Reply::text(std::string(100000, 'b')));

  Collector sink(1000);
  HttpRequest request;
  request.url = server.baseURL() + "/big";
  request.method = "GET";
  request.bodySink = &sink;
  const HttpResponse response = performHttpRequest(request);

  EXPECT_FALSE(response.completed);
  EXPECT_FALSE(response.error.empty());
}

}  // namespace
}  // namespace osmi::platform
