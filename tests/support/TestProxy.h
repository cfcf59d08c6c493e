#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/process/Subprocess.h"
#include "support/TempDir.h"
#include "support/TimeScale.h"

namespace osmi::testing {

// A real HTTP proxy from the system's packages, started for one test on
// 127.0.0.1 with an ephemeral port and its configuration in a TempDir of
// its own; stopped (by its pid) when the object goes.
//
//   if (!TestProxy::available(TestProxy::kTinyproxy)) GTEST_SKIP();
//   TestProxy proxy({TestProxy::kTinyproxy, TestProxy::kBasic, "alice", "secret"});
//   ... point the client at proxy.host(), proxy.port() ...
class TestProxy {
 public:
  enum Kind {
    kTinyproxy,  // /usr/bin/tinyproxy: Basic authentication or none
    kSquid,      // /usr/sbin/squid: Digest, or NTLM that takes any password, or none
  };
  enum Auth { kNone, kBasic, kDigest, kNtlm };
  struct Config {
    Kind kind = kTinyproxy;
    Auth auth = kNone;
    std::string userName;
    std::string password;
  };

  // True when the proxy's binary (and for squid the helper the scheme
  // needs) is installed.
  static bool available(Kind kind, Auth auth = kNone);

  // Started and accepting connections when it returns; throws otherwise.
  explicit TestProxy(const Config& config);
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  std::string host() const { return "127.0.0.1"; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string url() const;
  // What the proxy logged so far (tinyproxy's log, squid's access log).
  std::string log() const;
  // True once the log holds the text; proxies log after they answer.
  bool waitForLog(const std::string& text,
                  std::chrono::milliseconds timeout = scaledLimit(std::chrono::seconds(30))) const;

 private:
  void startTinyproxy(const Config& config);
  void startSquid(const Config& config);

  TempDir dir_;
  uint16_t port_ = 0;
  std::string logPath_;
  std::optional<platform::Subprocess> process_;
};

// A loopback port on which nothing listens (at the time of the call).
uint16_t unusedLoopbackPort();

}  // namespace osmi::testing
