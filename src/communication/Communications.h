#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osmi {

// Posts a text to one endpoint of the agent's server and hands back the
// reply text. The text posts go through the configured HTTP proxy first
// (the proxy road) and directly when that gives no text (the direct road).
// A reply of nothing and the empty text mean the same to callers.
class Communications {
 public:
  // No base URL: every send fails.
  Communications() = default;
  // The base URL is the text with every blank (" ") removed; absent or not
  // a URL leaves it unset.
  explicit Communications(const std::optional<std::string>& baseURLString);

  // Proxy road, then direct road; logs the full URL and the body.
  std::optional<std::string> sendDataToURLString(const std::optional<std::string>& urlString,
                                                 const std::optional<std::string>& dataString);
  // As sendDataToURLString, without logging the body and under a lock of
  // its own.
  std::optional<std::string> sendDataToURLString_WithoutDisplay(
      const std::optional<std::string>& urlString, const std::optional<std::string>& dataString);
  // Direct road only, 10 s time-out, nothing logged.
  std::optional<std::string> sendDataToURLString(const std::optional<std::string>& urlString,
                                                 const std::vector<uint8_t>& data);

  // What a failed download reports to download(didFailWithError).
  struct DownloadError {
    std::string localizedDescription;
    std::optional<std::string> failingURLString;  // absent when none is known
  };

  // GETs baseURL + "/" + urlString (either part alone when the other is
  // absent or empty; nothing is normalised) and stores the body, whatever
  // the status, at toDestination, replacing what is there. Blocks until the
  // download finished or failed. The connection type has no effect. True
  // when it finished. Spelt as the agent names it everywhere; keep it.
  bool downoadFileFromURLString(const std::optional<std::string>& urlString, int32_t withConnType,
                                const std::optional<std::string>& toDestination);
  // The download's two outcomes: each logs and sets taskStatus.
  void download(const DownloadError& didFailWithError);
  void downloadDidFinish();
  // 0 when the last download finished, -1 when it failed; 0 at first.
  int32_t taskStatus() const { return taskStatus_; }

  // The endpoint's absolute URL text, or absent.
  const std::optional<std::string>& baseURL() const { return baseURL_; }
  void setBaseURL(const std::optional<std::string>& baseURL) { baseURL_ = baseURL; }

  // Stored for callers; nothing here reads them.
  const std::optional<std::string>& authUsername() const { return authUsername_; }
  void setAuthUsername(const std::optional<std::string>& authUsername) {
    authUsername_ = authUsername;
  }
  const std::optional<std::string>& authPassword() const { return authPassword_; }
  void setAuthPassword(const std::optional<std::string>& authPassword) {
    authPassword_ = authPassword;
  }

  // Idle time-outs of the roads, and the overall deadline of one attempt on
  // each (the proxy road's one and a half times as long with a body). Tests
  // shorten them; the defaults are the behaviour.
  struct Timeouts {
    std::chrono::milliseconds proxyIdle{10000};
    std::chrono::milliseconds directIdle{60000};
    std::chrono::milliseconds dataIdle{10000};
    std::chrono::milliseconds proxyDeadline{10000};
    std::chrono::milliseconds directDeadline{60000};
    std::chrono::milliseconds dataDeadline{10000};
  };
  // A reply whose body, decoded, is longer than this is taken as no reply.
  static constexpr std::size_t kMaxReplySize = std::size_t{16} << 20;
  static void setTimeouts(const Timeouts& timeouts);
  static Timeouts timeouts();

 private:
  std::optional<std::string> sendText(const char* signature, bool logBody,
                                      const std::optional<std::string>& urlString,
                                      const std::optional<std::string>& dataString);

  std::optional<std::string> baseURL_;
  std::optional<std::string> authUsername_;
  std::optional<std::string> authPassword_;
  int32_t taskStatus_ = 0;
};

}  // namespace osmi
