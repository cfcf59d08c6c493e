/*
 * Each post goes first to the platform's centre and then to one process-wide observer, a function
 * behind a mutex that setDistributedNotificationObserver swaps.
 */
#include "platform/notification/DistributedNotification.h"

#include <mutex>
#include <utility>

namespace osmi::platform {
namespace {

// Allocated once and never freed, so posts made while statics are being destroyed can still use
// it.
std::mutex& observerMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

std::function<void(const std::string&)>& observer() {
  static auto* current = new std::function<void(const std::string&)>();
  return *current;
}

}  // namespace

void postDistributedNotification(const std::string& name) {
  detail::postToDistributedCenter(name);
  std::function<void(const std::string&)> notify;
  {
    std::lock_guard<std::mutex> lock(observerMutex());
    // Copied under the lock and called outside it, so an observer may replace itself or post
    // without deadlocking.
    notify = observer();
  }
  if (notify) {
    notify(name);
  }
}

void setDistributedNotificationObserver(std::function<void(const std::string&)> replacement) {
  std::lock_guard<std::mutex> lock(observerMutex());
  observer() = std::move(replacement);
}

}  // namespace osmi::platform
