/*
 * Runs one HTTP or HTTPS exchange synchronously with libcurl. performHttpRequest configures an
 * easy handle from an HttpRequest and then loops. Each pass drives one transfer through a private
 * multi handle, so the idle limit and the deadline are checked at least once a second. Redirects
 * are followed by this loop, not by libcurl. The libcurl callbacks write into one Exchange record:
 * onHeader and onBody collect the last answer's fields and body or feed the sink, onTraffic stamps
 * activity, and onSocket records the send buffer size. A process-wide CurlProcess, built on first
 * use, shares cookies, DNS and TLS sessions and remembers which proxy scheme each set of
 * credentials was accepted with.
 */
#include "platform/http/HttpClient.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

namespace osmi::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderSlist = std::unique_ptr<curl_slist, SlistDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// libcurl's process-wide state: the library itself, and the share through
// which every exchange sees the same cookies, DNS cache and TLS sessions.
class CurlProcess {
 public:
  // curl_global_init runs before any handle exists because curlProcess builds this object on the
  // first exchange; the share's lock callbacks get this object back through CURLSHOPT_USERDATA.
  CurlProcess() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlProcess::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlProcess::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Tears down in the reverse order of construction: the share first, then the library.
  ~CurlProcess() {
    curl_share_cleanup(share_);
    curl_global_cleanup();
  }
  CurlProcess(const CurlProcess&) = delete;
  CurlProcess& operator=(const CurlProcess&) = delete;

  CURLSH* share() const { return share_; }

