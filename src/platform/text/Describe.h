#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace osmi::platform {

// How an object prints in a "%@" slot of a log line: a missing one prints
// as "(null)".
inline std::string describe(const std::optional<std::string>& text) {
  return text ? *text : std::string("(null)");
}

// A server's reply may be megabytes and is logged on every road it takes:
// the log, which is never trimmed, gets its first kLoggedReplyBytes only,
// then the whole length.
constexpr std::size_t kLoggedReplyBytes = 1024;

// The reply itself when it is that short; otherwise its start, cut where a
// character begins, and "... (<length> bytes)".
std::string replyForLog(std::string_view reply);

// describe() of a reply in that form.
inline std::string describeReply(const std::optional<std::string>& reply) {
  return reply ? replyForLog(*reply) : describe(reply);
}

}  // namespace osmi::platform
