#include "sync/EmployeeValues.h"

namespace pontalis {

namespace {

constexpr std::size_t kPaddedPisLength = 12;
constexpr std::size_t kSixDigits = 6;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string SomenteNumeros(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

std::string PadPis(const std::string& pis) {
  // The PIS column may be a fixed-width text padded with blanks; the blanks
  // never reach a clock.
  std::string padded = Trim(pis);
  if (padded.size() < kPaddedPisLength) {
    padded.insert(0, kPaddedPisLength - padded.size(), '0');
  }
  return padded;
}

std::string SixDigits(const std::string& pis, const std::string& cpf) {
  std::string digits = SomenteNumeros(pis);
  if (digits.empty()) digits = SomenteNumeros(cpf);
  return digits.substr(0, kSixDigits);
}

}  // namespace pontalis
