/*
 * Gives a reply for the log: the whole reply when short enough, else a prefix cut at a character
 * start and its length.
 */
#include "platform/text/Describe.h"

#include "platform/text/Utf8.h"

namespace osmi::platform {

std::string replyForLog(std::string_view reply) {
  if (reply.size() <= kLoggedReplyBytes) {
    return std::string(reply);
  }
  return std::string(utf8Prefix(reply, kLoggedReplyBytes)) + "... (" +
         std::to_string(reply.size()) + " bytes)";
}

}  // namespace osmi::platform
