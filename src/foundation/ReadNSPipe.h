#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace osmi {

// Reads everything a child process writes to a pipe, up to the end of
// input, as one text. The descriptor belongs to the caller and is never
// closed here.
class ReadNSPipe {
 public:
  static constexpr std::size_t kMaxOutputSize = std::size_t{1} << 20;

  ReadNSPipe() = default;
  ReadNSPipe(const ReadNSPipe&) = delete;
  ReadNSPipe& operator=(const ReadNSPipe&) = delete;

  // The next chunk the descriptor has: blocks until at least one byte or
  // the end of input arrives. Empty at the end of input, absent after a
  // read failure. A read that a signal interrupts is logged and tried again.
  static std::optional<std::vector<uint8_t>> availableDataOrError(int fileHandle);

  // Appends everything up to the end of input (or a read failure) to
  // outputString and returns it. Chunks are decoded as UTF-8 in the order
  // read; a character split between two reads is put back together, and
  // bytes that are no UTF-8 read as U+FFFD, one per broken sequence. Text
  // that would take outputString past kMaxOutputSize bytes is read and
  // dropped, so that the writer never blocks and never decides our memory.
  std::string readAvailableDataFromFileHandle(int fileHandle);

  // The text read so far; absent until the first read.
  std::optional<std::string> outputString() const;
  void setOutputString(std::optional<std::string> outputString);

 private:
  // False when some of the text did not fit.
  bool append(const std::string& text);

  mutable std::mutex mutex_;  // the property is atomic
  std::optional<std::string> outputString_;
};

}  // namespace osmi
