#include <cstdlib>
#include <cstring>

#include "platform/OleString.h"

// The POSIX side keeps the block layout of the Windows allocator itself:
// [uint32 byte length][units...][NUL unit], handed out as a pointer to the
// first unit. Both sides of the boundary link the same C runtime heap.
namespace pontalis {
namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);

unsigned char* BlockOf(const OleChar* text) {
  return reinterpret_cast<unsigned char*>(const_cast<OleChar*>(text)) - kPrefixBytes;
}

}  // namespace

OleStr OleStringAlloc(const OleChar* units, std::uint32_t count) {
  if (count > (UINT32_MAX - kPrefixBytes - sizeof(OleChar)) / sizeof(OleChar)) return nullptr;
  if (units == nullptr && count != 0) return nullptr;
  const std::uint32_t bytes = count * static_cast<std::uint32_t>(sizeof(OleChar));
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefixBytes + bytes + sizeof(OleChar)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, kPrefixBytes);
  auto* text = reinterpret_cast<OleChar*>(block + kPrefixBytes);
  if (count != 0) std::memcpy(text, units, bytes);
  text[count] = u'\0';
  return text;
}

void OleStringFree(OleStr text) noexcept {
  if (text != nullptr) std::free(BlockOf(text));
}

std::uint32_t OleStringLength(const OleChar* text) noexcept {
  if (text == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, BlockOf(text), kPrefixBytes);
  return bytes / static_cast<std::uint32_t>(sizeof(OleChar));
}

}  // namespace pontalis
