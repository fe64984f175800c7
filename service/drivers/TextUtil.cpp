/*
 * Three text helpers for the drivers: a strict integer parse that also takes a leading plus sign,
 * a filter that keeps only ASCII digits, and a trim of blanks and control characters at both ends.
 */
#include "drivers/TextUtil.h"

#include <charconv>
#include <stdexcept>

namespace pontalis {

int ParaInteiro(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a minus sign but not a plus, so a plus is stepped over here; "+-5" then
  // fails in from_chars.
  if (first != last && *first == '+') ++first;
  int value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  // Empty text or a lone "+" fails on first == last, "12a" fails on end != last, and a value
  // outside int fails through ec.
  if (first == last || ec != std::errc() || end != last)
    throw std::runtime_error("'" + text + "' não é um número inteiro válido");
  return value;
}

std::string SomenteDigitos(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string SemBrancos(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  // Any byte up to the space counts as blank, so tabs and line breaks are trimmed too; UTF-8 bytes
  // are above it and stay.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace pontalis
