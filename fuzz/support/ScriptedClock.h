// A clock made of the fuzz input: every datagram the device library sends is
// answered, at once and in order, with the next reply group of the script.
//
// The script is the input cut at two markers: kEndOfDatagram ends a datagram
// and keeps the reply group open (a batch burst), kEndOfGroup ends the
// datagram and the group. A request that finds the script used up gets no
// answer. With the library's reply timeout at 0 a silence costs nothing, so a
// run is quick and depends on the input only.
//
// The library's socket layer is used as it is; this file stands in for the
// C library's sendto(), so the request never leaves the process and the
// replies are already queued on the library's socket when it polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline constexpr std::string_view kEndOfDatagram = "\xFE\xED\xFA\xCE";
inline constexpr std::string_view kEndOfGroup = "\xDE\xAD\xBE\xEF";

// Replaces the script; the next request gets its first reply group.
void SetScript(std::span<const std::uint8_t> script);

// Requests the library sent since the last SetScript.
std::size_t RequestsSeen();

// Makes a fresh private working directory the current one and writes
// "Vexor7100.ini" into it with a reply timeout of 0. Returns its path.
std::string EnterScratchDirectory(const char* tag);

// Removes every file the library left in `dir` (logs, export files).
void EmptyDirectory(const std::string& dir);

}  // namespace fuzz
