#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/HttpClient.h"
#include "platform/process/Subprocess.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"
#include "support/TestProxy.h"
#include "support/TimeScale.h"

namespace osmi::platform {
namespace {

using osmi::testing::RecordedRequest;
using osmi::testing::RecordingServer;
using osmi::testing::Reply;
using osmi::testing::scaledLimit;
using osmi::testing::TestProxy;
using std::chrono::milliseconds;

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<uint8_t>& data) { return {data.begin(), data.end()}; }

HttpRequest post(const std::string& url, const std::string& body) {
  HttpRequest request;
  request.url = url;
  request.body = bytes(body);
  request.headers = {"Content-Type:"};
  request.acceptEncoding = "gzip";
  return request;
}

// The client's own way of putting a body on the wire: a large body in one
// piece, no Content-Type when told so, no Expect, gzip accepted.
TEST(HttpClient, PostsBodyWithLengthAndWithoutContentType) {
  RecordingServer server;
  server.setDefaultReply(Reply::text("ok"));
  const std::string body(100000, 'x');
  const HttpResponse response = performHttpRequest(post(server.baseURL() + "/p?a=1", body));

  ASSERT_TRUE(response.completed) << response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(text(response.body), "ok");
  ASSERT_EQ(server.requestCount(), 1u);
  const RecordedRequest request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/p?a=1");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.header("Content-Length"), "100000");
  EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  EXPECT_FALSE(request.header("Content-Type"));
  EXPECT_FALSE(request.header("Expect"));
  EXPECT_TRUE(request.header("User-Agent"));
}

TEST(HttpClient, AnswersAreTakenWhateverTheirStatus) {
  struct Case {
    const char* name;
    Reply reply;
    long status;
    std::string body;
  };
  Reply gzipped = Reply::text("inflated text");
  gzipped.gzip = true;
  Reply error = Reply::text("<html>broken</html>");
  error.status = 500;
  Reply notFound;
  notFound.status = 404;
  const Case cases[] = {
      {"gzip body is inflated", gzipped, 200, "inflated text"},
      {"error page is an answer", error, 500, "<html>broken</html>"},
      {"empty body", notFound, 404, ""},
      {"308 is not followed by default", Reply::redirect(308, "/x"), 308, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server;
    server.enqueue(c.reply);
    const HttpResponse response = performHttpRequest(post(server.baseURL() + "/", "b"));
    ASSERT_TRUE(response.completed) << response.error;
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(text(response.body), c.body);
    EXPECT_EQ(server.requestCount(), 1u);
  }
}

TEST(HttpClient, GetSendsNoBody) {
  RecordingServer server;
  HttpRequest request = post(server.baseURL() + "/g", "");
  request.method = "GET";
  ASSERT_TRUE(performHttpRequest(request).completed);
  const RecordedRequest recorded = server.requests().at(0);
  EXPECT_EQ(recorded.method, "GET");
  EXPECT_FALSE(recorded.header("Content-Length"));
  EXPECT_EQ(recorded.body, "");
}

TEST(HttpClient, RedirectsChangeMethodAsTheirStatusSays) {
  struct Case {
    int status;
    const char* method;
    const char* body;
  };
  const Case cases[] = {
      {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "payload"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    RecordingServer server;
    server.enqueue(Reply::redirect(c.status, "next?step=2"));
    server.enqueue(Reply::text("arrived"));
    const HttpResponse response = performHttpRequest(post(server.baseURL() + "/a/b", "payload"));
    ASSERT_TRUE(response.completed) << response.error;
    EXPECT_EQ(text(response.body), "arrived");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/a/next?step=2");  // resolved against the current URL
    EXPECT_EQ(requests[1].method, c.method);
    EXPECT_EQ(requests[1].body, c.body);
    EXPECT_EQ(requests[1].header("Content-Length").has_value(), std::string(c.method) == "POST");
  }
}

TEST(HttpClient, FollowsFiveRedirectsAndEndsAtTheSixth) {
  for (int redirects : {5, 6}) {
    SCOPED_TRACE(redirects);
    RecordingServer server;
    for (int i = 0; i < redirects; ++i) {
      server.enqueue(Reply::redirect(302, "/hop" + std::to_string(i)));
    }
    server.enqueue(Reply::text("end"));
    const HttpResponse response = performHttpRequest(post(server.baseURL() + "/", "b"));
    EXPECT_EQ(response.completed, redirects == 5) << response.error;
    EXPECT_EQ(server.requestCount(), 6u);
  }
}

TEST(HttpClient, RedirectToAnotherSchemeEndsTheRequest) {
  RecordingServer server;
  server.enqueue(Reply::redirect(302, "ftp://127.0.0.1/file"));
  EXPECT_FALSE(performHttpRequest(post(server.baseURL() + "/", "b")).completed);
}

TEST(HttpClient, FailuresBeforeAnAnswer) {
  RecordingServer server;
  server.enqueue(Reply::dropped());
  EXPECT_FALSE(performHttpRequest(post(server.baseURL() + "/", "b")).completed);
  for (const char* url : {"127.0.0.1/no-scheme", "file:///etc/passwd", "http://", ""}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(performHttpRequest(post(url, "b")).completed);
  }
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(osmi::testing::unusedLoopbackPort()) + "/";
  EXPECT_FALSE(performHttpRequest(post(refused, "b")).completed);
}

// The idle clock: a silent server ends the request after the idle time,
// half as long again when the small body sits in the send buffer.
TEST(HttpClient, IdleTimeOut) {
  // A margin either side of each limit, for a busy machine; the limit four
  // margins long, so that half as long again still lies two margins past it.
  const milliseconds margin = scaledLimit(milliseconds(1000));
  const milliseconds idle = 4 * margin;
  const milliseconds buffered = idle * 3 / 2;
  struct Case {
    const char* name;
    milliseconds delay;
    bool longerWhileBuffered;
    bool completes;
  };
  const Case cases[] = {
      {"answer within the limit", milliseconds(300), false, true},
      {"silent past the limit", idle + margin, false, false},
      {"buffered body waits half as long again", buffered - margin, true, true},
      {"and no longer", buffered + margin, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server;
    server.enqueue(Reply::text("late").withDelay(c.delay));
    HttpRequest request = post(server.baseURL() + "/", "small body");
    request.idleTimeout = idle;
    request.longerIdleWhileBodyBuffered = c.longerWhileBuffered;
    const auto started = std::chrono::steady_clock::now();
    const HttpResponse response = performHttpRequest(request);
    EXPECT_EQ(response.completed, c.completes) << response.error;
    EXPECT_LT(std::chrono::steady_clock::now() - started, buffered + 2 * margin);
    EXPECT_EQ(server.requestCount(), 1u);  // a timed-out request is not repeated
  }
}

// A peer that keeps the exchange busy, so that the idle clock never runs
// out, still meets the deadline; a quiet one meets the idle clock first.
TEST(HttpClient, DeadlineEndsAnExchangeHoweverBusy) {
  Reply trickling = Reply::text(std::string(100000, 't'));
  trickling.trickle = milliseconds(100);
  Reply continuing;
  continuing.endlessContinue = milliseconds(100);
  Reply afterAWhile = Reply::text("in time").withDelay(milliseconds(300));
  struct Case {
    const char* name;
    Reply reply;
    bool longerWithBody;
    milliseconds least;  // the run takes at least this long
    bool completes;
  };
  const Case cases[] = {
      {"one byte at a time", trickling, false, milliseconds(3000), false},
      {"100 Continue without end", continuing, false, milliseconds(3000), false},
      {"half as long again with a body", continuing, true, milliseconds(4500), false},
      {"an answer within the deadline", afterAWhile, false, milliseconds(300), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<RecordingServer>();
    server->enqueue(c.reply);
    HttpRequest request = post(server->baseURL() + "/", "small body");
    // Far apart, and far from the peer's pauses, for a busy machine.
    request.idleTimeout = milliseconds(2000);
    request.deadline = milliseconds(3000);
    request.longerIdleWhileBodyBuffered = c.longerWithBody;
    const auto started = std::chrono::steady_clock::now();
    auto running =
        std::async(std::launch::async, [&request] { return performHttpRequest(request); });
    // Without a deadline the exchange would run on; stopping the server
    // then ends it, so that the case fails instead of hanging.
    const auto patience = scaledLimit(std::chrono::seconds(30));
    if (running.wait_for(patience) != std::future_status::ready) {
      ADD_FAILURE() << "timed out after " << patience.count() << " s";
      server.reset();
    }
    const HttpResponse response = running.get();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(response.completed, c.completes) << response.error;
    EXPECT_GE(took, c.least);
    EXPECT_LT(took, c.least + scaledLimit(milliseconds(5000)));  // a busy machine is slow
  }
}

// The cap counts the body as decoded: a small gzip that inflates past it
// fails as surely as a large plain body, and neither is kept whole.
TEST(HttpClient, BodyPastItsCapFailsTheExchange) {
  constexpr std::size_t kCap = 1 << 20;
  Reply bomb = Reply::text(osmi::testing::gzipBomb(50u << 20));
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  Reply chunkedLarge = Reply::text(std::string(kCap + 1, 'c'));
  chunkedLarge.chunked = true;
  Reply atCap = Reply::text(std::string(kCap, 'k'));
  atCap.gzip = true;
  struct Case {
    const char* name;
    Reply reply;
    bool completes;
  };
  const Case cases[] = {
      {"gzip bomb", bomb, false},
      {"one byte past the cap", Reply::text(std::string(kCap + 1, 'p')), false},
      {"chunked past the cap", chunkedLarge, false},
      {"exactly the cap, gzip-coded", atCap, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server;
    server.enqueue(c.reply);
    HttpRequest request = post(server.baseURL() + "/", "b");
    request.maxBodySize = kCap;
    const HttpResponse response = performHttpRequest(request);
    EXPECT_EQ(response.completed, c.completes) << response.error;
    EXPECT_EQ(response.bodyTooLarge, !c.completes);
    EXPECT_EQ(response.body.size(), c.completes ? kCap : 0u);
  }
}

// An answer cut off before its end is no answer, however much of it came.
TEST(HttpClient, CutOffBodyIsNoAnswer) {
  Reply shortOfLength = Reply::text(std::string(10000, 's'));
  shortOfLength.cutOffAfter = 6000;
  Reply stoppedChunks = Reply::text(std::string(10000, 'c'));
  stoppedChunks.chunked = true;
  stoppedChunks.cutOffAfter = 4096 + 8;  // the first chunk and its framing
  for (const Reply& reply : {shortOfLength, stoppedChunks}) {
    SCOPED_TRACE(reply.chunked ? "chunked body that stops" : "short of its Content-Length");
    RecordingServer server;
    server.enqueue(reply);
    const HttpResponse response = performHttpRequest(post(server.baseURL() + "/", "b"));
    EXPECT_FALSE(response.completed);
    EXPECT_FALSE(response.bodyTooLarge);
  }
}

TEST(HttpClient, CookiesLiveForTheProcess) {
  RecordingServer server;
  Reply setter = Reply::text("set");
  setter.headers.emplace_back("Set-Cookie", "session=abc123; Path=/");
  server.enqueue(setter);
  ASSERT_TRUE(performHttpRequest(post(server.baseURL() + "/login", "b")).completed);
  ASSERT_TRUE(performHttpRequest(post(server.baseURL() + "/later", "b")).completed);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("Cookie"));
  EXPECT_EQ(requests[1].header("Cookie"), "session=abc123");
}

// Environment variables that would send a curl-based client through
// another proxy or around ours.
class ProxyEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      ::setenv(name, "http://127.0.0.1:1", 1);
    }
    ::setenv("no_proxy", "*", 1);
    ::setenv("NO_PROXY", "*", 1);
  }
  void TearDown() override {
    for (const char* name : kNames) {
      ::unsetenv(name);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
  }
  static constexpr const char* kNames[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                           "all_proxy"};
};

TEST_F(ProxyEnvironment, DirectAndPortZeroIgnoreIt) {
  RecordingServer server;
  server.setDefaultReply(Reply::text("direct"));
  HttpRequest request = post(server.baseURL() + "/", "b");
  EXPECT_EQ(text(performHttpRequest(request).body), "direct");
  request.proxy = HttpProxy{"127.0.0.1", 0, "user", "password"};
  EXPECT_EQ(text(performHttpRequest(request).body), "direct");
  EXPECT_EQ(server.requests().at(1).target, "/");  // not the proxy's absolute form
}

TEST_F(ProxyEnvironment, ConfiguredProxyIsUsedDespiteNoProxy) {
  RecordingServer proxy;  // answers as a proxy would, recording the absolute form
  proxy.setDefaultReply(Reply::text("via proxy"));
  HttpRequest request = post("http://origin.invalid/path?q=1", "b");
  request.proxy = HttpProxy{"127.0.0.1", proxy.port(), std::nullopt, std::nullopt};
  const HttpResponse response = performHttpRequest(request);
  EXPECT_EQ(text(response.body), "via proxy") << response.error;
  EXPECT_EQ(proxy.requests().at(0).target, "http://origin.invalid/path?q=1");
}

Reply challenge(const std::string& scheme) {
  Reply reply = Reply::text("<html>proxy login</html>", "text/html");
  reply.status = 407;
  reply.headers.emplace_back("Proxy-Authenticate", scheme);
  return reply;
}

// Credentials go only after the challenge, in its scheme; the ones a
// proxy accepted go up front the next time.
TEST(HttpClientProxyAuth, BasicAnsweredThenSentUpFront) {
  RecordingServer proxy;
  proxy.enqueue(challenge("Basic realm=\"corp\""));
  proxy.setDefaultReply(Reply::text("through"));
  HttpRequest request = post("http://origin.invalid/x", "b");
  request.proxy = HttpProxy{"127.0.0.1", proxy.port(), "CORP\\alice", "pa:ss"};

  HttpResponse response = performHttpRequest(request);
  ASSERT_TRUE(response.completed) << response.error;
  EXPECT_EQ(text(response.body), "through");
  auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].header("Proxy-Authorization"));
  // base64("CORP\alice:pa:ss"): Basic keeps the domain in the user name.
  EXPECT_EQ(requests[1].header("Proxy-Authorization"), "Basic Q09SUFxhbGljZTpwYTpzcw==");
  EXPECT_EQ(requests[1].body, "b");

  proxy.reset();
  response = performHttpRequest(request);
  EXPECT_EQ(text(response.body), "through");
  requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Proxy-Authorization"), "Basic Q09SUFxhbGljZTpwYTpzcw==");
}

TEST(HttpClientProxyAuth, RefusalOrNoCredentialsGiveTheProxysPage) {
  for (const bool withCredentials : {true, false}) {
    SCOPED_TRACE(withCredentials);
    RecordingServer proxy;
    proxy.setDefaultReply(challenge("Basic realm=\"corp\""));
    HttpRequest request = post("http://origin.invalid/x", "b");
    request.proxy = HttpProxy{"127.0.0.1", proxy.port(), std::nullopt, std::nullopt};
    if (withCredentials) {
      request.proxy->userName = "refused-" + std::to_string(proxy.port());
      request.proxy->password = "wrong";
    }
    const HttpResponse response = performHttpRequest(request);
    ASSERT_TRUE(response.completed) << response.error;
    EXPECT_EQ(response.status, 407);
    EXPECT_EQ(text(response.body), "<html>proxy login</html>");
    EXPECT_EQ(proxy.requestCount(), withCredentials ? 2u : 1u);
  }
}

// The retry after the challenge is no redirect: five redirects still go.
TEST(HttpClientProxyAuth, ChallengeDoesNotCountAsARedirect) {
  RecordingServer proxy;
  proxy.enqueue(challenge("Basic realm=\"corp\""));
  for (int i = 0; i < 5; ++i) {
    proxy.enqueue(Reply::redirect(302, "http://origin.invalid/hop" + std::to_string(i)));
  }
  proxy.enqueue(Reply::text("after five"));
  HttpRequest request = post("http://origin.invalid/x", "b");
  request.proxy =
      HttpProxy{"127.0.0.1", proxy.port(), "erin", "pw-" + std::to_string(proxy.port())};
  const HttpResponse response = performHttpRequest(request);
  ASSERT_TRUE(response.completed) << response.error;
  EXPECT_EQ(text(response.body), "after five");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests.back().target, "http://origin.invalid/hop4");
  EXPECT_TRUE(requests.back().header("Proxy-Authorization"));
}

