/*
 * Sends text and bytes to the server and downloads files, all through
 * platform::performHttpRequest. A text send (sendText) first tries the proxy named by the shared
 * settings store, but only when its IP is non-empty. It falls back to a direct POST when the proxy
 * gives no text or the empty text. The byte send goes direct only. URLs are resolved against the
 * instance's base URL. The time-outs are process-wide, read once per call under one mutex. A
 * download streams into a ReplacingFile and records its outcome in taskStatus_ through download or
 * downloadDidFinish.
 */
#include "communication/Communications.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "foundation/CustomLogger.h"
#include "platform/files/ReplacingFile.h"
#include "platform/http/HttpCharset.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpUrl.h"
#include "platform/text/Describe.h"
#include "settings/GlobalPreferences.h"
#include "settings/ProxySettings.h"

namespace osmi {
namespace {

// These texts are the log tags. operationLock also compares the pointer with kSendSignature to
// pick a lock, so sendText must be given these constants and not equal text from elsewhere.
constexpr const char* kSendSignature = "-[Communications sendDataToURLString:dataString:]";
constexpr const char* kWithoutDisplaySignature =
    "-[Communications sendDataToURLString_WithoutDisplay:dataString:]";
constexpr const char* kDownloadSignature =
    "-[Communications downoadFileFromURLString:withConnType:toDestination:]";
constexpr const char* kDidFailSignature = "-[Communications download:didFailWithError:]";
constexpr const char* kDidFinishSignature = "-[Communications downloadDidFinish:]";

// Shared by every instance; setTimeouts and timeouts copy the whole struct under this mutex, so a
// reader never sees half of an update.
std::mutex timeoutsMutex;
Communications::Timeouts currentTimeouts;

// The relative text resolved against the base URL. Without a base the
// relative text stands alone, which no client can reach.
std::optional<std::string> fullURL(const std::optional<std::string>& base,
                                   const std::optional<std::string>& relative) {
  // No relative text gives no URL whatever the base. Without a base, the relative text is kept
  // only if it is a valid reference by itself.
  if (!relative) {
    return std::nullopt;
  }
  if (!base) {
    return platform::isValidUrlReference(*relative) ? relative : std::nullopt;
  }
  return platform::resolveUrlReference(*base, *relative);
}

// An absent text gives an empty body, which the proxy road sends as a GET.
std::vector<uint8_t> bytesOf(const std::optional<std::string>& text) {
  return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>();
}

// A request as the platform's URL loading makes it: no proxy, content
// coding undone, redirects followed as far as it follows them.
platform::HttpRequest platformRequest(const std::string& url, const char* method,
                                      std::chrono::milliseconds idleTimeout) {
  platform::HttpRequest request;
  request.url = url;
  request.method = method;
  request.acceptEncoding = "gzip, deflate";
  request.idleTimeout = idleTimeout;
  // Redirects with these five statuses are followed, up to 16 hops.
  request.redirectStatuses = {301, 302, 303, 307, 308};
  request.maxRedirects = 16;
  return request;
}

// Says, under the send's signature, why an answer was not taken.
void logTooLarge(const char* signature) {
  CustomLogger::MyCustomLog(signature, "reply body over " +
                                           std::to_string(Communications::kMaxReplySize) +
                                           " bytes, taken as no reply");
}

// The platform's URL loading: POST, its own Content-Type, the answer's body
// whatever its status, decoded as UTF-8. A signature, when given, logs a
// reply that was too large.
std::optional<std::string> sendDirect(const char* signature, const std::optional<std::string>& url,
                                      const std::vector<uint8_t>& body,
                                      std::chrono::milliseconds idleTimeout,
                                      std::chrono::milliseconds deadline) {
  // With no URL nothing is sent or logged here, and the caller sees no reply.
  if (!url) {
    return std::nullopt;
  }
  platform::HttpRequest request = platformRequest(*url, "POST", idleTimeout);
  request.body = body;
  request.headers = {"Content-Type: application/html"};
  request.deadline = deadline;
  // A body over kMaxReplySize sets bodyTooLarge. Only a caller that passes a signature gets it
  // logged; the byte send passes null and logs nothing.
  request.maxBodySize = Communications::kMaxReplySize;
  const platform::HttpResponse response = platform::performHttpRequest(request);
  if (response.bodyTooLarge && signature != nullptr) {
    logTooLarge(signature);
  }
  // The status code is not checked, so an error page's body is returned as the reply; only an
  // incomplete exchange gives none.
  if (!response.completed) {
    return std::nullopt;
  }
  return platform::decodeText(response.body, std::nullopt);
}

// The process-wide lock of one text-post operation, made on its first use.
std::mutex& operationLock(const char* signature) {
  // Function-local statics are initialised once, on first use, even across threads. Any signature
  // other than kSendSignature gets withoutDisplayLock.
  static std::mutex sendLock;
  static std::mutex withoutDisplayLock;
  return signature == kSendSignature ? sendLock : withoutDisplayLock;
}

// Keeps the body of the last answer in the file that replaces the
// destination.
class FileSink : public platform::HttpBodySink {
 public:
  explicit FileSink(platform::ReplacingFile& file) : file_(file) {}
  // restart empties the file, so when a body is begun again only the final one is left, matching
  // the class comment's last answer.
  bool restart() override { return file_.truncate(); }
  bool write(const uint8_t* data, std::size_t size) override { return file_.write(data, size); }

