#include "foundation/CustomLogger.h"

#include <cstdio>

namespace osmi {

// Placeholder until the file logger lands: echoes only.
void CustomLogger::MyCustomLog(const std::string& message) { std::printf("%s\n", message.c_str()); }
void CustomLogger::MyCustomErrorLog(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
}
void CustomLogger::log(const std::string&) {}
std::string CustomLogger::locationPath() { return {}; }
void CustomLogger::clearLog() {}
std::vector<std::string> CustomLogger::getLogArray() { return {}; }

}  // namespace osmi
