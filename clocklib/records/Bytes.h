// Bounded little-endian and text-field access to device records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vexor::records {

inline std::uint16_t ReadU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) |
         (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

inline void WriteU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  if (offset + 2 > bytes.size()) return;
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void WriteU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > bytes.size()) return;
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The text of a NUL-padded field: up to its first NUL, at most max_chars
// characters, never beyond the record.
inline std::string_view FieldText(std::span<const std::uint8_t> bytes, std::size_t offset,
                                  std::size_t max_chars) {
  if (offset >= bytes.size()) return {};
  const std::size_t limit = std::min(max_chars, bytes.size() - offset);
  const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string_view(start, ::strnlen(start, limit));
}

// Copies text into a NUL-padded field of a zeroed record: at most max_chars
// characters, never beyond the record.
inline void PutFieldText(std::span<std::uint8_t> bytes, std::size_t offset, std::size_t max_chars,
                         std::string_view text) {
  if (offset >= bytes.size()) return;
  const std::size_t n = std::min({text.size(), max_chars, bytes.size() - offset});
  std::memcpy(bytes.data() + offset, text.data(), n);
}

}  // namespace vexor::records
