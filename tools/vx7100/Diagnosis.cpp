/*
 * Explains a failed library call from its result code and from the record of datagrams the call
 * exchanged, each entry a Packet flagged as sent or received and carrying a protocol code.
 * Diagnose sorts the result into a Failure by what the record shows: no reply at all, a key
 * exchange, a refused session, a refused command, or a request left unanswered. Explain turns that
 * Failure into one line, calling RefusedCommand again to name the refused code. ResultMeaning and
 * ExitStatusFor look only at the result code.
 */
#include "Diagnosis.h"

#include <Vexor7100.h>

namespace vx7100tool {
namespace {

// Protocol codes the diagnosis looks for.
constexpr int kConnect = 1000;
constexpr int kDisconnect = 1001;
constexpr int kAuthenticate = 1102;
constexpr int kReplyOk = 2000;
constexpr int kReplyRefused = 2001;
constexpr int kReplyNotAuthenticated = 2005;

// Names the command codes the technician may see in a refusal; any other code is shown as plain
// "command".
const char* CommandName(int code) {
  switch (code) {
    case 8:
      return "write user";
    case 9:
      return "read fingerprint";
    case 10:
      return "write fingerprint";
    case 11:
      return "read option";
    case 12:
      return "set option";
    case 18:
      return "delete user";
    case 19:
      return "delete fingerprints";
    case 20:
      return "revoke administrators";
    case 50:
      return "read capacities";
    case 55:
      return "next free user number";
    case 201:
      return "read date and time";
    case 202:
      return "set date and time";
    case 1503:
      return "prepare batch";
    case 1504:
      return "read batch";
    case 3005:
      return "read employer";
    case 3006:
      return "set employer";
    case 4000:
      return "user number by PIS";
    default:
      return "command";
  }
}

// True as soon as the record holds a single datagram from the clock.
bool AnyReceived(const std::vector<Packet>& exchange) {
  for (const Packet& p : exchange) {
    if (!p.sent) return true;
  }
  return false;
}

}  // namespace

const char* ResultMeaning(int result) {
  switch (result) {
    case VX7100_OK:
      return "success";
    case VX7100_ERRO_SESSAO:
      return "no session: the clock did not answer or refused the session";
    case VX7100_ERRO_OPERACAO:
      return "the operation failed: refused by the clock or no reply";
    case VX7100_ERRO_DIRETORIO:
      return "the directory does not exist";
    case VX7100_ERRO_ARQUIVO:
      return "the output file could not be written";
    case VX7100_ERRO_ARGUMENTO:
      return "invalid argument";
    case VX7100_ERRO_DESCONEXAO:
      return "the clock did not acknowledge the session close";
    case VX7100_ERRO_INESPERADO:
      return "unexpected failure (the clock's data was incomplete or out of order)";
    default:
      return "unknown result code";
  }
}

int ExitStatusFor(int result) {
  if (result == VX7100_OK) return 0;
  // A bad directory or argument gives 2; every other failure, any clock failure among them, gives
  // 1.
  if (result == VX7100_ERRO_DIRETORIO || result == VX7100_ERRO_ARGUMENTO) return 2;
  return 1;
}

int RefusedCommand(const std::vector<Packet>& exchange) {
  // Holds the code of the latest request, so each refusal is blamed on the request just before it.
  // Refusals of connect, authenticate or disconnect are left out as session matters. For sent
  // 1000, received 2000, sent 12, received 2001 the result is 12. Only the first qualifying
  // refusal counts.
  int last_sent = 0;
  for (const Packet& p : exchange) {
    if (p.sent) {
      last_sent = p.code;
    } else if (p.code == kReplyRefused && last_sent != kConnect && last_sent != kAuthenticate &&
               last_sent != kDisconnect) {
      return last_sent;
    }
  }
  return 0;
}

Failure Diagnose(int result, const std::vector<Packet>& exchange) {
  if (result == VX7100_OK) return Failure::kNone;
  if (result == VX7100_ERRO_SESSAO) {
    // A session failure with nothing received means the clock never answered at all.
    if (!AnyReceived(exchange)) return Failure::kDeadClock;
    // Either side may show that the key was involved: the library sending the authenticate
    // request, or the clock answering that the session is not authenticated.
    bool asked_for_key = false;
    for (const Packet& p : exchange) {
      if (p.sent && p.code == kAuthenticate) asked_for_key = true;
      if (!p.sent && p.code == kReplyNotAuthenticated) asked_for_key = true;
    }
    if (asked_for_key) return Failure::kKeyRefused;
    for (const Packet& p : exchange) {
      // The first reply decides: if the clock said OK, the session did open and something else
      // failed, so kOther; any other first reply is a refusal of the session.
      if (!p.sent) return p.code == kReplyOk ? Failure::kOther : Failure::kSessionRefused;
    }
    return Failure::kOther;
  }
  if (result == VX7100_ERRO_OPERACAO || result == VX7100_ERRO_INESPERADO) {
    // A refusal is checked before silence, so a refused command counts as kCommandRefused even
    // when a later request also went unanswered.
    if (RefusedCommand(exchange) != 0) return Failure::kCommandRefused;
    // A request of the command (not the close) that no datagram followed.
    for (std::size_t i = 0; i < exchange.size(); ++i) {
      const Packet& p = exchange[i];
      // A request counts as unanswered when it is the last entry or another request follows it
      // directly; the close is left out. For sent 1000, received 2000, sent 1503, sent 1001 the
      // 1503 has no reply, so the result is kStoppedAnswering.
      if (p.sent && p.code != kDisconnect && (i + 1 == exchange.size() || exchange[i + 1].sent)) {
        return Failure::kStoppedAnswering;
      }
    }
  }
  // VX7100_ERRO_DESCONEXAO, operation failures with no refusal and no unanswered request, and any
  // other code all end here.
  return Failure::kOther;
}

std::string Explain(Failure failure, const std::vector<Packet>& exchange, const std::string& where,
                    int timeout_seconds) {
  switch (failure) {
    case Failure::kDeadClock:
      return "the clock at " + where + " did not answer within " + std::to_string(timeout_seconds) +
             " s: check that it is switched on and reachable, and the address and port";
    case Failure::kKeyRefused:
      return "the clock at " + where +
             " refused the access key: give the clock's communication key with --key";
    case Failure::kSessionRefused:
      return "the clock at " + where + " refused to open a session";
    case Failure::kCommandRefused: {
      const int code = RefusedCommand(exchange);
      return "the clock refused the command " + std::to_string(code) + " (" + CommandName(code) +
             "): its firmware does not know it, or it refused the value";
    }
    case Failure::kStoppedAnswering:
      return "the clock stopped answering during the command (no reply within " +
             std::to_string(timeout_seconds) + " s)";
    case Failure::kNone:
    case Failure::kOther:
      break;
  }
  // kNone and kOther give an empty line.
  return "";
}

}  // namespace vx7100tool