TEST(HttpClientProxyAuth, DigestIsAnsweredInItsScheme) {
  RecordingServer proxy;
  proxy.enqueue(challenge("Digest realm=\"corp\", nonce=\"abc\", qop=\"auth\""));
  proxy.setDefaultReply(Reply::text("through"));
  HttpRequest request = post("http://origin.invalid/x", "b");
  request.proxy = HttpProxy{"127.0.0.1", proxy.port(), "bob", "secret"};
  EXPECT_EQ(text(performHttpRequest(request).body), "through");
  const auto answer = proxy.requests().at(1).header("Proxy-Authorization");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->rfind("Digest username=\"bob\"", 0), 0u) << *answer;
}

// Real proxies in front of the recording server, each answered in the
// scheme it challenges with.
TEST(HttpClientRealProxy, AnswersTheSchemeOfTheChallenge) {
  struct Case {
    const char* name;
    TestProxy::Config proxy;
    std::string userName;
    std::string password;
  };
  const Case cases[] = {
      {"tinyproxy, Basic",
       {TestProxy::kTinyproxy, TestProxy::kBasic, "alice", "s3cret"},
       "alice",
       "s3cret"},
      {"squid, Digest",
       {TestProxy::kSquid, TestProxy::kDigest, "carol", "d1gest"},
       "carol",
       "d1gest"},
      // squid's test helper takes any password and logs domain and user.
      {"squid, NTLM", {TestProxy::kSquid, TestProxy::kNtlm, "", ""}, "CORP\\dave", "any"},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!TestProxy::available(c.proxy.kind, c.proxy.auth)) {
      continue;
    }
    ++ran;
    TestProxy proxy(c.proxy);
    RecordingServer server;
    server.setDefaultReply(Reply::text("from origin"));
    HttpRequest request = post(server.baseURL() + "/endpoint?x=1", "hello");
    request.proxy = HttpProxy{proxy.host(), proxy.port(), c.userName, c.password};
    const HttpResponse response = performHttpRequest(request);
    ASSERT_TRUE(response.completed) << response.error;
    EXPECT_EQ(text(response.body), "from origin") << proxy.log();
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, "hello");
    EXPECT_EQ(server.requests()[0].target, "/endpoint?x=1");
    if (c.proxy.auth == TestProxy::kNtlm) {
      ASSERT_TRUE(proxy.waitForLog("TCP_MISS/200")) << proxy.log();
      const std::string log = proxy.log();
      const auto line = log.find("TCP_MISS/200");
      const std::string entry = log.substr(line, log.find('\n', line) - line);
      EXPECT_NE(entry.find(" CORP"), std::string::npos) << entry;
      EXPECT_NE(entry.find("dave"), std::string::npos) << entry;
    }
  }
  if (ran == 0) {
    GTEST_SKIP() << "neither tinyproxy nor squid installed";
  }
}

