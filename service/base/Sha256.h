#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pontalis {

// SHA-256 (FIPS 180-4), fed piece by piece.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the object is spent after it.
  std::string HexDigest();

 private:
  void Block(const std::uint8_t* block);
  std::uint32_t state_[8];
  std::uint8_t buffer_[64];
  size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes fed
};

// The SHA-256 of a file's content and its size; none when it cannot be read.
struct FileDigest {
  std::string sha256;
  std::uint64_t size = 0;
};
std::optional<FileDigest> DigestFile(const std::string& path);

}  // namespace pontalis