  // The scheme a proxy accepted for these credentials, sent up front later.
  unsigned long acceptedScheme(const std::string& key) {
    std::lock_guard<std::mutex> guard(authMutex_);
    const auto found = accepted_.find(key);
    return found == accepted_.end() ? 0 : found->second;
  }
  void setAcceptedScheme(const std::string& key, unsigned long scheme) {
    std::lock_guard<std::mutex> guard(authMutex_);
    // Storing 0 forgets the entry, which is how a 407 makes the next exchange offer every scheme
    // again.
    if (scheme == 0) {
      accepted_.erase(key);
    } else {
      accepted_[key] = scheme;
    }
  }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlProcess*>(self)->mutexFor(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlProcess*>(self)->mutexFor(data).unlock();
  }
  // One mutex per kind of shared data, indexed by libcurl's curl_lock_data value; a value outside
  // the array, which CURL_LOCK_DATA_LAST sizes, falls back to the first mutex instead of indexing
  // past the end.
  std::mutex& mutexFor(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return shareMutexes_[index < shareMutexes_.size() ? index : 0];
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> shareMutexes_;
  std::mutex authMutex_;
  std::map<std::string, unsigned long> accepted_;
};

// A function-local static, so it is built once, on the first call, with thread-safe
// initialisation, and every exchange gets the same share.
CurlProcess& curlProcess() {
  static CurlProcess process;
  return process;
}

// Schemes answered with the configured credentials. NTLM_WB needs
// Samba's winbind helper, which a managed Mac does not have.
constexpr unsigned long kProxySchemes = CURLAUTH_ANY & ~CURLAUTH_NTLM_WB;

// The scheme libcurl picks from a challenge: the strongest it offers.
unsigned long pickedScheme(unsigned long offered) {
  // Checked in this fixed order, so an offer of Digest and Basic yields Digest and an offer of
  // only NTLM yields NTLM; 0 when none of these four bits is set.
  for (unsigned long scheme :
       {CURLAUTH_NEGOTIATE, CURLAUTH_DIGEST, CURLAUTH_NTLM, CURLAUTH_BASIC}) {
    if (offered & scheme) {
      return scheme;
    }
  }
  return 0;
}

// What the callbacks of one exchange see.
struct Exchange {
  // Reset at the start of each transfer and by every traffic event onTraffic sees; transfer
  // measures idleness from it.
  Clock::time_point lastActivity = Clock::now();
  // SO_SNDBUF of the last socket libcurl created, filled in by onSocket; it stays 0 until a socket
  // exists, which keeps the longer idle limit off.
  int sendBuffer = 0;
  HttpHeaders headers;
  std::vector<uint8_t> body;
  HttpBodySink* sink = nullptr;
  std::size_t maxBody = 0;   // 0: no cap
  // Reset with headers and body whenever a new status line arrives, so an earlier answer's bytes
  // do not use up the cap.
  std::size_t received = 0;  // body bytes of the current answer
  // performHttpRequest checks this before the curl result, since the refused write also makes
  // libcurl fail.
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  const std::size_t length = size * count;
  // Any other count than the one given makes libcurl stop the transfer.
  // The cap counts decoded bytes, so a small gzip cannot inflate past it.
  if (exchange->maxBody != 0 && length > exchange->maxBody - exchange->received) {
    // received never exceeds maxBody, so the subtraction cannot wrap; e.g. with a cap of 100 and
    // 90 taken, a 20-byte chunk exceeds the 10 left and ends the transfer, while a 10-byte one is
    // accepted.
    exchange->tooLarge = true;
    return 0;
  }
  exchange->received += length;
  if (exchange->sink != nullptr) {
    // A sink that refuses the bytes ends the transfer the same way the cap does, by returning 0.
    return exchange->sink->write(reinterpret_cast<const uint8_t*>(data), length) ? length : 0;
  }
  // Room for the whole cap at once: pages are taken only as bytes arrive,
  // and no copy while growing holds the body twice.
  if (exchange->maxBody != 0 && exchange->body.capacity() < exchange->maxBody) {
    exchange->body.reserve(exchange->maxBody);
  }
  exchange->body.insert(exchange->body.end(), data, data + length);
  return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto* exchange = static_cast<Exchange*>(context);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  // A status line starts another answer (a 100, a 407 before the retry,
  // the proxy's tunnel reply): only the last one's fields and body count.
  if (line.rfind("HTTP/", 0) == 0) {
    exchange->headers.clear();
    exchange->body.clear();
    exchange->received = 0;
    // A sink that refuses to restart aborts the transfer, since returning anything but the full
    // length stops libcurl.
    if (exchange->sink != nullptr && !exchange->sink->restart()) {
      return 0;
    }
    return size * count;
  }
  const auto colon = line.find(':');
  // Lines without a colon, such as the blank line ending the header block, are dropped. The name
  // is kept as sent, and only leading blanks of the value are cut, so trailing spaces stay.
  // Repeated fields are kept in order, so findHeader returns the first.
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? "" : value.substr(first);
    exchange->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

// Every byte on the wire passes here once verbose output is on: the idle
// clock is reset by traffic of any kind, TLS and the proxy's included.
int onTraffic(CURL*, curl_infotype type, char*, size_t, void* context) {
  switch (type) {
    case CURLINFO_HEADER_IN:
    case CURLINFO_HEADER_OUT:
    case CURLINFO_DATA_IN:
    case CURLINFO_DATA_OUT:
    case CURLINFO_SSL_DATA_IN:
    case CURLINFO_SSL_DATA_OUT:
      static_cast<Exchange*>(context)->lastActivity = Clock::now();
      break;
    default:
      break;
  }
  // The bytes themselves are not looked at; 0 is what libcurl expects back from a debug callback.
  return 0;
}

int onSocket(void* context, curl_socket_t fd, curlsocktype) {
  int size = 0;
  socklen_t length = sizeof size;
  // Called for each new socket; when getsockopt fails, the earlier value stays.
  if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0) {
    static_cast<Exchange*>(context)->sendBuffer = size;
  }
  return CURL_SOCKOPT_OK;
}

// Parses with libcurl's own URL API; any parse failure yields no scheme, and the returned text is
// released with curl_free through CurlString.
std::optional<std::string> schemeOf(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* raw = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  CurlString scheme(raw);
  return std::string(scheme.get());
}

bool isWebUrl(const std::string& url) {
  const auto scheme = schemeOf(url);
  return scheme && (*scheme == "http" || *scheme == "https");
}

// Runs one transfer with libcurl's multi interface so that the idle clock
// and the deadline are checked as often as they need to be. Returns
// libcurl's result. A body of bufferedBody bytes (0: none) that fits in the
// socket's send buffer lets the transfer stay idle half as long again.
CURLcode transfer(CURL* easy, Exchange& exchange, std::chrono::milliseconds idleTimeout,
                  std::size_t bufferedBody, std::optional<Clock::time_point> deadline,
                  bool& timedOut) {
  // A fresh multi handle holds only this easy handle, so the first finished message is this
  // transfer's.
  MultiHandle multi(curl_multi_init());
  if (!multi) {
    return CURLE_OUT_OF_MEMORY;
  }
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
    return CURLE_FAILED_INIT;
  }
  exchange.lastActivity = Clock::now();
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    // running falls to 0 once the one transfer ends; its result is then read from the DONE
    // message, and a missing message is reported as CURLE_FAILED_INIT.
    if (running == 0) {
      int pending = 0;
      CURLMsg* message = curl_multi_info_read(multi.get(), &pending);
      result = message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
      break;
    }
    // The longer limit applies only once onSocket has reported a send buffer at least as large as
    // the body; e.g. with idleTimeout 10000 ms and a 4000-byte body in a 16384-byte buffer,
    // idleLimit becomes 15000 ms.
    const bool buffered =
        bufferedBody > 0 && bufferedBody <= static_cast<std::size_t>(exchange.sendBuffer);
    const auto idleLimit = buffered ? idleTimeout * 3 / 2 : idleTimeout;
    const auto now = Clock::now();
    const auto idle =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange.lastActivity);
    // Either limit ends the loop with timedOut set, which performHttpRequest reports as "timed
    // out" instead of libcurl's text.
    if (idle >= idleLimit || (deadline && now >= *deadline)) {
      timedOut = true;
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // The wait is the time left before the nearer limit. The deadline part is rounded up so the
    // poll does not wake just before it. The wait is at least 1 ms so the loop does not spin, and
    // at most 1 s so the clocks are rechecked at least once a second.
    auto left = idleLimit - idle;
    if (deadline) {
      left = std::min(left, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
    }
    const auto wait = std::max<long>(1, static_cast<long>(left.count()));
    curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::min<long>(wait, 1000)), nullptr);
  }
  // Detaches the easy handle before the multi handle is destroyed, so the next pass of the
  // redirect loop can use it again.
  curl_multi_remove_handle(multi.get(), easy);
  return result;
}

