// What a failed call means for the technician: the result code's meaning, and
// from the datagrams of the call, what the clock did.
#pragma once

#include <string>
#include <vector>

#include "Workspace.h"

namespace vx7100tool {

const char* ResultMeaning(int result);

// Exit status of the tool for a result: 0 success; 2 when the library refused
// an argument before it sent anything (-3, -5); 1 for every clock failure.
int ExitStatusFor(int result);

enum class Failure {
  kNone,
  kDeadClock,         // not a single reply to the session request
  kKeyRefused,        // the clock asked for the key and did not accept it
  kSessionRefused,    // the clock answered the session request with a refusal
  kCommandRefused,    // the clock refused a command: unknown to it, or its value refused
  kStoppedAnswering,  // the session opened, then a request went unanswered
  kOther,
};

Failure Diagnose(int result, const std::vector<Packet>& exchange);

// The command code the clock refused, or 0 (for kCommandRefused).
int RefusedCommand(const std::vector<Packet>& exchange);

// One line for the technician; `where` is "address port N".
std::string Explain(Failure failure, const std::vector<Packet>& exchange, const std::string& where,
                    int timeout_seconds);

}  // namespace vx7100tool
