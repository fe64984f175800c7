// The status endpoint's head reader: the fuzz input is what a client sends,
// read the way the server reads it, as it grows. Whatever arrives, the
// reader never asks for more once the head's bound is passed, and a head it
// takes lies within what was received and within the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "status/HttpHead.h"

using pontalis::status::DeclaredBodyLength;
using pontalis::status::HeadResult;
using pontalis::status::HttpHead;
using pontalis::status::HttpHeadLimits;
using pontalis::status::ParseHttpHead;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte: how many bytes each read adds (1 to 256).
  const std::size_t step = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr HttpHeadLimits kLimits{200, 2000};
  HttpHead head;
  for (std::size_t n = 0;; n = n + step < sent.size() ? n + step : sent.size()) {
    const std::string_view received = sent.substr(0, n);
    const HeadResult result = ParseHttpHead(received, kLimits, &head);
    if (result.kind == HeadResult::kIncomplete && received.size() > kLimits.head) std::abort();
    if (result.kind == HeadResult::kComplete) {
      if (head.size > received.size() || head.size > kLimits.head) std::abort();
      if (head.method.empty() || head.path.size() > head.target.size()) std::abort();
      DeclaredBodyLength(head);
      (void)head.Header("Host");
    }
    if (result.kind == HeadResult::kError &&
        result.status != 400 && result.status != 414 && result.status != 431) {
      std::abort();
    }
    if (result.kind != HeadResult::kIncomplete || n == sent.size()) break;
  }
  return 0;
}
