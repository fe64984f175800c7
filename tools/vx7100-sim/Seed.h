// Generated and file-given content for a simulated clock: valid PIS and CPF
// numbers, employees, and the punch file format of the shell tool.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "Protocol.h"
#include "Records.h"

namespace vxsim {

// An 11-digit PIS with a valid check digit, distinct for each index below
// 10^10.
std::string GeneratePis(uint64_t index);
// An 11-digit CPF with valid check digits, distinct for each index below 10^9.
std::string GenerateCpf(uint64_t index);
// Employee number index (from 0): generated name, PIS and CPF.
UserSpec GenerateUser(uint64_t index);

// True for a PIS text the clock stores: 1 to 12 digits.
bool ValidPisText(const std::string& pis);

struct PunchLine {
  CivilTime time;
  std::string pis;
};

// One line of a punch file: "YYYY-MM-DD HH:MM[:SS] PIS" or
// "DD/MM/YYYY HH:MM[:SS] PIS"; the PIS has 1 to 12 digits. Returns false and
// sets error for anything else.
bool ParsePunchLine(const std::string& line, PunchLine& out, std::string& error);

// Reads a punch file; blank lines and lines starting with '#' are skipped.
// Throws std::runtime_error naming the first bad line.
std::vector<PunchLine> ReadPunchFile(std::istream& in);

}  // namespace vxsim
