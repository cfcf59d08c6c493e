#pragma once

#include <cstddef>
#include <cstdint>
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

// The CRC-32 of the bytes, as zip archives carry it.
std::uint32_t crc32Of(const uint8_t* data, std::size_t size);

}  // namespace osmi::platform
