#include "foundation/CustomLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/files/NoReplaceRename.h"
#include "platform/files/SecureFile.h"
#include "platform/files/WholeAppend.h"
#include "platform/notification/DistributedNotification.h"
#include "platform/process/LockTools.h"
#include "platform/process/ProcessInfo.h"
#include "platform/process/Sleeper.h"
#include "platform/process/StopHandler.h"
#include "platform/text/Utf8.h"
#include "platform/time/DateFormatter.h"

namespace osmi {
namespace {

using namespace std::chrono_literals;

constexpr int kLockFilePolls = 1000;
constexpr auto kLockFilePollInterval = 10ms;
// A log file that cannot be created costs about ten seconds once per
// process; after that its entries go straight to the fallback file.
constexpr int kCreateRetries = 5;
constexpr auto kCreateRetryInterval = 2s;
constexpr const char* kBuildDateNotConfigured = "build date not configured";
constexpr const char* kWaitingLine = "Waiting for lock file to be removed\n";
// New files get what fopen would give them: 0666 less the umask.
constexpr mode_t kNewFileMode = 0666;
// The build-date file is a line or two; whatever is planted there is read
// no further than this.
constexpr size_t kBuildDateLimit = 64 * 1024;
constexpr mode_t kSiblingLogMode = 0777;

// The three process-wide locks, made on first use (thread-safe statics) and
// never destroyed, so logging during exit still finds them.
std::mutex& standardOutputLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::mutex& standardErrorLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::mutex& fileLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

struct LoggerState {
  std::mutex mutex;
  CustomLogger::Locations locations;
  // Log files that never became creatable; not waited for again.
  std::set<std::string> givenUp;
};

LoggerState& state() {
  static auto* loggerState = new LoggerState();
  return *loggerState;
}

CustomLogger::Locations currentLocations() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().locations;
}

bool isGivenUp(const std::string& path) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().givenUp.count(path) != 0;
}

void giveUp(const std::string& path) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().givenUp.insert(path);
}

struct Target {
  std::string processName;
  std::string path;
};

Target targetOf(const CustomLogger::Locations& locations) {
  Target target;
  target.processName = locations.processName ? *locations.processName : platform::processName();
  target.path = locations.logFolder + "/" + target.processName + ".log";
  return target;
}

std::string buildDatePath(const CustomLogger::Locations& locations) {
  return locations.logFolder + "/build_date";
}

bool somethingAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool isSiblingApplication(const std::string& processName) {
  return processName == "osmi_communicatorapp" || processName == "osmi_Helpdeskapp";
}

std::string buildDateText(const CustomLogger::Locations& locations) {
  // Only a regular file of its own: a link (to a secret, to /dev/zero) or a
  // FIFO planted in the log folder is not read.
  platform::UniqueFd fd = platform::openRegularFile(buildDatePath(locations), O_RDONLY);
  if (!fd) {
    return kBuildDateNotConfigured;
  }
  auto text = platform::readAll(fd.get(), kBuildDateLimit);
  if (!text || !platform::isValidUtf8(*text)) {
    return kBuildDateNotConfigured;
  }
  return *text;
}

std::string headerFor(const std::string& buildDate) {
  return "Build Date\n-----------\n" + buildDate + "\n---------------------------------\n\n";
}

// The file appears with its header in one step: written under a name of our
// own, then moved into place unless another thread or process got there
// first. So no entry ever lands before or under a header.
bool createWithHeader(const std::string& path, const std::string& header) {
  static std::atomic<unsigned> sequence{0};
  const std::string temporary =
      path + ".new." + std::to_string(::getpid()) + "." + std::to_string(sequence++);
  bool written = false;
  {
    platform::UniqueFd fd = platform::createNewFile(temporary, O_WRONLY, kNewFileMode);
    if (!fd) {
      return false;
    }
    written = platform::writeAll(fd.get(), header);
  }
  if (written && platform::renameNoReplace(temporary, path)) {
    return true;
  }
  const bool taken = written && errno == EEXIST;
  ::unlink(temporary.c_str());
  return taken;
}

// Failures are ignored: the mode is a courtesy to the sibling applications.
void openUpSiblingLog(const std::string& path) {
  platform::UniqueFd fd = platform::openOwnedFile(path, O_RDONLY);
  if (fd) {
    ::fchmod(fd.get(), kSiblingLogMode);
  }
}

