#include "lmi/LMIInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "foundation/CustomLogger.h"
#include "platform/files/SecureFile.h"
#include "platform/process/Sleeper.h"
#include "platform/text/Describe.h"
#include "platform/text/Wildcard.h"
#include "platform/xml/XmlText.h"

namespace osmi {
namespace {

constexpr int kMaxWaits = 10;

// The whole file, or nothing when it is absent, unreadable, no regular file
// or larger than the limit.
std::optional<std::string> readConfigFile(const std::string& path, std::size_t limit) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the run.
  platform::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return got == 0 ? std::optional(std::move(data)) : std::nullopt;
    }
    if (data.size() + static_cast<std::size_t>(got) > limit) {
      return std::nullopt;
    }
    data.append(buffer, static_cast<std::size_t>(got));
  }
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned hexadecimal number as Foundation's scanner reads one: white
// space and line ends skipped, an optional "0x"/"0X", then digits up to the
// first other character; too large for 64 bits gives the largest value.
// Nothing when no digit follows.
std::optional<uint64_t> scanHex(std::string_view text) {
  text.remove_prefix(platform::leadingWhitespaceLength(text));
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      hexDigitValue(text[2]) >= 0) {
    text.remove_prefix(2);
  }
  if (text.empty() || hexDigitValue(text.front()) < 0) {
    return std::nullopt;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0) {
      break;
    }
    if (value > (std::numeric_limits<uint64_t>::max() >> 4)) {
      overflow = true;
    }
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  return overflow ? std::numeric_limits<uint64_t>::max() : value;
}

}  // namespace

LMIInfo::LMIInfo() : LMIInfo(kDefaultConfigPath) {}

LMIInfo::LMIInfo(std::string configPath) : configPath_(std::move(configPath)) {}

LMIInfo::~LMIInfo() = default;

int64_t LMIInfo::numHostID() {
  static const std::string kSignature = "-[LMIInfo numHostID]";
  // Only what this parse finds counts: a value left by an earlier call
  // would pass for the new installation's NumHostID while the install
  // sequence waits for it.
  numHostID_ = 0;
  xmlParsingEnded_ = false;
  const std::optional<std::string> data = readConfigFile(configPath_, kMaxConfigBytes);
  if (data) {
    parseConfigData(*data);
  }
  if (fileExists(configPath_)) {
    CustomLogger::MyCustomLog(kSignature, "Parsing config.xml");
    for (int i = 0; i < kMaxWaits; ++i) {
      platform::sleeper().sleepFor(std::chrono::seconds(1));
      if (xmlParsingEnded_ || numHostID_ != 0) {
        break;
      }
    }
  }
  CustomLogger::MyCustomLog(kSignature, "numHostID=" + std::to_string(numHostID_));
  return numHostID_;
}

void LMIInfo::parseConfigData(std::string_view data) {
  xmlParsingEnded_ = false;
  platform::XmlParser parser(data);
  parser.setDelegate(this);
  parser.parse();
}

void LMIInfo::didStartElement(platform::XmlParser&, const std::string& elementName,
                              const platform::XmlAttributes& attributes) {
  numHostIDFound_ = false;
  currentXMLElement_ = elementName;
  if (platform::wildcardMatch(elementName, "dword")) {
    const auto name = attributes.find("name");
    if (name != attributes.end() && platform::wildcardMatch(name->second, "numhostid")) {
      numHostIDFound_ = true;
    }
  }
}

void LMIInfo::foundCharacters(platform::XmlParser& parser, const std::string& characters) {
  if (!numHostIDFound_) {
    return;
  }
  CustomLogger::MyCustomLog("-[LMIInfo parser:foundCharacters:]",
                            "NumHostID tag found in config.xml, value=" + characters);
  // Text without digits stores nothing; the call's value stays 0.
  if (const std::optional<uint64_t> value = scanHex(characters)) {
    numHostID_ = static_cast<int64_t>(*value);
  }
  parser.abortParsing();
}

void LMIInfo::didEndElement(platform::XmlParser&, const std::string&) {
  currentXMLElement_.reset();
}

void LMIInfo::didEndDocument(platform::XmlParser&) { xmlParsingEnded_ = true; }

void LMIInfo::foundAttributeDeclaration(platform::XmlParser&, const std::string& attributeName,
                                        const std::string&, const std::string&,
                                        const std::optional<std::string>& defaultValue) {
  CustomLogger::MyCustomLog(
      "-[LMIInfo parser:foundAttributeDeclarationWithName:forElement:type:defaultValue:]",
      "attribute=" + attributeName + "\tvalue=" + platform::describe(defaultValue));
}

}  // namespace osmi