 private:
  platform::ReplacingFile& file_;
};

// Removes only the space character; tabs and newlines stay.
std::string removeBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

}  // namespace

Communications::Communications(const std::optional<std::string>& baseURLString) {
  if (!baseURLString) {
    return;
  }
  std::string text = removeBlanks(*baseURLString);
  if (platform::isValidUrlReference(text)) {
    baseURL_ = std::move(text);
  }
}

void Communications::setTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> guard(timeoutsMutex);
  currentTimeouts = timeouts;
}

Communications::Timeouts Communications::timeouts() {
  std::lock_guard<std::mutex> guard(timeoutsMutex);
  return currentTimeouts;
}

std::optional<std::string> Communications::sendDataToURLString(
    const std::optional<std::string>& urlString, const std::optional<std::string>& dataString) {
  return sendText(kSendSignature, true, urlString, dataString);
}

std::optional<std::string> Communications::sendDataToURLString_WithoutDisplay(
    const std::optional<std::string>& urlString, const std::optional<std::string>& dataString) {
  return sendText(kWithoutDisplaySignature, false, urlString, dataString);
}

std::optional<std::string> Communications::sendDataToURLString(
    const std::optional<std::string>& urlString, const std::vector<uint8_t>& data) {
  const Timeouts limits = timeouts();
  // Direct road only, with the data time-outs and no signature, so a reply that is too large is
  // dropped without a log line.
  return sendDirect(nullptr, fullURL(baseURL_, urlString), data, limits.dataIdle,
                    limits.dataDeadline);
}