// True when the log file exists (or now exists, with its header).
bool ensureLogFile(const CustomLogger::Locations& locations, const Target& target) {
  if (somethingAt(target.path)) {
    return true;
  }
  const std::string header = headerFor(buildDateText(locations));
  const bool alreadyGivenUp = isGivenUp(target.path);
  for (int attempt = 0;; ++attempt) {
    if (createWithHeader(target.path, header)) {
      if (isSiblingApplication(target.processName)) {
        openUpSiblingLog(target.path);
      }
      return true;
    }
    if (alreadyGivenUp || attempt == kCreateRetries) {
      break;
    }
    platform::postDistributedNotification(CustomLogger::kChangeLogPermissionNotification);
    platform::sleeper().sleepFor(kCreateRetryInterval);
  }
  giveUp(target.path);
  return false;
}

// Any user's file is appended to, as other processes of the agent share
// these files; links, hard links and anything but a regular file are not.
// Open for reading too: a torn entry is read back before it is cut off.
bool appendTo(const std::string& path, const std::string& text) {
  platform::UniqueFd fd = platform::openOrCreateRegularFile(path, O_RDWR | O_APPEND, kNewFileMode);
  return fd && platform::appendWhole(fd.get(), text);
}

// The last resort for an entry: so nothing disappears without a word.
void appendToFallback(const CustomLogger::Locations& locations, const std::string& message) {
  if (!appendTo(locations.fallbackFile, message + "\n")) {
    const std::string report = "log entry written to no file: " + message + "\n";
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
  }
}

void waitForLockFile(const std::string& lockPath) {
  for (int poll = 0; poll < kLockFilePolls && somethingAt(lockPath); ++poll) {
    std::fputs(kWaitingLine, stdout);
    std::fflush(stdout);
    platform::sleeper().sleepFor(kLockFilePollInterval);
  }
}

void writeLine(std::FILE* stream, const std::string& message) {
  std::fwrite(message.data(), 1, message.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Every byte is a character in ISO Latin-1, so no line is lost to a stray
// byte that is not UTF-8.
std::string latin1ToUtf8(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

}  // namespace

void CustomLogger::MyCustomLog(const std::string& message) {
  std::lock_guard<std::mutex> lock(standardOutputLock());
  writeLine(stdout, message);
  log(message);
}

void CustomLogger::MyCustomLog(std::string_view signature, std::string_view text) {
  std::string message;
  message.reserve(signature.size() + 1 + text.size());
  message.append(signature).append(1, ':').append(text);
  MyCustomLog(message);
}

void CustomLogger::MyCustomErrorLog(const std::string& message) {
  std::lock_guard<std::mutex> lock(standardErrorLock());
  writeLine(stderr, message);
  log(message);
}

void CustomLogger::log(const std::string& message) {
  const Locations locations = currentLocations();
  if (!fileExists(buildDatePath(locations))) {
    appendToFallback(locations, message);
    return;
  }
  const std::string entry =
      platform::DateFormatter().stringFromDate(std::chrono::system_clock::now()) + " " + message +
      "\n";
  const Target target = targetOf(locations);
  if (!ensureLogFile(locations, target)) {
    appendToFallback(locations, message);
    return;
  }
  const std::string lockPath = target.path + ".lock";
  bool appended = false;
  {
    std::lock_guard<std::mutex> lock(fileLock());
    waitForLockFile(lockPath);
    // Made and removed as the stop handler knows, so a stopped run does
    // not leave it for every later entry to wait on.
    platform::createLockFileRemovedOnStop(lockPath);
    platform::touchLockFile(lockPath);
    appended = appendTo(target.path, entry);
    platform::removeRegisteredLockFile(lockPath);
  }
  if (!appended) {
    // A log file that is refused (a hard link, say) or full.
    appendToFallback(locations, message);
  }
  if (isSiblingApplication(target.processName)) {
    openUpSiblingLog(target.path);
  }
}

std::string CustomLogger::locationPath() {
  const Locations locations = currentLocations();
  const Target target = targetOf(locations);
  ensureLogFile(locations, target);
  return target.path;
}

void CustomLogger::clearLog() {
  platform::UniqueFd fd = platform::openOrCreateOwnedFile(locationPath(), O_WRONLY, kNewFileMode);
  if (fd) {
    // Truncated only once the file is known to be ours.
    (void)::ftruncate(fd.get(), 0);
  }
}

std::vector<std::string> CustomLogger::getLogArray() {
  std::vector<std::string> lines;
  platform::UniqueFd fd = platform::openOwnedFile(locationPath(), O_RDONLY);
  if (!fd) {
    return lines;
  }
  auto content = platform::readAll(fd.get());
  if (!content) {
    return lines;
  }
  const std::string text = platform::isValidUtf8(*content) ? *content : latin1ToUtf8(*content);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > start) {
      lines.push_back(text.substr(start, end - start));
    }
    start = end + 1;
  }
  return lines;
}

void CustomLogger::setLocations(const Locations& locations) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().locations = locations;
  state().givenUp.clear();
}

}  // namespace osmi
