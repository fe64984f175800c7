// A VX7100 clock on a UDP socket: serves the clock protocol on its own
// thread, keeps the clock's tables, shows faults on demand and records the
// traffic it saw. Every public member is thread-safe.
//
//   vxsim::Simulator sim(config);
//   uint16_t port = sim.Start();   // 127.0.0.1, port 0 unless configured
//   ...
//   sim.Stop();                    // also done by the destructor
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClockProtocol.h"
#include "ClockState.h"
#include "Config.h"
#include "Faults.h"
#include "Records.h"
#include "Script.h"
#include "Traffic.h"
#include "UdpSocket.h"

namespace vxsim {

class Simulator {
 public:
  explicit Simulator(Config config = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds the configured address and port and starts serving; returns the
  // bound port. Throws std::runtime_error when the socket cannot be bound.
  // After a Stop it serves again on the same port, with the state kept.
  uint16_t Start();
  // Stops serving and joins the serving thread; the state is kept.
  void Stop();
  bool Running() const;
  uint16_t Port() const;
  // The address being served; empty while the clock is silent after an
  // address change it could not follow.
  std::string Address() const;

  // Content. Punches and records take the next NSR of the clock's one NSR
  // sequence unless one is given.
  // A punch whose packed time is 0 has four zero bytes first, which a
  // client reads as the end of the data.
  uint32_t AddPunch(const std::string& pis);  // at the clock's current time
  uint32_t AddPunch(const std::string& pis, uint32_t packed_time);
  void AddPunchWithNsr(uint32_t nsr, uint32_t packed_time, const std::string& pis);
  // count punches, one minute apart and ending now, by the stored users in
  // turn (generated PIS numbers when there are none).
  void GeneratePunches(size_t count);
  // Any AFD record verbatim (tables 53, 32, 34, 35); false for another table
  // or a record of the wrong size.
  bool AddAfdRecord(uint16_t table, const std::vector<uint8_t>& record);
  // Returns the user number given, 0 when the user table is full.
  uint16_t AddUser(const UserSpec& spec);
  void GenerateUsers(size_t count);
  bool AddTemplate(uint16_t user, uint8_t finger, std::vector<uint8_t> bytes);
  void SetOption(const std::string& name, const std::string& value);
  std::optional<std::string> Option(const std::string& name) const;
  void SetEmployer(const EmployerRecord& employer);
  // Serves this byte stream (leading 4 bytes and records) for a table
  // instead of the stored records, to show a client malformed batches.
  void SetTableOverride(uint16_t table, std::vector<uint8_t> stream);
  void ClearTableOverrides();

  // Reading the state: f runs under the simulator's lock.
  void Inspect(const std::function<void(const ClockState&)>& f) const;
  uint32_t ClockTime() const;
  size_t PunchCount() const;
  uint32_t LastNsr() const;
  size_t SessionCount() const;
  // Every session served, with its start and end (see SessionSpan).
  std::vector<SessionSpan> Sessions() const;
  // Employee records written since the start.
  uint64_t Registrations() const;

  // Faults.
  void AddFault(const FaultRule& rule);
  // Removes every fault rule, the script, the reply delay and the batch size
  // delta.
  void ClearFaults();
  // Runs the script on every request served from now on (see Script.h).
  void SetScript(Script script);
  void SetReplyDelay(std::chrono::milliseconds delay);
  // Added to the total size the clock announces for a batch.
  void SetBatchSizeDelta(int32_t delta);

  // Traffic record, oldest first.
  std::vector<TrafficEntry> Traffic() const;
  std::vector<TrafficEntry> Received() const;
  void ClearTraffic();
  // Waits until at least count datagrams were received since the start or
  // the last ClearTraffic; false when the timeout passes first.
  bool WaitForReceived(size_t count, std::chrono::milliseconds timeout) const;

  // Receives one line per request served, for a person watching the shell
  // tool. Called on the serving thread, outside the lock.
  void SetEventSink(std::function<void(const std::string&)> sink);

 private:
  struct ActiveRule {
    FaultRule rule;
    uint32_t seen = 0;
  };

  void Serve();
  void HandleDatagram(std::span<const uint8_t> datagram, const Endpoint& from);
  // Carries out a checked request, or the fault that matches it; returns the
  // datagrams to send and notes what happened.
  std::vector<std::vector<uint8_t>> Serve(std::span<const uint8_t> datagram, Outcome& out,
                                          std::string& note);
  static std::string DescribeRequest(const Header& request, const std::string& note,
                                     const std::vector<std::vector<uint8_t>>& replies);
  std::optional<FaultRule> MatchFault(uint16_t command);
  void Record(TrafficEntry entry);
  void MoveTo(const std::string& address);

  const Config config_;
  mutable std::mutex mutex_;
  ClockState state_;
  ClockProtocol protocol_;
  std::vector<ActiveRule> faults_;
  Script script_;
  std::chrono::milliseconds reply_delay_{0};
  mutable std::condition_variable traffic_changed_;
  size_t received_count_ = 0;
  std::deque<TrafficEntry> traffic_;  // at most config_.traffic_limit entries
  std::function<void(const std::string&)> event_sink_;

  UdpSocket socket_;  // used by the serving thread once started
  std::string address_;
  uint16_t port_ = 0;
  bool silent_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vxsim