std::optional<std::string> Communications::sendText(const char* signature, bool logBody,
                                                    const std::optional<std::string>& urlString,
                                                    const std::optional<std::string>& dataString) {
  GlobalPreferences* store = GlobalPreferences::getSharedInstance();
  const std::optional<std::string> url = fullURL(baseURL_, urlString);
  const std::vector<uint8_t> body = bytesOf(dataString);
  // One snapshot serves both roads, so a concurrent setTimeouts cannot mix old and new limits
  // within one send.
  const Timeouts limits = timeouts();

  CustomLogger::MyCustomLog(signature, "fullURL=" + platform::describe(url));
  if (logBody) {
    CustomLogger::MyCustomLog(signature, "dataString=" + platform::describe(dataString));
  }

  const std::shared_ptr<ProxySettings> proxy = store->proxySettings();
  const std::optional<std::string> proxyIP = proxy ? proxy->proxyIP() : std::nullopt;
  // The proxy road is used only when the store has a proxy section and its IP is non-empty;
  // otherwise control goes straight to the direct road.
  if (proxyIP && !proxyIP->empty()) {
    CustomLogger::MyCustomLog(signature,
                              "Proxy settings detected. Connecting through proxy server");
    platform::HttpResponse response;
    {
      // Held only for the proxy attempt; the direct road below runs outside it. The two text
      // operations use different locks, so they do not block each other.
      std::lock_guard<std::mutex> guard(operationLock(signature));
      // The port as a 32-bit integer: its low 32 bits.
      const auto port = static_cast<int32_t>(static_cast<uint32_t>(proxy->proxyPort()));
      CustomLogger::MyCustomLog(signature,
                                "using proxyip=" + *proxyIP + " port=" + std::to_string(port));
      if (url) {
        platform::HttpRequest request;
        request.url = *url;
        // An empty or absent body turns the proxy request into a GET; the direct road always
        // POSTs.
        request.method = body.empty() ? "GET" : "POST";
        request.body = body;
        // A header name with nothing after the colon, which libcurl takes as removing that header
        // rather than sending it.
        request.headers = {"Content-Type:"};
        request.acceptEncoding = "gzip";
        request.proxy =
            platform::HttpProxy{*proxyIP, port, proxy->proxyUserName(), proxy->proxyPassword()};
        request.idleTimeout = limits.proxyIdle;
        request.longerIdleWhileBodyBuffered = true;
        request.deadline = limits.proxyDeadline;
        request.maxBodySize = kMaxReplySize;
        response = platform::performHttpRequest(request);
      }
    }
    if (response.bodyTooLarge) {
      logTooLarge(signature);
    }
    std::optional<std::string> reply;
    if (response.completed) {
      // The charset named in Content-Type, as in "text/html; charset=ISO-8859-1", guides decoding;
      // without the header, decodeText gets no hint.
      const auto contentType = response.header("Content-Type");
      reply = platform::decodeText(
          response.body, contentType ? platform::charsetOfContentType(*contentType) : std::nullopt);
    }
    CustomLogger::MyCustomLog(signature, "Response =" + platform::describeReply(reply));
    // Only a non-empty reply ends the send. An absent or empty one falls through to the direct
    // road, so a failing proxy costs up to proxyDeadline before the direct attempt.
    if (reply && !reply->empty()) {
      return reply;
    }
  }

  CustomLogger::MyCustomLog(signature, "Connecting without proxy server");
  std::optional<std::string> reply =
      sendDirect(signature, url, body, limits.directIdle, limits.directDeadline);
  CustomLogger::MyCustomLog(signature, "responseFromServer=" + platform::describeReply(reply));
  return reply;
}

bool Communications::downoadFileFromURLString(const std::optional<std::string>& urlString,
                                              int32_t /*withConnType*/,
                                              const std::optional<std::string>& toDestination) {
  // The log shows the base URL only, not the full URL built below.
  CustomLogger::MyCustomLog(kDownloadSignature, "downloading " + platform::describe(baseURL_) +
                                                    " to " + platform::describe(toDestination));
  std::string url;
  if (baseURL_) {
    url += *baseURL_;
  }
  if (urlString && !urlString->empty()) {
    if (baseURL_) {
      url += "/";
    }
    url += *urlString;
  }
  // A text that is no URL at all gives no request to download.
  if (url.empty() || !platform::isValidUrlReference(url)) {
    CustomLogger::MyCustomLog(kDownloadSignature, "NSURLDownload Failed");
    return false;
  }

  // An absent destination is passed as the empty path.
  platform::ReplacingFile file(toDestination.value_or(""));
  if (!file.open()) {
    // An open failure is reported through download(), which sets taskStatus_ to -1, so the result
    // is false.
    download({file.error(), url});
    return taskStatus_ == 0;
  }
  FileSink sink(file);
  // The download sets only the direct idle time-out; unlike the sends, no deadline is set.
  platform::HttpRequest request = platformRequest(url, "GET", timeouts().directIdle);
  request.bodySink = &sink;
  const platform::HttpResponse response = platform::performHttpRequest(request);
  if (!response.completed) {
    // A failed write names the file; libcurl's text would only say that
    // the write stopped.
    download({file.error().empty() ? response.error : file.error(), url});
  } else if (!file.commit()) {
    download({file.error(), url});
  } else {
    downloadDidFinish();
  }
  return taskStatus_ == 0;
}

void Communications::download(const DownloadError& didFailWithError) {
  CustomLogger::MyCustomLog(
      kDidFailSignature, "Download failed! Error - " + didFailWithError.localizedDescription + " " +
                             platform::describe(didFailWithError.failingURLString));
  // taskStatus_ keeps this outcome until the next download on this instance.
  taskStatus_ = -1;
}

void Communications::downloadDidFinish() {
  CustomLogger::MyCustomLog(kDidFinishSignature, "download successfully completed");
  taskStatus_ = 0;
}

}  // namespace osmi
