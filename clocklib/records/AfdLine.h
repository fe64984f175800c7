// Text lines of the AFD export files, one per device record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexor::records {

// Writes the AFD line of one record of an AFD kind (punches, employee,
// employer or clock changes) into `out`, NUL-terminated and without line
// break. Returns the line's length, or -1 for a kind that has no AFD line or
// a record shorter than its kind. The line never exceeds `size` - 1 bytes.
// Control characters of the record's texts are written as blanks.
//
// Type 3 (punches): "%09d|3|%-8s|%-4s|%-12s" NSR, date DDMMYYYY, time hhmm, PIS.
int FormatAfdLine(int kind, std::span<const std::uint8_t> record, char* out, std::size_t size);

// AFD type of a kind as text: "3", "5", "2" or "4"; "" for other kinds.
const char* AfdTypeText(int kind);

// File name pattern of an AFD kind: "REG3_%s", "REG5_%s", "REG2_%s", "REG4_%s".
const char* AfdFilePattern(int kind);

}  // namespace vexor::records
