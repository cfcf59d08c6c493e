#include "foundation/ReadNSPipe.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "foundation/CustomLogger.h"

namespace osmi {
namespace {

constexpr const char* kSignature = "+[ReadNSPipe availableDataOrError:]";
constexpr const char* kReasonPrefix = "*** -[NSConcreteFileHandle availableData]: ";
constexpr std::size_t kChunkSize = 64 * 1024;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// How a UTF-8 sequence goes on after its first byte: its whole length and
// the range allowed for the second byte (the later ones are 80..BF). A
// length of 0 marks a byte that starts no character.
struct Lead {
  int length;
  uint8_t low;
  uint8_t high;
};

Lead leadOf(uint8_t byte) {
  if (byte < 0x80) return {1, 0, 0};
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};  // no overlongs
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Decodes chunk after chunk. A sequence cut off by the end of a chunk waits
// for the next one, since a pipe splits its data wherever it likes; every
// other broken sequence (its longest start that could still have been
// valid) becomes one U+FFFD.
class Utf8Decoder {
 public:
  std::string decode(std::string_view chunk, bool endOfInput) {
    std::string input = std::exchange(pending_, std::string());
    input.append(chunk);
    std::string output;
    output.reserve(input.size());
    std::size_t i = 0;
    while (i < input.size()) {
      const Lead lead = leadOf(static_cast<uint8_t>(input[i]));
      if (lead.length == 1) {
        output += input[i++];
        continue;
      }
      if (lead.length == 0) {
        output += kReplacement;
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      int have = 1;
      while (have < lead.length && end < input.size()) {
        const auto next = static_cast<uint8_t>(input[end]);
        const uint8_t low = have == 1 ? lead.low : 0x80;
        const uint8_t high = have == 1 ? lead.high : 0xBF;
        if (next < low || next > high) {
          break;
        }
        ++end;
        ++have;
      }
      if (have == lead.length) {
        output.append(input, i, end - i);
      } else if (end == input.size() && !endOfInput) {
        pending_ = input.substr(i);
      } else {
        output += kReplacement;
      }
      i = end;
    }
    return output;
  }

 private:
  std::string pending_;
};

std::string failureReason(int error) {
  // Spelled out: this reason is what callers test for.
  if (error == EINTR) {
    return std::string(kReasonPrefix) + "Interrupted system call";
  }
  return kReasonPrefix + std::system_category().message(error);
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadNSPipe::availableDataOrError(int fileHandle) {
  for (;;) {
    std::vector<uint8_t> data(kChunkSize);
    const ssize_t count = ::read(fileHandle, data.data(), data.size());
    if (count >= 0) {
      data.resize(static_cast<std::size_t>(count));
      return data;
    }
    const int error = errno;
    CustomLogger::MyCustomLog(kSignature, "Exception:" + failureReason(error));
    if (error != EINTR) {
      return std::nullopt;
    }
  }
}

std::string ReadNSPipe::readAvailableDataFromFileHandle(int fileHandle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!outputString_) {
      outputString_ = std::string();
    }
  }
  Utf8Decoder decoder;
  bool keeping = true;  // false once text was dropped: no later text after a gap
  for (;;) {
    const auto chunk = availableDataOrError(fileHandle);
    const bool endOfInput = !chunk || chunk->empty();
    std::string_view bytes;
    if (chunk) {
      bytes = std::string_view(reinterpret_cast<const char*>(chunk->data()), chunk->size());
    }
    const std::string text = decoder.decode(bytes, endOfInput);
    keeping = keeping && append(text);
    if (endOfInput) {
      break;
    }
  }
  return outputString().value_or(std::string());
}

std::optional<std::string> ReadNSPipe::outputString() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputString_;
}

void ReadNSPipe::setOutputString(std::optional<std::string> outputString) {
  std::lock_guard<std::mutex> lock(mutex_);
  outputString_ = std::move(outputString);
}

bool ReadNSPipe::append(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!outputString_) {
    outputString_ = std::string();
  }
  const std::size_t held = outputString_->size();
  if (held >= kMaxOutputSize) {
    return text.empty();
  }
  std::size_t take = std::min(text.size(), kMaxOutputSize - held);
  // Whole characters only: back up to where one begins.
  while (take < text.size() && take > 0 && (static_cast<uint8_t>(text[take]) & 0xC0) == 0x80) {
    --take;
  }
  outputString_->append(text, 0, take);
  return take == text.size();
}

}  // namespace osmi
