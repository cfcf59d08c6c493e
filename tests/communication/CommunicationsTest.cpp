/*
 * Drives Communications against local recording servers that stand in for the origin and for a
 * proxy. Each test checks the requests the servers receive, the reply handed back and the lines
 * written to a per-test log file. The fixture points logging and the settings file into a
 * temporary directory, and it resets the shared proxy record and time-outs both before and after
 * each test, since that global state would otherwise carry into later tests. Text sends go through
 * the configured proxy first and fall back to a direct request when that road yields no text; data
 * sends always go direct. ProxyRoadTest adds a second server registered as the proxy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "communication/Communications.h"
#include "foundation/CustomLogger.h"
#include "settings/GlobalPreferences.h"
#include "settings/ProxySettings.h"
#include "support/RecordingServer.h"
#include "support/TempDir.h"
#include "support/TestLogging.h"
#include "support/TestProxy.h"
#include "support/TimeScale.h"

namespace osmi {
namespace {

using osmi::testing::readFile;
using osmi::testing::RecordedRequest;
using osmi::testing::RecordingServer;
using osmi::testing::Reply;
using osmi::testing::scaledLimit;
using osmi::testing::TempDir;
using osmi::testing::TestProxy;
using std::chrono::milliseconds;

// Prefix that every log line of the text send carries; the expected lines below are built as this
// prefix followed by the message.
const std::string kSend = "-[Communications sendDataToURLString:dataString:]:";
// Prefix of the send that keeps the body out of the log, used to show that both operations log
// replies alike.
const std::string kWithoutDisplay =
    "-[Communications sendDataToURLString_WithoutDisplay:dataString:]:";

// Logs to a fallback file of its own, a proxy record set per test, idle
// time-outs shorter than the program's (yet with room for a busy machine),
// and an origin server behind "/post.do".
class CommunicationsTest : public ::testing::Test {
 protected:
  // Logging and preferences are pointed at files in the temporary directory. The proxy is then
  // cleared so the direct road is the default, and the idle limits are scaled so a loaded machine
  // does not trip them.
  void SetUp() override {
    testing::logInto(dir_, "messages.log");
    GlobalPreferences::useSettingsPlist(dir_.file("settings.plist"));
    setProxy(std::nullopt, 0);
    // The three entries are the idle limits for the proxy road, the direct road and the data send,
    // in that order, as the TimeOuts test shows.
    const milliseconds idle = scaledLimit(milliseconds(5000));
    Communications::setTimeouts({idle, idle, idle});
  }
  // Undoes each piece of global state SetUp changed (proxy record, time-outs and log locations),
  // so the next test starts from empty settings.
  void TearDown() override {
    setProxy(std::nullopt, 0);
    Communications::setTimeouts({});
    CustomLogger::setLocations({});
  }

  // Writes all four fields of the shared proxy record together, so a credential set by an earlier
  // call never carries over into the next setting.
  static void setProxy(const std::optional<std::string>& ip, int64_t port,
                       const std::optional<std::string>& user = std::nullopt,
                       const std::optional<std::string>& password = std::nullopt) {
    const auto record = GlobalPreferences::getSharedInstance()->proxySettings();
    record->setProxyIP(ip);
    record->setProxyPort(port);
    record->setProxyUserName(user);
    record->setProxyPassword(password);
  }

  // Empties the log file rather than removing it, so each case in a loop checks only its own
  // lines.
  void clearMessages() const { osmi::testing::writeFile(dir_.file("messages.log"), ""); }
  // Splits the log into lines without their newlines. A logged message that holds newlines spans
  // several entries, so exact counts hold only for single-line replies.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(dir_.file("messages.log")));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }
  // Every request aims at the origin's /post.do; relative texts starting with '?' are joined to
  // it.
  std::string base() const { return origin_.baseURL() + "/post.do"; }

  // dir_ is declared before origin_, so it is built first and destroyed last.
  TempDir dir_;
  RecordingServer origin_;
};

// Only spaces are dropped from the base text, wherever they stand; the first case loses all five
// of them. A tab, a newline or a non-ASCII byte leaves text that does not parse, and then baseURL
// is absent.
TEST_F(CommunicationsTest, BaseUrlLosesItsBlanksOnly) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {" http://ho st:80/pa th/x?q=a b ", "http://host:80/path/x?q=ab"},
      {"http://host/\tpath", std::nullopt},  // a tab is kept and spoils the URL
      {"http://host/\n", std::nullopt},
      {"http://h\xc3\xa9/", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Communications(text).baseURL(), expected) << text.value_or("(absent)");
  }
  // A default-built object has no base URL at all.
  EXPECT_FALSE(Communications().baseURL());
}

// An absent IP and an empty one both mean no proxy, even with a port set, so the send goes
// straight to the origin.
TEST_F(CommunicationsTest, DirectRoadWhenNoProxyIsSet) {
  for (const std::optional<std::string>& ip :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(ip.value_or("(absent)"));
    clearMessages();
    origin_.reset();
    setProxy(ip, 3128);
    origin_.enqueue(Reply::text("server says hi"));

    // The base's own query and fragment are replaced: the relative text starting with '?' takes
    // their place, as the expected full URL shows.
    Communications communications(base() + "?old=1#frag");
    const auto reply = communications.sendDataToURLString("?regid=7&type=mac", "<xml/>");

    EXPECT_EQ(reply, "server says hi");
    const std::string full = base() + "?regid=7&type=mac";
    // The direct road logs four lines: the full URL, the body, the road taken and the reply.
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              kSend + "fullURL=" + full,
                              kSend + "dataString=<xml/>",
                              kSend + "Connecting without proxy server",
                              kSend + "responseFromServer=server says hi",
                          }));
    ASSERT_EQ(origin_.requestCount(), 1u);
    const RecordedRequest request = origin_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/post.do?regid=7&type=mac");
    // The direct road labels the body application/html, whatever it holds.
    EXPECT_EQ(request.header("Content-Type"), "application/html");
    EXPECT_EQ(request.body, "<xml/>");
  }
}

// The direct road returns the body for any status and undoes gzip. Bytes that are not UTF-8 give
// no text, whatever charset the reply names. An empty body gives an empty text, and a dropped
// connection gives none.
TEST_F(CommunicationsTest, DirectRoadTakesAnyStatusAndDecodesUtf8Only) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> expected;
  };
  Reply error = Reply::text("<h1>oops</h1>");
  error.status = 500;
  Reply gzipped = Reply::text("packed");
  gzipped.gzip = true;
  const Case cases[] = {
      {"error status with a body", error, "<h1>oops</h1>"},
      {"gzip", gzipped, "packed"},
      {"charset is not looked at", Reply::text("caf\xe9", "text/plain; charset=ISO-8859-1"),
       std::nullopt},
      {"empty body", Reply(), ""},
      {"dropped connection", Reply::dropped(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    origin_.enqueue(c.reply);
    EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "body"), c.expected);
  }
}

// The underlying client follows redirects itself: the 302 turns the POST into a GET, and the 308
// after it keeps that GET, so three requests reach the origin.
TEST_F(CommunicationsTest, DirectRoadFollowsRedirectsAsThePlatformDoes) {
  origin_.enqueue(Reply::redirect(302, "/moved"));
  origin_.enqueue(Reply::redirect(308, "/kept"));
  origin_.enqueue(Reply::text("landed"));
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "body"), "landed");
  const auto requests = origin_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[2].target, "/kept");
  EXPECT_EQ(requests[2].method, "GET");  // 308 keeps what the 302 made of it
}

// A text that cannot form a full URL sends nothing on either road. It still logs seven lines and
// ends with an empty or absent reply.
TEST_F(CommunicationsTest, NoFullUrlMeansNoRequest) {
  struct Case {
    const char* name;
    std::optional<std::string> baseText;
    std::optional<std::string> relative;
  };
  const Case cases[] = {
      {"blank in the query", "BASE", "?a=b c"},
      {"non-ASCII in the query", "BASE", "?name=caf\xc3\xa9"},
      {"absent relative text", "BASE", std::nullopt},
      {"no base URL", std::nullopt, "?a=1"},
      {"base without a scheme", "127.0.0.1/post.do", "?a=1"},
  };
  // A proxy is set at the origin's own port, so both roads are tried. That gives five lines up to
  // the proxy road's Response line, then two for the direct road.
  setProxy("127.0.0.1", origin_.port());  // both roads run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearMessages();
    // "BASE" marks the cases whose base is the origin's real URL.
    const std::optional<std::string> baseText =
        c.baseText == std::optional<std::string>("BASE") ? base() : c.baseText;
    const auto reply = Communications(baseText).sendDataToURLString(c.relative, "body");
    EXPECT_TRUE(!reply || reply->empty());
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.back().rfind(kSend + "responseFromServer=", 0), 0u);
  }
  // This reads the last case's log: the base without a scheme is still joined with the relative
  // text and logged, though no request goes out.
  EXPECT_EQ(logLines().front(), kSend + "fullURL=127.0.0.1/post.do?a=1");
  EXPECT_EQ(origin_.requestCount(), 0u);
}

// A recording server as the proxy: it sees the proxy road's requests in
// absolute form, while the origin sees only the direct road's.
class ProxyRoadTest : public CommunicationsTest {
 protected:
  // The record carries a user name and password, so later tests can check which of them reach the
  // log.
  void SetUp() override {
    CommunicationsTest::SetUp();
    setProxy("127.0.0.1", proxy_.port(), "corp\\user", "pr0xy-secret");
  }
  RecordingServer proxy_;
};

TEST_F(ProxyRoadTest, ReplyFromTheProxyRoadEndsTheSend) {
  proxy_.enqueue(Reply::text("   "));  // blanks are a reply like any other
  const auto reply = Communications(base()).sendDataToURLString("?a=1", "<doc/>");
  EXPECT_EQ(reply, "   ");
  const std::string full = base() + "?a=1";
  EXPECT_EQ(logLines(), (std::vector<std::string>{
                            kSend + "fullURL=" + full,
                            kSend + "dataString=<doc/>",
                            kSend + "Proxy settings detected. Connecting through proxy server",
                            kSend + "using proxyip=127.0.0.1 port=" + std::to_string(proxy_.port()),
                            kSend + "Response =   ",
                        }));
  // Text from the proxy road ends the send, so the origin is never asked.
  EXPECT_EQ(origin_.requestCount(), 0u);
  ASSERT_EQ(proxy_.requestCount(), 1u);
  const RecordedRequest request = proxy_.requests()[0];
  EXPECT_EQ(request.method, "POST");
  // The proxy gets the whole absolute URL as the request target, not just the path.
  EXPECT_EQ(request.target, full);
  EXPECT_EQ(request.body, "<doc/>");
  // The proxy road's client sets Content-Length and asks for gzip, but unlike the direct road it
  // sends no Content-Type.
  EXPECT_EQ(request.header("Content-Length"), "6");
  EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  EXPECT_FALSE(request.header("Content-Type"));
}

// An empty body, bytes invalid in the named charset and a dropped connection each count as no
// text. The send then falls back to the direct road.
TEST_F(ProxyRoadTest, NoTextFromTheProxyRoadFallsBackToTheDirectRoad) {
  struct Case {
    const char* name;
    Reply proxyReply;
  };
  const Case cases[] = {
      {"empty body", Reply()},
      {"invalid in its charset", Reply::text("\x81", "text/plain; charset=Shift_JIS")},
      {"proxy drops the connection", Reply::dropped()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearMessages();
    origin_.reset();
    proxy_.enqueue(c.proxyReply);
    origin_.enqueue(Reply::text("direct answer"));
    EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "x"), "direct answer");
    const auto lines = logLines();
    // Five proxy-road lines, then the direct road's two.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4].rfind(kSend + "Response =", 0), 0u);
    EXPECT_EQ(lines[5], kSend + "Connecting without proxy server");
    EXPECT_EQ(lines[6], kSend + "responseFromServer=direct answer");
    EXPECT_EQ(origin_.requestCount(), 1u);
  }
}

// A long reply is logged by its start and length on either road, with
// both send operations, and handed back whole.
TEST_F(ProxyRoadTest, LongRepliesAreLoggedShort) {
  // 5000 'r' plus the 7 bytes of "install" make 5007. The log shows the first 1024 bytes, then
  // "..." and the total length.
  const std::string longReply = std::string(5000, 'r') + "install";
  const std::string shown = std::string(1024, 'r') + "... (5007 bytes)";
  // Both operations are run the same way, once answered by the proxy and once by the origin.
  for (const std::string& signature : {kSend, kWithoutDisplay}) {
    SCOPED_TRACE(signature);
    const auto send = [&signature](Communications& communications) {
      return signature == kSend ? communications.sendDataToURLString("?a=1", "x")
                                : communications.sendDataToURLString_WithoutDisplay("?a=1", "x");
    };
    clearMessages();
    proxy_.enqueue(Reply::text(longReply));
    Communications viaProxy(base());
    EXPECT_EQ(send(viaProxy), longReply);
    EXPECT_EQ(logLines().back(), signature + "Response =" + shown);

    clearMessages();
    // An empty proxy reply sends this round onto the direct road.
    proxy_.enqueue(Reply());
    origin_.enqueue(Reply::text(longReply));
    Communications direct(base());
    EXPECT_EQ(send(direct), longReply);
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    // The proxy road's Response line is empty; it stands third from last, before the direct road's
    // two lines.
    EXPECT_EQ(lines[lines.size() - 3], signature + "Response =");
    EXPECT_EQ(lines.back(), signature + "responseFromServer=" + shown);
  }
}

// On the proxy road the body is unzipped and then decoded with its charset, so the Latin-1 byte
// comes back as UTF-8.
TEST_F(ProxyRoadTest, ReplyIsDecodedWithItsCharset) {
  Reply latin = Reply::text("caf\xe9", "text/html; charset=ISO-8859-1");
  latin.gzip = true;
  proxy_.enqueue(latin);
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "x"), "caf\xc3\xa9");
}

// With an empty body the proxy road sends a GET that carries no Content-Length.
TEST_F(ProxyRoadTest, EmptyBodyGoesAsGet) {
  proxy_.enqueue(Reply::text("got it"));
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", ""), "got it");
  const RecordedRequest request = proxy_.requests().at(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_FALSE(request.header("Content-Length"));
}

// The WithoutDisplay send skips the dataString line, so it logs four lines where the text send
// logs five.
TEST_F(ProxyRoadTest, WithoutDisplayLeavesTheBodyOut) {
  proxy_.enqueue(Reply::text("ok"));
  EXPECT_EQ(Communications(base()).sendDataToURLString_WithoutDisplay("?a=1", "secret body"), "ok");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kWithoutDisplay + "fullURL=" + base() + "?a=1");
  EXPECT_EQ(lines[1], kWithoutDisplay + "Proxy settings detected. Connecting through proxy server");
  EXPECT_EQ(readFile(dir_.file("messages.log")).find("secret body"), std::string::npos);
}

// Only the proxy's IP and port are logged; the password set in SetUp must appear nowhere in the
// file.
TEST_F(ProxyRoadTest, PasswordIsNeverLogged) {
  proxy_.enqueue(Reply::text("ok"));
  Communications(base()).sendDataToURLString("?a=1", "x");
  const std::string log = readFile(dir_.file("messages.log"));
  EXPECT_EQ(log.find("pr0xy-secret"), std::string::npos);
  EXPECT_NE(log.find("using proxyip=127.0.0.1"), std::string::npos);
}

// The 64-bit port setting is read through its low 32 bits as a signed number. 2^32 plus the real
// port logs the real port and reaches the proxy. 2^31 reads as -2147483648 and 2^32 as 0, and
// neither reaches it.
TEST_F(ProxyRoadTest, PortIsItsLow32Bits) {
  struct Case {
    const char* name;
    int64_t port;
    std::string logged;
    bool reachesProxy;
  };
  const int64_t real = proxy_.port();
  const Case cases[] = {
      {"above 2^32", (int64_t{1} << 32) + real, std::to_string(real), true},
      {"2^31 reads negative", int64_t{1} << 31, "-2147483648", false},
      {"2^32 reads 0: straight to the server", int64_t{1} << 32, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearMessages();
    proxy_.reset();
    origin_.reset();
    setProxy("127.0.0.1", c.port);
    // These are default replies rather than queued ones, so whichever server ends up asked has an
    // answer.
    proxy_.setDefaultReply(Reply::text("proxied"));
    origin_.setDefaultReply(Reply::text("origin"));
    const auto reply = Communications(base()).sendDataToURLString("?a=1", "x");
    EXPECT_EQ(logLines().at(3), kSend + "using proxyip=127.0.0.1 port=" + c.logged);
    EXPECT_EQ(proxy_.requestCount(), c.reachesProxy ? 1u : 0u);
    // Whenever the proxy is not reached, the origin's text is what comes back.
    EXPECT_EQ(reply, c.reachesProxy ? "proxied" : "origin");
  }
}

// With port 0 the proxy road's client connects straight to the origin. Its answer counts as the
// proxy road's text, so no direct-road attempt follows.
TEST_F(ProxyRoadTest, PortZeroGoesStraightToTheServerOnTheProxyRoad) {
  setProxy("127.0.0.1", 0);
  origin_.enqueue(Reply::text("straight"));
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "x"), "straight");
  const auto lines = logLines();
  ASSERT_EQ(lines.size(), 5u);  // no direct road: the proxy road had text
  EXPECT_EQ(lines[3], kSend + "using proxyip=127.0.0.1 port=0");
  const RecordedRequest request = origin_.requests().at(0);
  EXPECT_EQ(request.target, "/post.do?a=1");
  EXPECT_FALSE(request.header("Content-Type"));  // the proxy road's client
}

TEST_F(ProxyRoadTest, ProxyThatIsDownFallsBackToTheDirectRoad) {
  // Nothing listens on this loopback port. The proxy road gets no reply and logs "(null)", and
  // then the direct road answers.
  setProxy("127.0.0.1", osmi::testing::unusedLoopbackPort());
  origin_.enqueue(Reply::text("direct"));
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "x"), "direct");
  EXPECT_EQ(logLines().at(4), kSend + "Response =(null)");
}

// Both servers wait 900 ms before replying. That is past the 300 ms limit of the proxy road but
// within the direct road's.
TEST_F(ProxyRoadTest, TimeOuts) {
  // The proxy stalls past its limit; the direct road waits long enough.
  Communications::setTimeouts(
      {milliseconds(300), scaledLimit(milliseconds(10000)), milliseconds(300)});
  proxy_.setDefaultReply(Reply::text("late").withDelay(milliseconds(900)));
  origin_.setDefaultReply(Reply::text("slow but in time").withDelay(milliseconds(900)));
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "x"), "slow but in time");
  EXPECT_EQ(proxy_.requestCount(), 1u);  // not repeated

  // The data send has the short limit of its own.
  const std::vector<uint8_t> data = {'d'};
  // The data send's 300 ms limit is shorter than the origin's 900 ms delay, so it gets no reply.
  EXPECT_FALSE(Communications(base()).sendDataToURLString("?a=1", data));
}

// Each road's deadline holds against a peer that keeps the exchange busy
// past it: the proxy road's half as long again with a body.
TEST_F(ProxyRoadTest, DeadlinesHoldAgainstATricklingPeer) {
  // The idle clocks stay out of it, however the peer pauses.
  const milliseconds idle = scaledLimit(milliseconds(5000));
  // Entries four to six are whole-exchange deadlines for the same three sends: 400 ms for the
  // proxy road, 1200 ms for the direct road and 400 ms for the data send.
  Communications::setTimeouts(
      {idle, idle, idle, milliseconds(400), milliseconds(1200), milliseconds(400)});
  Reply trickling = Reply::text(std::string(10000, 't'));  // 500 s without a deadline
  trickling.trickle = milliseconds(50);
  proxy_.setDefaultReply(trickling);
  origin_.setDefaultReply(trickling);
  struct Case {
    const char* name;
    std::function<bool()> send;  // true when a text came back
    milliseconds least;
  };
  // The least time for the text send is 400 ms × 1.5 = 600 ms on the proxy road, because it
  // carries a body, plus 1200 ms direct: 1800 ms in all.
  const Case cases[] = {
      {"text send: 600 ms on the proxy road, then 1200 ms direct",
       [this] { return Communications(base()).sendDataToURLString("?a=1", "x").has_value(); },
       milliseconds(1800)},
      {"data send: 400 ms",
       [this] {
         return Communications(base())
             .sendDataToURLString("?a=1", std::vector<uint8_t>{'d'})
             .has_value();
       },
       milliseconds(400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.send());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, c.least);
    EXPECT_LT(took, c.least + scaledLimit(milliseconds(10000)));  // a busy machine is slow
  }
}

// Past the cap, decoded, an answer is no reply, and a line says so on each
// road; the line after it shows no text. What counts is the size: limits
// far past the program's own leave 16 MiB on a busy machine all the time it
// takes (the deadlines have tests of their own).
TEST_F(ProxyRoadTest, ReplyPastTheCapIsNoReply) {
  // Limits scaled from five minutes keep every deadline from ending the send before the size cap
  // does.
  const milliseconds ample = scaledLimit(milliseconds(300000));
  Communications::setTimeouts({ample, ample, ample, ample, ample, ample});
  // A gzip body that inflates to 200 MiB. The proxy road undoes the coding and so passes the 16
  // MiB cap while decoding.
  Reply bomb = Reply::text(osmi::testing::gzipBomb(std::size_t{200} << 20));
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  proxy_.enqueue(bomb);
  // One byte over the cap on the direct road.
  origin_.enqueue(Reply::text(std::string(Communications::kMaxReplySize + 1, 'p')));
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "x"), std::nullopt);
  const std::string tooLarge = "reply body over 16777216 bytes, taken as no reply";
  const auto lines = logLines();
  // Four proxy-road lines come before the five lines checked below.
  ASSERT_EQ(lines.size(), 9u) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{
                kSend + tooLarge,
                kSend + "Response =(null)",
                kSend + "Connecting without proxy server",
                kSend + tooLarge,
                kSend + "responseFromServer=(null)",
            }));

  // Exactly the cap is a reply.
  clearMessages();
  // Exactly kMaxReplySize bytes, sent by the data send, which goes straight to the origin.
  origin_.enqueue(Reply::text(std::string(Communications::kMaxReplySize, 'k')));
  const std::vector<uint8_t> data = {'d'};
  const auto reply = Communications(base()).sendDataToURLString("?a=1", data);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), Communications::kMaxReplySize);
}

// The data send passes the proxy by, logs nothing and sends its bytes as they are, NUL included.
TEST_F(ProxyRoadTest, DataSendIsDirectAndSilent) {
  clearMessages();
  origin_.enqueue(Reply::text("raw ok"));
  const std::vector<uint8_t> data = {0x00, 0xff, 'z'};
  EXPECT_EQ(Communications(base()).sendDataToURLString("?blob=1", data), "raw ok");
  EXPECT_TRUE(logLines().empty());
  EXPECT_EQ(proxy_.requestCount(), 0u);
  const RecordedRequest request = origin_.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Content-Type"), "application/html");
  // The length 3 keeps the leading NUL in the expected string.
  EXPECT_EQ(request.body, std::string("\x00\xffz", 3));
}

// One lock per operation: proxy-road sends of one operation wait for each
// other, those of the two operations do not.
TEST_F(ProxyRoadTest, EachOperationSerialisesItsOwnProxySends) {
  // Two sends of the same operation share one lock, so the second waits. With the two different
  // operations, the second reaches the proxy while the first still holds its lock.
  for (const bool sameOperation : {true, false}) {
    SCOPED_TRACE(sameOperation);
    proxy_.reset();
    // The first send holds the lock this long; the second is looked for
    // for less.
    const milliseconds held = scaledLimit(milliseconds(3000));
    proxy_.setDefaultReply(Reply::text("ok").withDelay(held));
    std::thread first([&] { Communications(base()).sendDataToURLString("?a=1", "x"); });
    // The first request has reached the proxy, so the first send now holds its lock while the
    // delay runs.
    ASSERT_TRUE(proxy_.waitForRequests(1));
    std::thread second([&] {
      Communications communications(base());
      if (sameOperation) {
        communications.sendDataToURLString("?a=2", "x");
      } else {
        communications.sendDataToURLString_WithoutDisplay("?a=2", "x");
      }
    });
    // While the first waits for its answer, the second reaches the proxy
    // only when it has a lock of its own.
    EXPECT_EQ(proxy_.waitForRequests(2, held * 2 / 3), !sameOperation);
    first.join();
    second.join();
    // Once the first is answered, the waiting send goes ahead too.
    EXPECT_EQ(proxy_.requestCount(), 2u);
  }
}

// Real proxies in front of the origin server.
TEST_F(CommunicationsTest, ThroughTinyproxyWithBasicAuth) {
  if (!TestProxy::available(TestProxy::kTinyproxy, TestProxy::kBasic)) {
    GTEST_SKIP() << "tinyproxy not installed";
  }
  TestProxy proxy({TestProxy::kTinyproxy, TestProxy::kBasic, "alice", "s3cret"});
  setProxy(proxy.host(), proxy.port(), "alice", "s3cret");
  origin_.setDefaultReply(Reply::text("via tinyproxy"));
  EXPECT_EQ(Communications(base()).sendDataToURLString("?a=1", "<x/>"), "via tinyproxy");
  ASSERT_EQ(origin_.requestCount(), 1u);
  EXPECT_EQ(origin_.requests()[0].body, "<x/>");
  EXPECT_EQ(logLines().size(), 5u);
}

// A wrong digest password gets the proxy's refusal page back as text. That text ends the send on
// the proxy road, so the origin is never asked.
TEST_F(CommunicationsTest, RefusedProxyLoginGivesTheProxysPage) {
  if (!TestProxy::available(TestProxy::kSquid, TestProxy::kDigest)) {
    GTEST_SKIP() << "squid not installed";
  }
  TestProxy proxy({TestProxy::kSquid, TestProxy::kDigest, "carol", "right"});
  setProxy(proxy.host(), proxy.port(), "carol", "wrong");
  const auto reply = Communications(base()).sendDataToURLString("?a=1", "<x/>");
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find("Cache Access Denied"), std::string::npos);
  EXPECT_EQ(origin_.requestCount(), 0u);  // no direct attempt
  const auto lines = logLines();          // the page spans many lines
  // Counted rather than matched by position, because the page's lines shift everything after them.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kSend + "Connecting without proxy server"), 0);
}

}  // namespace
}  // namespace osmi
