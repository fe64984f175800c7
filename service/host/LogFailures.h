#pragma once

#include <string>

namespace pontalis {

// What a log writer that never throws tells the cycle about the lines it
// could not write: the cycle marks the start of each cycle, and counts a
// cycle whose lines were lost as failed.
class LogFailures {
 public:
  virtual ~LogFailures() = default;
  // A cycle begins: earlier failures are forgotten, and the next failure is
  // reported to the system log again.
  virtual void BeginCycle() = 0;
  // The first write failure since BeginCycle (or since creation): the log's
  // path and the reason. Empty when every line was written.
  virtual std::string FailureSinceCycleStart() const = 0;
};

}  // namespace pontalis
