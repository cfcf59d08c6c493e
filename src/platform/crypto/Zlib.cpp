#include "platform/crypto/Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace osmi::platform {
namespace {

// zlib counts in uInt; longer inputs go in slices of at most this size.
constexpr std::size_t kMaxSlice = UINT_MAX;
constexpr std::size_t kOutputChunk = 16 * 1024;

struct DeflateEnd {
  void operator()(z_stream* stream) const { deflateEnd(stream); }
};
struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Runs `step` (one deflate or inflate call, given whether the input is all
// handed in) until the stream ends, feeding the input in slices and
// collecting the output. Absent on a library error, when no progress is
// possible (an inflated stream cut short) or beyond maxSize output bytes.
template <typename Step>
std::optional<std::vector<uint8_t>> run(z_stream& stream, const uint8_t* data, std::size_t size,
                                        std::size_t maxSize, Step step) {
  std::vector<uint8_t> out;
  std::size_t left = size;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && left > 0) {
      const std::size_t slice = std::min(left, kMaxSlice);
      stream.next_in = const_cast<Bytef*>(data + (size - left));
      stream.avail_in = static_cast<uInt>(slice);
      left -= slice;
    }
    const std::size_t used = out.size();
    // One byte beyond the bound tells an overflow from an exact fit.
    const std::size_t room = maxSize - used < kOutputChunk ? maxSize - used + 1 : kOutputChunk;
    out.resize(used + room);
    stream.next_out = out.data() + used;
    stream.avail_out = static_cast<uInt>(room);
    const bool inputLeft = stream.avail_in != 0 || left != 0;
    status = step(left == 0);
    out.resize(used + room - stream.avail_out);
    if (out.size() > maxSize || (status == Z_BUF_ERROR && !inputLeft) ||
        (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)) {
      return std::nullopt;
    }
  }
  // Nothing may follow the stream's end.
  if (stream.avail_in != 0 || left != 0) {
    return std::nullopt;
  }
  return out;
}

// A negative window size reads bare deflate data, a positive one a zlib
// stream.
std::optional<std::vector<uint8_t>> inflated(int windowBits, const uint8_t* data, std::size_t size,
                                             std::size_t maxSize) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) {
    return std::nullopt;
  }
  std::unique_ptr<z_stream, InflateEnd> end(&stream);
  return run(stream, data, size, maxSize, [&](bool) { return inflate(&stream, Z_NO_FLUSH); });
}

}  // namespace

std::optional<std::vector<uint8_t>> zlibCompress(const uint8_t* data, std::size_t size) {
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  std::unique_ptr<z_stream, DeflateEnd> end(&stream);
  return run(stream, data, size, SIZE_MAX,
             [&](bool allIn) { return deflate(&stream, allIn ? Z_FINISH : Z_NO_FLUSH); });
}

std::optional<std::vector<uint8_t>> zlibDecompress(const uint8_t* data, std::size_t size,
                                                   std::size_t maxSize) {
  return inflated(MAX_WBITS, data, size, maxSize);
}

std::optional<std::vector<uint8_t>> deflateDecompress(const uint8_t* data, std::size_t size,
                                                      std::size_t maxSize) {
  return inflated(-MAX_WBITS, data, size, maxSize);
}

std::optional<std::uint64_t> deflatedLength(
    std::uint64_t size, std::uint64_t maxSize,
    const std::function<bool(uint8_t* buffer, std::size_t length)>& read) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    return std::nullopt;
  }
  std::unique_ptr<z_stream, InflateEnd> end(&stream);
  constexpr std::size_t kInputChunk = 64 * 1024;
  std::vector<uint8_t> in(kInputChunk);
  std::vector<uint8_t> out(kOutputChunk * 4);
  std::uint64_t left = size;
  std::uint64_t made = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && left > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
      if (!read(in.data(), piece)) {
        return std::nullopt;
      }
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(piece);
      left -= piece;
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    made += out.size() - stream.avail_out;
    // Z_BUF_ERROR: no progress with all the input in, a stream cut short.
    if (made > maxSize || (status != Z_OK && status != Z_STREAM_END)) {
      return std::nullopt;
    }
  }
  if (stream.avail_in != 0 || left != 0) {
    return std::nullopt;  // the stream ends early
  }
  return made;
}

std::uint32_t crc32Of(const uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32_z(0, data, size));
}

}  // namespace osmi::platform
