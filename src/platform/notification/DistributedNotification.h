#pragma once

#include <functional>
#include <string>

namespace osmi::platform {

// Posts a distributed notification with no object and no user information
// to the distributed centre of every session (on macOS; elsewhere there is
// no such centre and only an observer sees it). The poster learns nothing
// of who, if anyone, receives it.
void postDistributedNotification(const std::string& name);

// Called with the name of every notification posted from now on; an empty
// function stops it. For tests.
void setDistributedNotificationObserver(std::function<void(const std::string&)> observer);

namespace detail {
// The platform's half: the actual post.
void postToDistributedCenter(const std::string& name);
}  // namespace detail

}  // namespace osmi::platform
