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
  kNoAnswer,        // the clock did not answer (offline, wrong port, mute)
  kInvalidAddress,  // the row's address is not a valid one
  kUnknownModel,    // no driver for the row's model string
  kRefused,         // the clock refused the access key or the login
  kSerialMismatch,  // the address answers as another clock
  kCertificateChanged,  // an HTTPS clock showed another key than the pinned one
  kDatabase,        // the import failed in the database
  kWorkDirectory,   // the clock's work directory could not be emptied
  kNsrJump,         // punches refused for an NSR too far beyond the stored ones
  // Not failures: the clock is another instance's this cycle, and counts as
  // ok.
  kOtherInstance,  // its lock was held by another instance: collected there
  kNotServedHere,  // outside this instance's CLOCKS: never collected here
  kOther,          // stays last: ClockFailureFromName walks the kinds up to it
};

// Whether the clock was left to another instance (not a failure).
bool LeftToOtherInstance(ClockFailure failure);

// A stable lower-case name of a failure, for the status and its JSON.
const char* ClockFailureName(ClockFailure failure);
// What a failure means, as operators read it on the page, in the status and
// in the log (e.g. "sem comunicação").
const char* ClockFailureText(ClockFailure failure);
// The failure of a ClockFailureName; empty for an unknown name.
std::optional<ClockFailure> ClockFailureFromName(const std::string& name);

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
  // Punches stored this cycle with a "data suspeita" (before 2000, or more
  // than a day ahead of the server), and "DD/MM/YYYY HH:MM" of the last.
  long long suspect_dates = 0;
  std::string last_suspect_date;
  std::string other_instance;  // kOtherInstance: the holder's name, when the database tells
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
  // A stable name of why, for the JSON: "not_sent_no_pis" (nothing reached
  // the clock), "refused" (the clock said no), "error" (the call failed).
  std::string codigo = "error";
};

// A queue row the push can never select: the push joins REP_FUNCIONARIO
// with REP_REDE by address and with FUNCIONARIO by employee number, so a
// row that matches neither stays in the queue for good. It is never
// deleted here: the application that filled the queue decides.
struct StuckRow {
  long long id = 0;
  std::string endereco_ip;  // as stored in the row
  std::string cod_func;     // as stored in the row
  std::string acao;
  bool sem_relogio = false;      // no REP_REDE row has this address
  bool sem_funcionario = false;  // no FUNCIONARIO row has this employee number

  // Why, for operators: "nenhum relógio cadastrado com este endereço" and/or
  // "funcionário inexistente".
  std::string Motivo() const;
  // Stable names for the JSON: "no_clock", "no_employee", or both joined by ",".
  std::string Codigo() const;
};

// The result of the employee push step.
struct PushOutcome {
  // False when the queue could not be handled to its end (the database
  // failed); rows are then left for the next cycle.
  bool ok = true;
  std::string error;
  int rows = 0;  // queue rows handled
  std::vector<PushFailure> failures;
  // The rows left in REP_FUNCIONARIO after the pass, and those of them the
  // push can never select (at most kStuckRowsListed listed; `stuck_count`
  // counts all). Unset when they could not be counted.
  static constexpr size_t kStuckRowsListed = 200;
  std::optional<long long> queue_rows;
  long long stuck_count = 0;
  std::vector<StuckRow> stuck;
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
