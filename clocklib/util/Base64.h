#ifndef VEXOR_UTIL_BASE64_H
#define VEXOR_UTIL_BASE64_H

#include <cstddef>

namespace vexor {

// Standard RFC 4648 alphabet, "=" padding, no line breaks.
class Base64 {
 public:
  virtual ~Base64() = default;

  // Output size needed by base64_encode for `length` input bytes, NUL included.
  static constexpr std::size_t EncodedSize(std::size_t length) { return (length + 2) / 3 * 4 + 1; }

  // Writes the encoding and a NUL into `out`; returns the characters written without the NUL,
  // or -1 when `out_size` is smaller than EncodedSize(length).
  static int base64_encode(const unsigned char* data, std::size_t length, char* out,
                           std::size_t out_size);
  // Decodes `text` up to its NUL, skipping line feeds, carriage returns and blanks; any other
  // character outside the alphabet and "=" answers -1 (bytes already written stay). A final
  // group of fewer than 4 characters is dropped. No NUL is written. Answers -1 too when the
  // bytes would not fit `out_size`.
  static int base64_decode(const char* text, unsigned char* out, std::size_t out_size);
};

}  // namespace vexor

#endif
