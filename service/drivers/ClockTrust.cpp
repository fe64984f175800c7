/*
 * Keeps the pins file of HTTPS clocks and decides, on each handshake, whether a clock's key hash
 * may pass. ReadPins and WritePins turn the tab-separated file into ClockPin records and back, and
 * ReplacePin and Accept rewrite one serial's key. Judge is reached through the check_key callback
 * that For builds; it reads the file afresh, pins an unseen clock and refuses a changed key.
 * serial_by_address_, filled by Associate, links addresses to serials for Judge and SerialAt.
 * mutex_ serialises the read-modify-write of the file within the process.
 */
#include "drivers/ClockTrust.h"

#include <ctime>
#include <fstream>
#include <sstream>

#include "base/LocalTime.h"
#include "base/ReplaceFile.h"

namespace pontalis {
namespace {

constexpr const char* kPinsHeader =
    "# Pontalis: chaves dos relógios HTTPS (série, endereço, SHA-256 da chave pública, data)\n";
// Longer serial, address and date values are cut to this length when written.
constexpr size_t kMaxField = 256;

std::string LocalStampText() {
  const std::tm tm = ToLocalTime(std::time(nullptr));
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

bool IsKey(const std::string& text) {
  // Only 64 lowercase hex digits pass, so an uppercase hash is rejected both on reading and by
  // ReplacePin.
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A field as the file holds it: no tabs or line breaks.
std::string Field(const std::string& text) {
  // Tabs and line breaks become spaces, so a value cannot split its line or shift the columns
  // ReadPins expects.
  std::string out = text.substr(0, kMaxField);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

std::vector<ClockPin> ReadPins(const std::string& path) {
  std::vector<ClockPin> pins;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  // Reading stops after 100000 pins; a missing file fails the first getline and yields no pins. A
  // trailing CR is stripped so CRLF files read alike.
  while (pins.size() < 100000 && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (fields.size() < 5 && std::getline(split, field, '\t')) fields.push_back(field);
    // At most five fields are split off, enough to tell a line with extra columns, which this size
    // check then drops.
    if (fields.size() != 4 || !IsKey(fields[2])) continue;
    pins.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return pins;
}

std::optional<std::string> WritePins(const std::string& path, const std::vector<ClockPin>& pins) {
  std::string text = kPinsHeader;
  // The key is written unaltered, and the header always comes first.
  for (const ClockPin& pin : pins)
    text += Field(pin.serial) + '\t' + Field(pin.address) + '\t' + pin.key + '\t' +
            Field(pin.date) + '\n';
  return ReplaceWholeFile(path, text);
}

std::string PinDate() { return LocalStampText(); }

std::optional<std::string> ReplacePin(const std::string& path, const std::string& serial,
                                      const std::string& key, const std::string& date,
                                      const std::string& address) {
  if (!IsKey(key)) return "chave inválida";
  std::vector<ClockPin> pins = ReadPins(path);
  bool found = false;
  // Every pin with this serial is updated, not only the first; an empty address keeps each pin's
  // own.
  for (ClockPin& p : pins) {
    if (p.serial != serial) continue;
    p.key = key;
    p.date = date;
    if (!address.empty()) p.address = address;
    found = true;
  }
  // A new pin may carry an empty address when none was given.
  if (!found) pins.push_back({serial, address, key, date});
  return WritePins(path, pins);
}

ClockTlsMode ParseClockTlsMode(const std::string& setting) {
  if (setting == "off") return ClockTlsMode::kOff;
  if (setting == "ca") return ClockTlsMode::kCa;
  // Any other text, including an empty or misspelled value, selects pinning.
  return ClockTlsMode::kPin;
}

ClockTrust::ClockTrust(ClockTlsMode mode, std::string pins_path, std::string ca_file, LogSink& log,
                       Clock now)
    : mode_(mode),
      pins_path_(std::move(pins_path)),
      ca_file_(std::move(ca_file)),
      log_(log),
      now_(now ? std::move(now) : Clock(PinDate)) {}

void ClockTrust::Associate(const std::string& address, const std::string& serial) {
  std::lock_guard lock(mutex_);
  // A later association for the same address replaces the earlier serial.
  serial_by_address_[address] = serial;
}

std::string ClockTrust::SerialAt(const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    auto it = serial_by_address_.find(address);
    if (it != serial_by_address_.end()) return it->second;
  }
  // The file is read outside the lock; the first pin at this address that has a serial wins.
  for (const ClockPin& pin : ReadPins(pins_path_))
    if (pin.address == address && !pin.serial.empty()) return pin.serial;
  return {};
}

ServerTrust ClockTrust::For(const std::string& address) {
  ServerTrust trust;
  if (mode_ == ClockTlsMode::kCa) {
    // A missing file must not mean "any certificate": curl then fails the
    // handshake on a file it cannot read.
    trust.ca_file = ca_file_.empty() ? pins_path_ + ".sem-CLOCK_CA_FILE" : ca_file_;
  } else if (mode_ == ClockTlsMode::kPin) {
    // The callback holds this, so the ClockTrust must outlive every ServerTrust it hands out; kOff
    // leaves the trust empty.
    trust.check_key = [this, address](const std::string& key) { return Judge(address, key); };
  }
  return trust;
}

bool ClockTrust::Judge(const std::string& address, const std::string& key) {
  // The lock spans the whole read, decision and write, so two checks in this process cannot both
  // append a pin for one clock.
  std::lock_guard lock(mutex_);
  std::string serial;
  if (auto it = serial_by_address_.find(address); it != serial_by_address_.end())
    serial = it->second;
  std::vector<ClockPin> pins = ReadPins(pins_path_);
  ClockPin* pin = nullptr;
  // There is no break, so with duplicate serials the last matching pin is judged.
  for (ClockPin& p : pins) {
    if (!serial.empty() && p.serial == serial) pin = &p;
  }
  if (!pin) {
    // Met before by address only (or the serial is not known here).
    for (ClockPin& p : pins)
      if (p.address == address && (serial.empty() || p.serial.empty())) pin = &p;
  }
  // An unknown clock has its key pinned and accepted at once; a failed write is only logged and
  // still returns true.
  if (!pin) {
    pins.push_back({serial, address, key, now_()});
    if (auto failure = WritePins(pins_path_, pins))
      log_.GeraLog("Erro", "Não foi possível gravar " + pins_path_ + ": " + *failure);
    else
      log_.GeraLog("Info", "Relógio " + (serial.empty() ? std::string("?") : serial) + " (" +
                               address + "): chave do certificado registrada " + key);
    return true;
  }
  if (pin->key == key) {
    // On the same key, a pin met by address alone adopts the serial and a moved clock takes its
    // new address; this write's result is not checked.
    if ((pin->serial.empty() && !serial.empty()) || pin->address != address) {
      if (pin->serial.empty()) pin->serial = serial;
      pin->address = address;
      WritePins(pins_path_, pins);
    }
    return true;
  }
  const std::string who = pin->serial.empty() ? serial : pin->serial;
  // reported_ keeps each serial|address|key for the object's lifetime. Example: clock 123 at one
  // address showing key K is logged on its first refusal only.
  if (reported_.insert(who + '|' + address + '|' + key).second) {
    log_.GeraLog("Erro", "Relógio " + (who.empty() ? std::string("?") : who) + " (" + address +
                             "): " + kCertificadoMudou + "; chave registrada " + pin->key +
                             ", chave apresentada " + key +
                             "; nada foi enviado. Se a troca é legítima, aceite a nova chave com "
                             "Pontalis --trust-clock " +
                             (who.empty() ? std::string("SERIE") : who));
  }
  return false;
}

std::optional<std::string> ClockTrust::Accept(const std::string& serial, const std::string& key,
                                              const std::string& address) {
  // Locks like Judge, so an accepted key does not interleave with a check's rewrite of the file in
  // this process.
  std::lock_guard lock(mutex_);
  return ReplacePin(pins_path_, serial, key, now_(), address);
}

std::string ReadServerKey(HttpClient& http, const std::string& address, int timeout_ms) {
  HttpRequest request;
  request.method = "GET";
  request.url = "https://" + address + "/";
  request.timeout_ms = timeout_ms;
  request.connect_timeout_ms = timeout_ms;
  std::string seen;
  // The callback refuses every key, so the handshake stops before the request; the key is expected
  // back through ServerKeyRefused.
  request.trust.check_key = [&seen](const std::string& key) {
    seen = key;
    return false;  // nothing of the request goes out
  };
  try {
    http.Execute(request);
  } catch (const ServerKeyRefused& refused) {
    return refused.Key();
  }
  // Execute returning normally means no key was checked; other exceptions from Execute pass
  // through unchanged.
  throw HttpError("o relógio não apresentou certificado");
}

}  // namespace pontalis
