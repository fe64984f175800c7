#pragma once

#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/LogSink.h"
#include "settings/Settings.h"

namespace pontalis::status {

// What the operator commands need from the program.
struct OperatorContext {
  std::string directory;  // the executable's folder, with a trailing separator
  // The data folder (Pontalis.token, Pontalis.status.json), with a
  // trailing separator.
  std::string data_directory;
  Settings settings;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // The work itself, for when no service runs: called with the instance lock
  // held. Each returns a report with a Boolean "ok".
  std::function<nlohmann::ordered_json(const std::string& path, const std::string& serial,
                                       bool accept_gaps)>
      import_afd;
  std::function<nlohmann::ordered_json(const std::optional<std::string>& serial, bool dry_run)>
      sync_time;
  // Where an action run here is logged (with its audit entry); null: not.
  LogSink* log = nullptr;
};

// Exit statuses of the commands.
inline constexpr int kCommandOk = 0;
inline constexpr int kCommandFailed = 1;
inline constexpr int kCommandNoService = 3;
// The operator's credential could not be read: nothing was sent.
inline constexpr int kCommandNoCredential = 4;

// A command that talks to the running service first reads the operator's
// credential (Pontalis.token), and ends with 4 when it cannot; an endpoint
// where another install answers gets nothing, and the command ends with 1.
// Run on its own, a command acts with the caller's own rights.
// --status: the clocks table from the running service, else from the status
// file. 0 when every clock is ok, 1 otherwise.
int RunStatusCommand(const OperatorContext& context);
// --collect-now: 0 when a cycle started or one runs, 3 when no service runs.
int RunCollectNowCommand(const OperatorContext& context);
// --import-afd FILE [--serial S] [--accept-gaps] and --sync-time [S]:
// handed to the running service (the file's bytes, read here with the
// caller's rights), else run here under the instance lock. 0 when the report
// is ok; 3 when another copy holds the lock and no service answers.
int RunImportAfdCommand(const OperatorContext& context, const std::string& file,
                        const std::string& serial, bool accept_gaps);
// --dry-run: every clock with its drift and what would be done; none is set.
int RunSyncTimeCommand(const OperatorContext& context, const std::optional<std::string>& serial,
                       bool dry_run = false);
// --page: prints a one-time address that logs a browser into the page.
int RunPageCommand(const OperatorContext& context);
// --trust-clock S [--yes]: shows the key the clock presents now against its
// pin and, once the operator confirms on `in` (or with --yes), replaces the
// pin. Works on the pins file, with or without a running service.
int RunTrustClockCommand(const OperatorContext& context, const std::string& serial, bool yes,
                         std::istream& in);

}  // namespace pontalis::status
