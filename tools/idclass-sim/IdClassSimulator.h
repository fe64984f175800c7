#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AfdLayout.h"
#include "HttpServer.h"
#include "StalledListener.h"

namespace idsim {

struct User {
  std::uint64_t code = 0;
  std::string name;
  std::string bars;
  std::string password;
  std::uint64_t pis = 0;
  std::optional<std::uint64_t> cpf;
  bool mode671 = false;  // registered through "mode=671"
};

// Plays an iDClass clock over HTTPS: "login.fcgi" opens a session (answer
// {"session":"..."}), the other resources take "?session=" and answer {} on
// success or {"error":"<text>"} on failure; "get_afd.fcgi" answers the AFD as
// text, streamed. Any answer can be scripted instead.
class IdClassSimulator {
 public:
  enum class Mode {
    kNormal,
    kMute,          // accepts and reads requests but never answers
    kNoHandshake,   // its address accepts TCP but never completes the TLS handshake
    kNoTcpConnect,  // its address never completes the TCP handshake
  };

  struct Options {
    std::uint16_t port = 0;
    bool tls = true;
    bool afd671 = false;  // punch records in the Portaria 671 layout
    std::string login = "admin";
    std::string password = "zulop";
    std::string utc_offset = "-0300";
    // The manufacture number in the AFD header (positions 188-204).
    std::string serial = "00014003750000001";
    Mode mode = Mode::kNormal;
  };

  explicit IdClassSimulator(Options options);
  IdClassSimulator() : IdClassSimulator(Options{}) {}

  // What the service takes as the clock address: "127.0.0.1:<port>". In
  // the two handshake modes, the address of a port that stalls there.
  std::string Address() const;
  std::uint16_t Port() const;

  // Stores a punch (type-3 record) under the next NSR; returns that NSR.
  std::uint64_t AddPunch(const DateTime& when, std::uint64_t pis, std::uint64_t cpf = 0);
  // Stores `count` punches under the next NSRs without holding them: the
  // i-th has PIS pis + i (and CPF cpf + i when cpf is not 0), a minute after
  // the one before. Returns the first NSR.
  std::uint64_t AddPunches(std::uint64_t count, const DateTime& first, std::uint64_t pis,
                           std::uint64_t cpf = 0);
  void SetAfd671(bool on);
  void SetSerial(const std::string& serial);
  // kMute takes effect for the next request; the handshake modes are chosen
  // at construction only.
  void SetMute(bool on);
  // The next login hands out this session token instead of a random one.
  void SetNextSession(const std::string& token);
  // The next request to this resource ("login.fcgi", "add_users.fcgi", ...)
  // gets this reply instead of the clock's own; queued in order.
  void Script(const std::string& resource, Reply reply);

  // Presents another certificate with a fresh key from the next handshake
  // on, as a replaced clock (or someone posing as it) would.
  void RenewCertificate() { server_.Identity().Renew(); }
  // Presents this certificate and key (PEM) from the next handshake on.
  void UseCertificate(const std::string& certificate_pem, const std::string& key_pem) {
    server_.Identity().UsePem(certificate_pem, key_pem);
  }
  // Login requests received, whatever their credentials.
  int Logins() const;

  std::vector<Request> Requests() const { return server_.Requests(); }
  void ClearRequests() { server_.ClearRequests(); }
  // Runs `hook` with every request before the clock answers it (on the
  // server's thread, while the client waits for the answer).
  void OnRequest(std::function<void(const Request&)> hook);
  std::vector<Request> RequestsTo(const std::string& resource) const;
  std::map<std::uint64_t, User> Users() const;  // by PIS
  size_t OpenSessions() const;
  std::string Afd(std::uint64_t initial_nsr) const;

 private:
  Reply Handle(const Request& request);
  Reply Login(const Request& request);
  Reply AddUsers(const Request& request);
  Reply RemoveUsers(const Request& request);
  Reply GetAfd(const Request& request);
  void AddRecordLocked(AfdRecord record);

  Options options_;
  std::optional<std::string> next_session_;
  std::function<void(const Request&)> hook_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<Reply>> scripted_;
  std::set<std::string> sessions_;
  int logins_ = 0;
  std::map<std::uint64_t, User> users_;
  std::vector<AfdEntry> records_;
  std::uint64_t next_nsr_ = 1;
  Employer employer_;
  std::unique_ptr<StalledListener> stalled_;  // the handshake modes only
  HttpServer server_;                         // last: stops before the state above goes away
};

}  // namespace idsim