// Newline-separated so the parts cannot run together; the password is part of the key, so changed
// credentials never inherit an accepted scheme.
std::string proxyKey(const HttpProxy& proxy) {
  return proxy.host + '\n' + std::to_string(proxy.port) + '\n' + proxy.userName.value_or("") +
         '\n' + proxy.password.value_or("");
}

std::string userAgent() {
  return std::string("osmi-communications libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

// A response with completed false and only the error set.
HttpResponse failure(std::string error) {
  HttpResponse response;
  response.error = std::move(error);
  return response;
}

}  // namespace

// Different lengths never match; each byte is cast to unsigned char so bytes above 127 do not
// reach std::tolower as negative values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A linear search where the first match wins, so only the first value of a repeated field is seen.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  return findHeader(headers, name);
}

HttpResponse performHttpRequest(const HttpRequest& request) {
  CurlProcess& process = curlProcess();
  EasyHandle easy(curl_easy_init());
  if (!easy) {
    return failure("no curl handle");
  }
  CURL* handle = easy.get();
  Exchange exchange;
  exchange.sink = request.bodySink;
  exchange.maxBody = request.maxBodySize;
  std::optional<Clock::time_point> deadline;
  // Fixed once, before the redirect loop, so it covers every hop. The longer variant depends on
  // the original request having a non-GET method and a body, even if a redirect later turns it
  // into a GET.
  if (request.deadline.count() > 0) {
    const bool longer =
        request.longerIdleWhileBodyBuffered && !request.body.empty() && request.method != "GET";
    deadline = Clock::now() + (longer ? request.deadline * 3 / 2 : request.deadline);
  }
  // libcurl fills this through CURLOPT_ERRORBUFFER with detail for the failure message; it is
  // cleared before each transfer.
  char errorText[CURL_ERROR_SIZE] = {0};

  HeaderSlist headers;
  // curl_slist_append returns the list head, or null on failure, in which case the line is skipped
  // and the list kept as it was.
  auto addHeader = [&headers](const std::string& line) {
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended) {
      headers.release();
      headers.reset(extended);
    }
  };
  // libcurl's own "Expect: 100-continue" would hold large bodies back.
  addHeader("Expect:");
  for (const auto& line : request.headers) {
    addHeader(line);
  }

  // libcurl must not use signals for its timeouts, as exchanges run on the callers' threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SHARE, process.share());
  curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, counted by us
  curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent().c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.acceptEncoding.empty()) {
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, request.acceptEncoding.c_str());
  }
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &onTraffic);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &onSocket);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &exchange);

  // Only the proxy given here, never one from the environment: an explicit
  // empty proxy and no exceptions.
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
  // A proxy with port 0 counts as none, as HttpProxy defines.
  const bool proxied = request.proxy && request.proxy->port != 0;
  std::string proxyAddress;
  std::string key;
  unsigned long upFront = 0;
  if (proxied) {
    const HttpProxy& proxy = *request.proxy;
    const bool ipv6Literal =
        proxy.host.find(':') != std::string::npos && proxy.host.find('[') == std::string::npos;
    proxyAddress = "http://" + (ipv6Literal ? "[" + proxy.host + "]" : proxy.host);
    curl_easy_setopt(handle, CURLOPT_PROXY, proxyAddress.c_str());
    curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // A port libcurl rejects fails the exchange here, before any connection is tried.
    if (curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.port)) != CURLE_OK) {
      return failure("bad proxy port " + std::to_string(proxy.port));
    }
    if (proxy.userName) {
      key = proxyKey(proxy);
      upFront = process.acceptedScheme(key);
      curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, proxy.userName->c_str());
      curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, proxy.password.value_or("").c_str());
      // With a remembered scheme only that one is allowed, so libcurl can send credentials without
      // first taking a 407; otherwise every scheme in kProxySchemes is allowed and libcurl picks
      // after the challenge.
      curl_easy_setopt(handle, CURLOPT_PROXYAUTH, upFront != 0 ? upFront : kProxySchemes);
    }
  } else {
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
  }

  std::string url = request.url;
  std::string method = request.method;
  bool withBody = true;
  // Each pass sends one request. url and method change only when a redirect is followed, and the
  // same handle, header list and Exchange are reused.
  for (int redirects = 0;; ++redirects) {
    if (!isWebUrl(url)) {
      return failure("not an http or https URL: " + url);
    }
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // CUSTOMREQUEST is cleared so a method set on an earlier pass does not survive a switch to
    // GET.
    if (method == "GET") {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      const std::vector<uint8_t> none;
      const std::vector<uint8_t>& body = withBody ? request.body : none;
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      // request.body outlives every transfer, as libcurl does not copy POSTFIELDS; an empty body
      // passes a string literal together with a size of 0.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS,
                       body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
      // A plain POST needs no custom verb; any other method, such as PUT, replaces the verb in the
      // request line while keeping the POST body handling.
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
    }

    const bool sendsBody = withBody && method != "GET";
    bool timedOut = false;
    errorText[0] = '\0';
    const CURLcode result =
        transfer(handle, exchange, request.idleTimeout,
                 request.longerIdleWhileBodyBuffered && sendsBody ? request.body.size() : 0,
                 deadline, timedOut);
    // Checked before the result because an over-cap body also makes libcurl fail, with a write
    // error that would hide the reason.
    if (exchange.tooLarge) {
      HttpResponse response =
          failure("body over " + std::to_string(request.maxBodySize) + " bytes");
      response.bodyTooLarge = true;
      return response;
    }
    // Anything but a whole answer fails, CURLE_PARTIAL_FILE included: a
    // body cut short of its Content-Length or of its last chunk is no
    // answer.
    if (result != CURLE_OK) {
      return failure(timedOut ? "timed out"
                              : std::string(curl_easy_strerror(result)) + ": " + errorText);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

    // A 407 means any stored scheme was refused, so it is forgotten. Otherwise the scheme libcurl
    // would pick from the proxy's offer is remembered, but only when it can be sent up front.
    if (proxied && request.proxy->userName) {
      long offered = 0;
      curl_easy_getinfo(handle, CURLINFO_PROXYAUTH_AVAIL, &offered);
      if (status == 407) {
        process.setAcceptedScheme(key, 0);
      } else if (offered != 0) {
        const unsigned long scheme =
            pickedScheme(static_cast<unsigned long>(offered) & kProxySchemes);
        // Only these can go before a challenge: Digest needs the proxy's
        // nonce and Negotiate a ticket of its own.
        if (scheme == CURLAUTH_BASIC || scheme == CURLAUTH_NTLM) {
          process.setAcceptedScheme(key, scheme);
        }
      }
    }

    // A redirect status without a Location is returned as an ordinary answer.
    const bool redirect =
        request.redirectStatuses.count(status) != 0 && findHeader(exchange.headers, "Location");
    if (!redirect) {
      HttpResponse response;
      response.completed = true;
      response.status = status;
      response.headers = std::move(exchange.headers);
      response.body = std::move(exchange.body);
      return response;
    }
    // redirects counts those already followed. With maxRedirects 5, the first request and five
    // redirects run and a sixth redirect answer fails; with 0, no redirect is followed.
    if (redirects == request.maxRedirects) {
      return failure("too many redirects");
    }
    char* target = nullptr;
    // libcurl resolves Location against the current URL even though it follows nothing itself; the
    // pointer belongs to the handle, hence the copy into url before the next pass.
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target);
    if (target == nullptr) {
      return failure("unusable redirect location");
    }
    url = target;
    // Other redirect statuses, 307 among them, keep the method and the body.
    if (status == 301 || status == 302 || status == 303) {
      method = "GET";
      withBody = false;
    }
  }
}

}  // namespace osmi::platform
