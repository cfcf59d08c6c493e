#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "e2e/AgentSandbox.h"
#include "support/RecordingServer.h"

namespace osmi::testing {
namespace {

using ::testing::HasSubstr;

constexpr const char* kTooLarge =
    "-[Communications sendDataToURLString:dataString:]:reply body over 16777216 bytes, taken as "
    "no reply\n";

// Far below what an uncapped reply takes (about 1 GB); a sanitizer's own
// shadow memory and quarantine come on top.
#if defined(OSMI_SANITIZED)
constexpr long kPeakBound = 192L << 20;
#else
constexpr long kPeakBound = 64L << 20;
#endif

// The main job reporting to a server that plays the attacker.
class HostileServer : public AgentSandbox {
 protected:
  void prepare() override {
    enableLogging();
    agent().writeConfig("1A2B");
    writeSettings(settings(7, server.baseURL()));
  }
  RecordingServer server;
};

// The peak resident size that /usr/bin/time -v reports, in bytes.
long peakResidentBytes(const std::string& report) {
  std::smatch found;
  const std::regex line("Maximum resident set size \\(kbytes\\): ([0-9]+)");
  return std::regex_search(report, found, line) ? std::stol(found[1]) * 1024 : -1;
}

// A small gzip that inflates to 200 MB, and 100 MB sent plain: each of the
// three attempts stops at the cap, so memory stays bounded, the run ends
// normally and the log holds none of it.
TEST_F(HostileServer, LargeRepliesCostNoMoreThanTheCap) {
  Reply bomb = Reply::text(gzipBomb(std::size_t{200} << 20));
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  const Reply plain = Reply::text(std::string(std::size_t{100} << 20, 'p'));
  struct Case {
    const char* name;
    const Reply& reply;
  } const cases[] = {{"gzip bomb", bomb}, {"100 MB plain", plain}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.setDefaultReply(c.reply);
    box().remove(kLogFile);
    auto options = rootOptions();
    options.wrapper = {"/usr/bin/time", "-v"};
    // What counts here is memory; a loaded machine may take its time.
    options.timeout = scaledLimit(std::chrono::seconds(240));
    const auto result = box().run({}, options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(server.requestCount(), 3u);
    const long peak = peakResidentBytes(result.standardError);
    EXPECT_GT(peak, 0) << result.standardError;
    EXPECT_LT(peak, kPeakBound);
    EXPECT_FALSE(box().exists(kLockFile));
    const std::string log = box().readFile(kLogFile).value_or("");
    EXPECT_LT(log.size(), std::size_t{64} << 10);
    EXPECT_THAT(result.standardOutput, HasSubstr(kTooLarge));
    EXPECT_THAT(result.standardOutput,
                HasSubstr("-[LMICommunications sendNumHostID:]:commResponse=(null)\n"));
  }
}

// A server that keeps each attempt busy without ever finishing it: one
// byte every two seconds (well inside the 60 s idle time), or "100
// Continue" without end. Each attempt ends at the direct road's 60 s
// deadline, so the run ends within three of them. The clock runs twenty
// times faster: three minutes take about nine seconds.
TEST_F(HostileServer, BusyServerCostsAtMostThreeDeadlines) {
  constexpr int kRate = 20;
  const auto faster = Sandbox::fasterClock(kRate);
  if (faster.empty()) {
    GTEST_SKIP() << "no faster clock here; the deadline is covered by the post tests";
  }
  Reply trickling = Reply::text(std::string(1000, 't'));
  trickling.trickle = std::chrono::seconds(2);
  Reply continuing;
  continuing.endlessContinue = std::chrono::seconds(2);
  struct Case {
    const char* name;
    const Reply& reply;
  } const cases[] = {{"one byte every two seconds", trickling},
                     {"100 Continue without end", continuing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reset();
    server.setDefaultReply(c.reply);
    auto options = rootOptions();
    options.wrapper = faster;
    const auto started = std::chrono::steady_clock::now();
    const auto result = box().run({}, options);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_FALSE(result.timedOut());
    EXPECT_EQ(server.requestCount(), 3u);
    // At most 3 x 60 s of the faster clock, with room for starting the
    // sandboxed run on a loaded machine (without a deadline the run lasts
    // until the sandbox kills it); and more than idle time-outs alone would
    // take.
    EXPECT_LT(took, std::chrono::seconds(180) / kRate + std::chrono::seconds(45));
    EXPECT_GT(took, std::chrono::seconds(120) / kRate);
    EXPECT_FALSE(box().exists(kLockFile));
    EXPECT_THAT(result.standardOutput,
                HasSubstr("-[LMICommunications sendNumHostID:]:commResponse=(null)\n"));
  }
}

}  // namespace
}  // namespace osmi::testing
