#pragma once

#include <string>

#include "sync/PunchLine.h"
#include "sync/TConfigCorte.h"

namespace pontalis {

// How the lines of one file are read.
enum class LineForms {
  // Every line is meant as a punch, cut with the model's layout: the files of
  // the device library and of the VX7100-IN driver.
  kLayout,
  // The clock's own AFD (iDClass): header, records of types 2 to 5 and
  // trailer; a punch is a line with "3" in position 10, in the Portaria 1510
  // or the Portaria 671 form.
  kIdClass,
  // A file carried by hand: each line's form decides, a device-library line
  // ("NNNNNNNNN|3|..."), a Portaria 1510 or a Portaria 671 record.
  kAny,
};

// What one line of a punch file is.
struct AfdLine {
  enum class Kind {
    kOther,     // not a punch: skipped silently
    kHeader,    // the AFD header record (type 1)
    kPunch,     // a punch that passed every check
    kRejected,  // meant as a punch, failed a check
  };
  Kind kind = Kind::kOther;
  PunchRecord punch;   // kPunch; for kRejected what could be cut
  std::string reason;  // kRejected
  // kHeader: the clock's serial number ("número de fabricação") as written,
  // empty when the header is too short to hold it.
  std::string header_serial;
};

// Reads one line (without its line end). `layout` cuts the kLayout lines; a
// layout without NSR position (no model chosen) reads nothing as a punch.
AfdLine ReadAfdLine(const std::string& line, LineForms forms, const TConfigCorte& layout);

// Whether two serial numbers name the same clock: their digits compared,
// leading zeros removed ("00014003750000001" and "14003750000001" match).
bool SameSerialNumber(const std::string& a, const std::string& b);

}  // namespace pontalis
