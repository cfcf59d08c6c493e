#include "platform/notification/DistributedNotification.h"

namespace osmi::platform::detail {

// No distributed notification centre off macOS: nobody could listen.
void postToDistributedCenter(const std::string&) {}

}  // namespace osmi::platform::detail
