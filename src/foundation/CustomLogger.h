#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmi {

// The logger of every component: class operations only. Each message is
// echoed to standard output and appended, time-stamped, to the process's
// log file in the agent's log folder ("<folder>/<process name>.log", begun
// with a header from the folder's "build_date"). Without a build_date file
// logging is not configured and messages go bare to a fallback file in /tmp.
// Safe for several threads; across processes a lock file beside the log
// file guards each append.
class CustomLogger {
 public:
  CustomLogger() = delete;

  static constexpr const char* kLogFolder = "/opt/local/share/osmira_mac/log";
  static constexpr const char* kFallbackFile = "/tmp/osmira_NOLOG.log";
  static constexpr const char* kChangeLogPermissionNotification = "com.osmira.changelogpermission";

  // Echo to standard output under the standard-output lock, then log().
  static void MyCustomLog(const std::string& message);
  // MyCustomLog of "<signature>:<text>", the shape of every component's
  // entries ("-[InstallLMI install]:Starting installation").
  static void MyCustomLog(std::string_view signature, std::string_view text);
  // Echo to standard error under the standard-error lock, then log().
  static void MyCustomErrorLog(const std::string& message);
  // Append to the log file (or the fallback file), no echo.
  static void log(const std::string& message);
  // The log file's path, after creating the file with its header if it is
  // missing (which may wait for the log permissions to change).
  static std::string locationPath();
  // Empties the log file, header included.
  static void clearLog();
  // The log file's lines that are not empty, in file order.
  static std::vector<std::string> getLogArray();

  // Where the logger writes. The shipped program keeps the defaults; unit
  // tests hand in a temporary folder and a process name of their own.
  struct Locations {
    std::string logFolder = kLogFolder;
    std::string fallbackFile = kFallbackFile;
    // platform::processName() when absent.
    std::optional<std::string> processName;
  };
  // Replaces the locations and forgets the log files given up on. Not for
  // use while other threads log.
  static void setLocations(const Locations& locations);
};

}  // namespace osmi
