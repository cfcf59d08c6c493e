/*
 * Points the logger at a temporary folder while a LogCapture lives and resets it with empty
 * locations when it is destroyed. take() returns only the fallback file's text added since the
 * previous call.
 */
#include "support/LogCapture.h"

#include <filesystem>

#include "foundation/CustomLogger.h"

namespace osmi::testing {
namespace {

constexpr const char* kFallbackName = "captured.log";

}  // namespace

LogCapture::LogCapture() {
  CustomLogger::Locations locations;
  locations.logFolder = dir_.file("log");
  locations.fallbackFile = dir_.file(kFallbackName);
  CustomLogger::setLocations(locations);
}

LogCapture::~LogCapture() { CustomLogger::setLocations({}); }

std::string LogCapture::take() {
  const std::string path = dir_.file(kFallbackName);
  const std::string text = std::filesystem::exists(path) ? readFile(path) : std::string();
  // Only the text past taken_ is new, so a missing file, or one no longer than taken_, yields
  // nothing.
  const std::string fresh = text.size() > taken_ ? text.substr(taken_) : std::string();
  taken_ = text.size();
  return fresh;
}

}  // namespace osmi::testing
