/*
 * Builds test content for the simulated clock and reads punch files. GeneratePis, GenerateCpf and
 * GenerateUser turn an index into digit strings that end in mod-11 check digits from CheckDigit,
 * padded by ZeroPadded. ParsePunchLine splits a line into date, time and PIS tokens, accepts
 * either date layout and optional seconds, and range-checks each field. ReadPunchFile feeds it
 * every meaningful line and throws at the first one that fails.
 */
#include "Seed.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace vxsim {

namespace {

// Weighted sum of the first n digits taken mod 11; remainders 0 and 1 give 0, any other r gives 11
// - r. For example, a sum of 46 leaves r = 2 and yields 9. digits must hold at least n characters.
int CheckDigit(const std::string& digits, const int* weights, size_t n) {
  int sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (digits[i] - '0') * weights[i];
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Pads on the left with zeros up to width and never truncates: ZeroPadded(42, 5) is "00042", while
// a 7-digit value with width 5 stays 7 digits.
std::string ZeroPadded(uint64_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

}  // namespace

bool ValidPisText(const std::string& pis) { return AllDigits(pis) && pis.size() <= 12; }

std::string GeneratePis(uint64_t index) {
  static constexpr int kWeights[] = {3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  // A leading 1 keeps generated numbers clear of the all-zero PIS.
  std::string base(1, '1');
  // The index wraps at 10^9, so base is always "1" plus 9 digits; the check digit makes 11.
  base += ZeroPadded(index % 1000000000ull, 9);
  return base + static_cast<char>('0' + CheckDigit(base, kWeights, 10));
}

std::string GenerateCpf(uint64_t index) {
  static constexpr int kFirst[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
  static constexpr int kSecond[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  // The value always lies in 100000000..999999999, so it has 9 digits without padding; index 0
  // gives "100000000".
  std::string cpf = ZeroPadded(100000000ull + index % 900000000ull, 9);
  cpf += static_cast<char>('0' + CheckDigit(cpf, kFirst, 9));
  // The second check digit weighs the first one too, so the first must already be appended.
  cpf += static_cast<char>('0' + CheckDigit(cpf, kSecond, 10));
  return cpf;
}

UserSpec GenerateUser(uint64_t index) {
  UserSpec u;
  u.pis = GeneratePis(index);
  u.cpf = GenerateCpf(index);
  // Names count from 1: index 0 gives "FUNCIONARIO 00001".
  u.name = "FUNCIONARIO " + ZeroPadded(index + 1, 5);
  return u;
}

bool ParsePunchLine(const std::string& line, PunchLine& out, std::string& error) {
  std::istringstream in(line);
  std::string date, time, pis, extra;
  // Fewer than three tokens fails the first test, and any fourth token fails the second.
  if (!(in >> date >> time >> pis) || (in >> extra)) {
    error = "expected: date time PIS";
    return false;
  }
  CivilTime t;
  char sep1 = 0, sep2 = 0;
  int consumed = 0;
  // The layout is chosen by where the first separator sits; requiring consumed == 10 rejects a
  // date whose fields ended early.
  if (date.size() == 10 && date[4] == '-') {
    if (std::sscanf(date.c_str(), "%4d%c%2d%c%2d%n", &t.year, &sep1, &t.month, &sep2, &t.day,
                    &consumed) != 5 ||
        sep2 != '-' || consumed != 10) {
      error = "bad date " + date;
      return false;
    }
  } else if (date.size() == 10 && date[2] == '/') {
    if (std::sscanf(date.c_str(), "%2d%c%2d%c%4d%n", &t.day, &sep1, &t.month, &sep2, &t.year,
                    &consumed) != 5 ||
        sep2 != '/' || consumed != 10) {
      error = "bad date " + date;
      return false;
    }
  } else {
    error = "bad date " + date;
    return false;
  }
  // Each %n records how far parsing got and is not counted in fields: "08:30" gives fields 2 and
  // consumed 5, "08:30:15" gives fields 3 and consumed 8.
  const int fields = std::sscanf(time.c_str(), "%2d:%2d%n:%2d%n", &t.hour, &t.minute, &consumed,
                                 &t.second, &consumed);
  // consumed must reach the end of the token, so "08:30x" fails.
  if (fields < 2 || consumed != static_cast<int>(time.size())) {
    error = "bad time " + time;
    return false;
  }
  // Without seconds t.second is never written by sscanf, so it is set here.
  if (fields == 2) t.second = 0;
  // Each field is checked alone against fixed bounds.
  if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
      t.hour > 23 || t.minute > 59 || t.second > 59 || t.hour < 0 || t.minute < 0 || t.second < 0) {
    error = "date or time out of range";
    return false;
  }
  if (!ValidPisText(pis)) {
    error = "bad PIS " + pis;
    return false;
  }
  out.time = t;
  out.pis = pis;
  return true;
}

std::vector<PunchLine> ReadPunchFile(std::istream& in) {
  std::vector<PunchLine> punches;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counts every line read, skipped ones included, so an error names the line's number in the
    // file.
    ++number;
    // Drops the carriage return left by CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // Lines of only spaces and tabs are skipped, as are lines whose first nonblank character is
    // '#', even when indented.
    if (first == std::string::npos || line[first] == '#') continue;
    PunchLine p;
    std::string error;
    if (!ParsePunchLine(line, p, error)) {
      throw std::runtime_error("line " + std::to_string(number) + ": " + error);
    }
    punches.push_back(p);
  }
  return punches;
}

}  // namespace vxsim
