#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

namespace osmi::platform {

// Appends data whole or not at all, on a descriptor opened with O_APPEND:
// after a failed or short write the torn piece is cut off again, so the next
// writer does not run into it. Other processes append to the same files
// without a lock, so it is cut only while it is the file's last bytes, read
// back (the descriptor must be open for reading too) and found ours, and
// only back to where it began. False when the data is not there.
bool appendWhole(int fd, std::string_view data);

namespace detail {
// One write(2): appendWhole's, handed in where a test stages a short write.
using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;
bool appendWholeWith(int fd, std::string_view data, const WriteCall& writeOnce);

}  // namespace detail

}  // namespace osmi::platform
