#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/LogSink.h"
#include "drivers/HttpClient.h"

namespace pontalis {

// One line of Pontalis.pins: the key an HTTPS clock showed at first contact.
// The serial is empty while the clock was only met by address (an employee
// push before its first collection); the first collection adopts the pin.
struct ClockPin {
  std::string serial;
  std::string address;
  std::string key;   // SHA-256 of the certificate's SubjectPublicKeyInfo, hex
  std::string date;  // "YYYY-MM-DD HH:MM:SS", local time of the pinning
};

// The pins file in the data folder.
inline constexpr const char* kPinsFileName = "Pontalis.pins";

// Reads the pins file; a missing file holds none, a malformed line is
// skipped.
std::vector<ClockPin> ReadPins(const std::string& path);
// Writes the whole pins file (see ReplaceWholeFile). Empty on success, else why.
std::optional<std::string> WritePins(const std::string& path, const std::vector<ClockPin>& pins);

// Replaces the key of `serial`'s pin in the pins file (adds a pin when it has
// none), dated `date`; the address becomes `address` when given. Empty on
// success, else why.
std::optional<std::string> ReplacePin(const std::string& path, const std::string& serial,
                                      const std::string& key, const std::string& date,
                                      const std::string& address = {});
// The local time as pins are dated: "YYYY-MM-DD HH:MM:SS".
std::string PinDate();

// How HTTPS clocks are trusted (CLOCK_TLS).
enum class ClockTlsMode { kPin, kCa, kOff };
ClockTlsMode ParseClockTlsMode(const std::string& setting);

// What the operator sees of a changed key.
inline constexpr const char* kCertificadoMudou = "certificado do relógio mudou";

// Trust on first use for the HTTPS clocks, shared by every dispatcher of the
// process. The first key a clock shows is pinned against its serial in the
// pins file; from then on a handshake that shows another key is refused
// before any request goes out (ServerKeyRefused), with one "Erro" line per
// clock and key. The file is read at each check, so a pin an operator
// accepted from another process counts at once.
class ClockTrust {
 public:
  using Clock = std::function<std::string()>;  // local "YYYY-MM-DD HH:MM:SS"

  ClockTrust(ClockTlsMode mode, std::string pins_path, std::string ca_file, LogSink& log,
             Clock now = {});

  // The collection tells which clock answers at an address.
  void Associate(const std::string& address, const std::string& serial);
  // The clock's serial at an address: the collection's word, else the pins
  // file's; empty when unknown.
  std::string SerialAt(const std::string& address);
  // The trust of one exchange with the clock at this address.
  ServerTrust For(const std::string& address);
  ClockTlsMode Mode() const { return mode_; }

  // Replaces the pin of `serial` by `key`; the address stays the pin's, or
  // becomes `address` when given. Empty on success, else why.
  std::optional<std::string> Accept(const std::string& serial, const std::string& key,
                                    const std::string& address = {});

 private:
  bool Judge(const std::string& address, const std::string& key);

  const ClockTlsMode mode_;
  const std::string pins_path_;
  const std::string ca_file_;
  LogSink& log_;
  Clock now_;
  std::mutex mutex_;
  std::map<std::string, std::string> serial_by_address_;
  // Changed keys already reported, as "serial|address|key".
  std::set<std::string> reported_;
};

// The key an HTTPS server at `address` presents, read in a handshake that
// sends no request. Throws HttpError when no handshake completed.
std::string ReadServerKey(HttpClient& http, const std::string& address, int timeout_ms);

}  // namespace pontalis
