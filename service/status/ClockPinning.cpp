/*
 * Compares a clock's pinned key with the key it presents now. When the operator confirms a key,
 * that key is stored as the new pin. Every outcome, success or error, is a JSON report whose "ok"
 * tells which.
 */
#include "status/ClockPinning.h"

#include "drivers/ClockTrust.h"

namespace pontalis::status {

nlohmann::ordered_json ClockKeyReport(const std::string& pins_path, const std::string& serial,
                                      HttpClient& http, int timeout_ms,
                                      const std::optional<std::string>& accept) {
  nlohmann::ordered_json report{{"ok", false}, {"serial", serial}};
  std::optional<ClockPin> pin;
  // If the pins file lists a serial more than once, the last entry wins.
  for (const ClockPin& p : ReadPins(pins_path))
    if (p.serial == serial) pin = p;
  if (!pin) {
    report["error"] =
        "o relógio " + serial + " não tem chave registrada (a primeira coleta a registra)";
    return report;
  }
  report["address"] = pin->address;
  report["pinned"] = pin->key;
  report["pinned_since"] = pin->date;
  std::string presented;
  try {
    // Any exception while reading the key is reported as no communication with the pinned address.
    presented = ReadServerKey(http, pin->address, timeout_ms);
  } catch (const std::exception&) {
    report["error"] = "sem comunicação com o relógio em " + pin->address;
    return report;
  }
  report["presented"] = presented;
  report["changed"] = presented != pin->key;
  // Without `accept` this is only a check: ok, with both keys and whether they differ.
  if (!accept) {
    report["ok"] = true;
    return report;
  }
  // A key confirmed earlier that no longer matches the presented one is refused.
  if (*accept != presented) {
    report["error"] = "o relógio apresenta agora outra chave que a confirmada";
    return report;
  }
  // Confirming the already pinned key writes nothing but still reports accepted.
  if (presented != pin->key) {
    if (auto failure = ReplacePin(pins_path, serial, presented, PinDate())) {
      report["error"] = *failure;
      return report;
    }
  }
  report["ok"] = true;
  report["accepted"] = true;
  return report;
}

}  // namespace pontalis::status
