#pragma once

#include <string>
#include <vector>

namespace osmi {

// The logger of every component: class operations only. Each message is
// echoed to standard output and appended, time-stamped, to the process's
// log file in the agent's log folder.
class CustomLogger {
 public:
  CustomLogger() = delete;

  static void MyCustomLog(const std::string& message);
  static void MyCustomErrorLog(const std::string& message);
  static void log(const std::string& message);
  static std::string locationPath();
  static void clearLog();
  static std::vector<std::string> getLogArray();
};

}  // namespace osmi