// Refused: the proxy's own page is the answer and the server sees nothing.
TEST(HttpClientRealProxy, RefusedLoginGivesTheProxysPage) {
  if (!TestProxy::available(TestProxy::kSquid, TestProxy::kDigest)) {
    GTEST_SKIP() << "squid not installed";
  }
  TestProxy proxy({TestProxy::kSquid, TestProxy::kDigest, "carol", "d1gest"});
  RecordingServer server;
  HttpRequest request = post(server.baseURL() + "/d", "payload");
  request.proxy = HttpProxy{proxy.host(), proxy.port(), "carol", "wrong"};
  const HttpResponse response = performHttpRequest(request);
  ASSERT_TRUE(response.completed) << response.error;
  EXPECT_EQ(response.status, 407);
  EXPECT_NE(text(response.body).find("Cache Access Denied"), std::string::npos);
  EXPECT_EQ(server.requestCount(), 0u);
}

// A server whose certificate no authority signed, reached directly and
// through the proxy's tunnel: the request ends either way.
TEST(HttpClientTls, InvalidCertificateEndsTheRequest) {
  if (::access("/usr/bin/openssl", X_OK) != 0) {
    GTEST_SKIP() << "openssl not installed";
  }
  osmi::testing::TempDir dir;
  SpawnOptions quiet;
  quiet.standardOutput = ChildOutput::kNull;
  ASSERT_EQ(runAndWait({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", dir.file("key.pem"),
                        "-out", dir.file("cert.pem"), "-days", "1", "-subj", "/CN=127.0.0.1"},
                       quiet),
            0);
  const uint16_t port = osmi::testing::unusedLoopbackPort();
  auto server = Subprocess::spawn({"/usr/bin/openssl", "s_server", "-quiet", "-www", "-accept",
                                   "127.0.0.1:" + std::to_string(port), "-cert",
                                   dir.file("cert.pem"), "-key", dir.file("key.pem")},
                                  quiet);
  ASSERT_TRUE(server);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  HttpResponse response;
  // Until s_server listens, which on a busy machine may take seconds.
  const auto until = std::chrono::steady_clock::now() + scaledLimit(std::chrono::seconds(30));
  do {
    response = performHttpRequest(post(url, "b"));
    if (response.error.find("onnect") == std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  EXPECT_FALSE(response.completed);
  EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;

  if (TestProxy::available(TestProxy::kTinyproxy)) {
    TestProxy proxy({TestProxy::kTinyproxy, TestProxy::kNone, "", ""});
    HttpRequest tunnelled = post(url, "b");
    tunnelled.proxy = HttpProxy{proxy.host(), proxy.port(), std::nullopt, std::nullopt};
    response = performHttpRequest(tunnelled);
    EXPECT_FALSE(response.completed);
    EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;
    EXPECT_TRUE(proxy.waitForLog("CONNECT 127.0.0.1:" + std::to_string(port))) << proxy.log();
  }
  ::kill(server->pid(), SIGKILL);
  server->wait();
}

}  // namespace
}  // namespace osmi::platform
