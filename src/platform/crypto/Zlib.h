#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Thin layer over zlib: the zlib stream format (RFC 1950) around deflate
// (RFC 1951).
namespace osmi::platform {

// A zlib stream of the bytes at zlib's default level. Absent only when the
// library fails.
std::optional<std::vector<uint8_t>> zlibCompress(const uint8_t* data, std::size_t size);

// The bytes of one whole zlib stream that spans all the data. Absent when
// the data is no such stream (damaged, cut short, followed by more bytes)
// or would inflate to more than maxSize bytes, which bounds what a small
// input from outside can make us allocate.
std::optional<std::vector<uint8_t>> zlibDecompress(const uint8_t* data, std::size_t size,
                                                   std::size_t maxSize);

// The same for bare deflate data, as zip archives store it.
std::optional<std::vector<uint8_t>> deflateDecompress(const uint8_t* data, std::size_t size,
                                                      std::size_t maxSize);

// How many bytes bare deflate data of `size` bytes inflates to, reading
// it in pieces through `read` (which fills the whole buffer it is given)
// and keeping none of the output. Absent when the stream does not end at
// exactly its last byte, is damaged, makes more than maxSize bytes or
// cannot be read.
std::optional<std::uint64_t> deflatedLength(
    std::uint64_t size, std::uint64_t maxSize,
    const std::function<bool(uint8_t* buffer, std::size_t length)>& read);

// The CRC-32 of the bytes, as zip archives carry it.
std::uint32_t crc32Of(const uint8_t* data, std::size_t size);

}  // namespace osmi::platform
