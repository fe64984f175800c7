#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pontalis {

// Why a clock was not collected in a cycle. The log keeps its fixed lines;
// this is what the status, the alerts and the exit status go by.
enum class ClockFailure {
  kNone,
  kNoAnswer,            // the clock did not answer (offline, wrong port, mute)
  kInvalidAddress,      // the row's address is not a valid one
  kUnknownModel,        // no driver for the row's model string
  kRefused,             // the clock refused the access key or the login
  kSerialMismatch,      // the address answers as another clock
  kCertificateChanged,  // an HTTPS clock showed another key than the pinned one
  kDatabase,            // the import failed in the database
  kWorkDirectory,       // the clock's work directory could not be emptied
  kOther,
};

// A stable lower-case name of a failure, for the status and its JSON.
const char* ClockFailureName(ClockFailure failure);

// One active clock's part of a collection step.
struct ClockOutcome {
  std::string modelo;
  std::string numero_serie;  // as stored in the clock's row
  std::string endereco_ip;   // as stored in the clock's row
  bool collected = false;    // export and import both succeeded
  ClockFailure failure = ClockFailure::kNone;
  std::string error;                           // what failed, for people; empty when collected
  long long imported = 0;                      // rows stored this cycle
  std::optional<long long> max_nsr;            // highest stored NSR after the step
  std::optional<long long> drift_seconds;      // clock time minus server time
  std::optional<std::string> reported_serial;  // serial the clock reported, when read
};

// The result of the collection step.
struct CollectionOutcome {
  // False when the step failed before or outside the clocks (no dispatcher,
  // the clock query failed): then `clocks` may be incomplete.
  bool ok = true;
  std::string error;
  std::vector<ClockOutcome> clocks;

  int FailedClocks() const;
};

// One queue row whose push failed.
struct PushFailure {
  std::chrono::system_clock::time_point time;
  std::string nome;
  std::string pis;
  std::string relogio;  // the clock's address
  std::string motivo;
};

// The result of the employee push step.
struct PushOutcome {
  // False when the queue could not be handled to its end (the database
  // failed); rows are then left for the next cycle.
  bool ok = true;
  std::string error;
  int rows = 0;  // queue rows handled
  std::vector<PushFailure> failures;
};

// The result of one whole cycle.
struct CycleOutcome {
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  bool connected = false;  // the connection step succeeded
  PushOutcome push;
  CollectionOutcome collection;
  // The first reason the service log could not be written during the cycle;
  // empty when every line was written.
  std::string log_error;

  // Every step succeeded: connected, queue handled, every clock collected,
  // and the log written.
  bool Succeeded() const;
  // One line that says what failed, e.g. "2 de 5 relógios sem coleta";
  // empty when the cycle succeeded.
  std::string FailureSummary() const;
};

}  // namespace pontalis
