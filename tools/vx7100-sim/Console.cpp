/*
 * Turns one line of operator text into a call on the Simulator and returns a one-line answer, or
 * the help text. RunConsoleCommand reads the first word and dispatches on it, passing punch and
 * fault to helpers that read the rest of the stream. Bad input is answered with usage or error
 * text rather than an exception. Quitting is only signalled through the flag; the caller has to
 * act on it.
 */
#include "Console.h"

#include <sstream>

#include "Seed.h"

namespace vxsim {

namespace {

// "any" maps to kAnyCommand. Any other text must be a whole decimal number up to 0xFFFF: "12x"
// fails the used-length check, and non-numeric text makes stoul throw, which is caught and
// returned as false.
bool ParseCommandCode(const std::string& text, uint16_t& code) {
  if (text == "any") {
    code = kAnyCommand;
    return true;
  }
  try {
    size_t used = 0;
    const unsigned long v = std::stoul(text, &used);
    if (used != text.size() || v > 0xFFFF) return false;
    code = static_cast<uint16_t>(v);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// With only a PIS, the PIS is checked here and the punch takes the clock's time. With a date, the
// three words are rejoined in the order "date time PIS" so that ParsePunchLine validates all of
// them, and its error text is returned as it stands.
std::string Punch(Simulator& sim, std::istringstream& in) {
  std::string pis, date, time;
  in >> pis >> date >> time;
  if (pis.empty()) return "usage: punch <PIS> [<date> <time>]";
  if (date.empty()) {
    if (!ValidPisText(pis)) return "bad PIS " + pis;
    return "punch NSR " + std::to_string(sim.AddPunch(pis)) + " PIS " + pis;
  }
  PunchLine p;
  std::string error;
  if (!ParsePunchLine(date + " " + time + " " + pis, p, error)) return error;
  return "punch NSR " + std::to_string(sim.AddPunch(p.pis, EncodeTime(p.time))) + " PIS " + pis;
}

// The second word means the command for most kinds but the packet count for midbatch. Midbatch
// fixes the command to CMD_LER_LOTE, defaults to 1 packet and returns early, skipping both command
// and occurrence parsing. For other kinds a missing command means any, and a third word sets the
// occurrence.
std::string Fault(Simulator& sim, std::istringstream& in) {
  std::string kind, command_text, extra;
  in >> kind >> command_text >> extra;
  if (kind == "clear") {
    sim.ClearFaults();
    return "faults cleared";
  }
  FaultRule rule;
  if (kind == "silent") {
    rule.action = FaultAction::kSilent;
  } else if (kind == "refuse") {
    rule.action = FaultAction::kRefuse;
  } else if (kind == "short") {
    rule.action = FaultAction::kShortReply;
  } else if (kind == "lose") {
    rule.action = FaultAction::kLoseReply;
  } else if (kind == "midbatch") {
    rule.action = FaultAction::kSilentMidBatch;
    rule.command = CMD_LER_LOTE;
    try {
      rule.data_packets = command_text.empty() ? 1 : std::stoul(command_text);
    } catch (const std::exception&) {
      return "usage: fault midbatch [<packets>]";
    }
    sim.AddFault(rule);
    return "fault added";
  } else {
    return "usage: fault silent|refuse|short|lose <command|any> [<n>] | midbatch [<packets>] | "
           "clear";
  }
  if (!ParseCommandCode(command_text.empty() ? "any" : command_text, rule.command)) {
    return "bad command code " + command_text;
  }
  if (!extra.empty()) {
    try {
      rule.occurrence = static_cast<uint32_t>(std::stoul(extra));
    } catch (const std::exception&) {
      return "bad occurrence " + extra;
    }
  }
  sim.AddFault(rule);
  return "fault added";
}

}  // namespace

std::string ConsoleHelp() {
  return "Commands:\n"
         "  punch <PIS>                       punch now (clock time)\n"
         "  punch <PIS> <YYYY-MM-DD> <HH:MM>  punch at a given time\n"
         "  user <PIS> <name...>              add an employee\n"
         "  users <N>                         add N generated employees\n"
         "  punches <N>                       add N generated punches\n"
         "  status                            counts, last NSR, clock time\n"
         "  fault silent|refuse|short|lose <command|any> [<n>]\n"
         "                                    misbehave on every (or the n-th) such request\n"
         "  fault midbatch [<packets>]        fall silent after that many batch data packets\n"
         "  fault clear                       back to normal behaviour\n"
         "  delay <ms>                        delay every reply\n"
         "  help                              this text\n"
         "  quit                              stop the simulator\n";
}

// An empty or blank line returns an empty string, so nothing is printed for it.
std::string RunConsoleCommand(Simulator& sim, const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word)) return "";
  if (word == "quit" || word == "exit") {
    quit = true;
    return "bye";
  }
  if (word == "help") return ConsoleHelp();
  if (word == "punch") return Punch(sim, in);
  if (word == "user") {
    UserSpec u;
    in >> u.pis;
    // The name is the rest of the line after skipping whitespace, so it may contain spaces. Only
    // the PIS is validated.
    std::getline(in >> std::ws, u.name);
    if (!ValidPisText(u.pis)) {
      return "usage: user <PIS> <name...>";
    }
    const uint16_t number = sim.AddUser(u);
    if (number == 0) return "user table full";
    return "user " + std::to_string(number) + " PIS " + u.pis;
  }
  if (word == "users" || word == "punches") {
    // Read as a signed number so that "-5" is refused instead of wrapping into a huge size_t
    // count.
    long long n = -1;
    if (!(in >> n) || n < 0) return "usage: " + word + " <N>";
    if (word == "users") {
      sim.GenerateUsers(static_cast<size_t>(n));
    } else {
      sim.GeneratePunches(static_cast<size_t>(n));
    }
    return "done";
  }
  if (word == "status") {
    size_t users = 0;
    // The user count is read inside Inspect's callback, which receives the ClockState.
    sim.Inspect([&](const ClockState& s) { users = s.Users().size(); });
    const CivilTime t = DecodeTime(sim.ClockTime());
    char when[40];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return "address " + sim.Address() + ":" + std::to_string(sim.Port()) + ", " +
           std::to_string(sim.PunchCount()) + " punches, last NSR " +
           std::to_string(sim.LastNsr()) + ", " + std::to_string(users) + " users, " +
           std::to_string(sim.SessionCount()) + " sessions, clock " + when;
  }
  if (word == "fault") return Fault(sim, in);
  if (word == "delay") {
    // A negative delay is refused; 0 is accepted.
    long ms = -1;
    if (!(in >> ms) || ms < 0) return "usage: delay <ms>";
    sim.SetReplyDelay(std::chrono::milliseconds(ms));
    return "reply delay " + std::to_string(ms) + " ms";
  }
  return "unknown command '" + word + "' (try help)";
}

}  // namespace vxsim
