/*
 * Runs a real tinyproxy or squid for a single test. The constructor checks that the binary is
 * installed and opens its TempDir to the proxy's unprivileged account. It then picks a free
 * loopback port, writes a configuration file into the TempDir, spawns the proxy in the foreground
 * and polls the port until it accepts. log() and waitForLog() reread the proxy's log file on each
 * call, and the destructor kills and reaps the child before the TempDir is removed.
 */
#include "support/TestProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace osmi::testing {
namespace {

constexpr const char* kTinyproxyPath = "/usr/bin/tinyproxy";
constexpr const char* kSquidPath = "/usr/sbin/squid";
constexpr const char* kDigestHelper = "/usr/lib/squid/digest_file_auth";
constexpr const char* kNtlmHelper = "/usr/lib/squid/ntlm_fake_auth";

// X_OK asks whether the file exists and this process may execute it.
bool executable(const char* path) { return ::access(path, X_OK) == 0; }

bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

}  // namespace

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The socket is
// closed before returning, so nothing reserves the port after the call.
uint16_t unusedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// tinyproxy is offered here only without authentication or with Basic. squid is never offered with
// Basic, and Digest and NTLM also need their helper program.
bool TestProxy::available(Kind kind, Auth auth) {
  if (kind == kTinyproxy) {
    return executable(kTinyproxyPath) && (auth == kNone || auth == kBasic);
  }
  switch (auth) {
    case kNone:
      return executable(kSquidPath);
    case kDigest:
      return executable(kSquidPath) && executable(kDigestHelper);
    case kNtlm:
      return executable(kSquidPath) && executable(kNtlmHelper);
    case kBasic:
      return false;
  }
  // Reached only with an Auth value outside the enum.
  return false;
}

TestProxy::TestProxy(const Config& config) {
  if (!available(config.kind, config.auth)) {
    throw std::runtime_error("TestProxy: proxy not installed for this configuration");
  }
  // The proxies drop root for an account of their own, which must write here.
  ::chmod(dir_.path().c_str(), 0777);
  // Chosen before start*(), because both write the port into the proxy's configuration.
  port_ = unusedLoopbackPort();
  if (config.kind == kTinyproxy) {
    startTinyproxy(config);
  } else {
    startSquid(config);
  }
  // Polls every 20 ms for up to 30 s (four times that in a sanitizer build, through scaledLimit).
  // On timeout the exception carries the log, so the reason the start failed shows in the test
  // output.
  const auto deadline = std::chrono::steady_clock::now() + scaledLimit(std::chrono::seconds(30));
  while (!accepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("TestProxy: proxy did not start; log: " + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// SIGKILL rather than a graceful stop. wait() reaps the child here, before the members, dir_ among
// them, are destroyed.
TestProxy::~TestProxy() {
  if (process_) {
    ::kill(process_->pid(), SIGKILL);
    process_->wait();
  }
}

std::string TestProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TestProxy::log() const { return readFile(logPath_); }

// Rereads the whole log file every 10 ms until the text appears or the timeout passes, so text
// logged before the call also counts.
bool TestProxy::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (log().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void TestProxy::startTinyproxy(const Config& config) {
  logPath_ = dir_.file("tinyproxy.log");
  // LogLevel Connect makes tinyproxy log each connection, which is what waitForLog searches.
  // Listen and Allow both limit it to loopback.
  std::string conf =
      "User nobody\n"
      "Group nogroup\n"
      "Port " +
      std::to_string(port_) +
      "\n"
      "Listen 127.0.0.1\n"
      "Timeout 30\n"
      "MaxClients 20\n"
      "Allow 127.0.0.1\n"
      "LogLevel Connect\n"
      "LogFile \"" +
      logPath_ +
      "\"\n"
      "PidFile \"" +
      dir_.file("tinyproxy.pid") + "\"\n";
  if (config.auth == kBasic) {
    // BasicAuth takes the user name and the password as the two words after the keyword.
    conf += "BasicAuth " + config.userName + " " + config.password + "\n";
  }
  writeFile(dir_.file("tinyproxy.conf"), conf);
  platform::SpawnOptions options;
  options.standardOutput = platform::ChildOutput::kNull;
  // -d keeps tinyproxy in the foreground, so the spawned pid is the proxy itself and the
  // destructor's kill reaches it.
  process_ = platform::Subprocess::spawn({kTinyproxyPath, "-d", "-c", dir_.file("tinyproxy.conf")},
                                         options);
  if (!process_) {
    throw std::runtime_error("TestProxy: cannot start tinyproxy");
  }
}

void TestProxy::startSquid(const Config& config) {
  // log() returns squid's access log, where requests are recorded, and not cache.log.
  logPath_ = dir_.file("access.log");
  // cache deny all sends every request on to the origin. forwarded_for delete and via off stop
  // squid from adding X-Forwarded-For and Via headers.
  std::string conf = "http_port 127.0.0.1:" + std::to_string(port_) +
                     "\n"
                     "pid_filename " +
                     dir_.file("squid.pid") +
                     "\n"
                     "cache_log " +
                     dir_.file("cache.log") +
                     "\n"
                     "access_log stdio:" +
                     logPath_ +
                     "\n"
                     "coredump_dir " +
                     dir_.path().string() +
                     "\n"
                     "cache_effective_user proxy\n"
                     "cache deny all\n"
                     "shutdown_lifetime 0 seconds\n"
                     "dns_nameservers 127.0.0.1\n"
                     "forwarded_for delete\n"
                     "via off\n";
  if (config.auth == kDigest) {
    // The file is made readable by all, so the helper can read it while running under squid's own
    // account.
    writeFile(dir_.file("digest.passwd"), config.userName + ":" + config.password + "\n");
    ::chmod(dir_.file("digest.passwd").c_str(), 0644);
    conf += std::string("auth_param digest program ") + kDigestHelper + " " +
            dir_.file("digest.passwd") +
            "\n"
            "auth_param digest children 2\n"
            "auth_param digest realm osmi-test\n";
  } else if (config.auth == kNtlm) {
    conf += std::string("auth_param ntlm program ") + kNtlmHelper +
            "\n"
            "auth_param ntlm children 2\n";
  }
  // With a scheme, only authenticated requests pass; without one, only localhost. The final deny
  // all rejects everything else.
  if (config.auth != kNone) {
    conf +=
        "acl authenticated proxy_auth REQUIRED\n"
        "http_access allow authenticated\n";
  } else {
    conf += "http_access allow localhost\n";
  }
  conf += "http_access deny all\n";
  writeFile(dir_.file("squid.conf"), conf);
  platform::SpawnOptions options;
  options.standardOutput = platform::ChildOutput::kNull;
  // A service name of its own: squids of parallel tests would otherwise
  // share their shared-memory segments and refuse to start.
  static int instances = 0;
  // For example, the third proxy in process 4242 gets service "osmi4242x3". The pid separates
  // parallel test processes, and the counter separates proxies within one process.
  const std::string service =
      "osmi" + std::to_string(::getpid()) + "x" + std::to_string(++instances);
  // -N keeps squid in the foreground, so the spawned process is the one the destructor kills.
  process_ = platform::Subprocess::spawn(
      {kSquidPath, "-N", "-n", service, "-f", dir_.file("squid.conf")}, options);
  if (!process_) {
    throw std::runtime_error("TestProxy: cannot start squid");
  }
}

}  // namespace osmi::testing
