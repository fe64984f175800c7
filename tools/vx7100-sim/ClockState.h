// Everything a simulated clock stores: options, date and time, employer,
// users, templates and the AFD tables with their shared NSR sequence.
// Not thread-safe: the Simulator serialises every access.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AfdTable.h"
#include "Config.h"
#include "Records.h"

namespace vxsim {

struct StoredUser {
  UserRecord user{};
  UserExtensionRecord extension{};
  bool has_extension = false;
};

// Words of the capacities block (twenty 32-bit integers).
inline constexpr size_t kCapacityWords = 20;
inline constexpr size_t kWordAfdRecords = 8;
inline constexpr size_t kWordUsers = 4;
inline constexpr size_t kWordTemplates = 6;
inline constexpr size_t kWordAdministrators = 12;
inline constexpr size_t kWordPasswords = 13;
inline constexpr size_t kWordTemplateCapacity = 14;
inline constexpr size_t kWordUserCapacity = 15;
inline constexpr size_t kWordPunchCapacity = 16;

class ClockState {
 public:
  explicit ClockState(const Config& config);

  // Options by their protocol names; nullopt for an unknown name.
  std::optional<std::string> Option(const std::string& name) const;
  void SetOption(const std::string& name, const std::string& value);
  // True for the options a client may change with CMD_DEFINIR_OPCAO.
  static bool OptionWritable(const std::string& name);
  uint32_t CommunicationKey() const;

  // The clock's packed date and time, running from the host's local time
  // plus the offset the last SetTime left.
  uint32_t Now() const;
  // Sets the clock and records a clock change (table 35).
  void SetTime(uint32_t packed);

  const EmployerRecord& Employer() const { return employer_; }
  // Stores the employer; record_change adds an employer change (table 34).
  void SetEmployer(const EmployerRecord& employer, bool record_change);

  // AFD records share one NSR sequence, as on a real clock.
  uint32_t AddPunch(uint32_t packed_time, const std::string& pis);
  // Adds a punch with a caller-given NSR; later NSRs continue after it.
  void AddPunchWithNsr(uint32_t nsr, uint32_t packed_time, const std::string& pis);
  // Adds any AFD record verbatim (tables 53, 32, 34, 35); false for another
  // table or a wrong size.
  bool AddAfdRecord(uint16_t table, const std::vector<uint8_t>& record);
  uint32_t LastNsr() const { return next_nsr_ - 1; }
  const AfdTable* Afd(uint16_t table) const;

  // Users. Seeding (AddUser) records no employee change; the wire commands
  // (WriteUser, DeleteUser) do.
  uint16_t NextFreeUserNumber() const;
  uint16_t AddUser(const UserSpec& spec);
  enum class WriteResult { kAdded, kChanged, kFull };
  WriteResult WriteUser(const UserRecord& user, const UserExtensionRecord& extension);
  bool DeleteUser(uint16_t number);
  std::optional<uint16_t> UserByPis(const std::string& pis) const;
  void RevokeAdministrators();
  const std::map<uint16_t, StoredUser>& Users() const { return users_; }

  // Templates by (user, finger).
  bool WriteTemplate(uint16_t user, uint8_t finger, std::vector<uint8_t> bytes);
  void DeleteTemplates(uint16_t user);
  const std::vector<uint8_t>* Template(uint16_t user, uint8_t finger) const;
  size_t TemplateCount() const { return templates_.size(); }
  // Clock settings received (each one a clock-change record).
  size_t ClockChangeCount() const { return clock_changes_.Count(); }

  std::array<uint32_t, kCapacityWords> Capacities() const;

  // The byte stream of a batch: 4 leading bytes (the record count), then
  // the records. AFD tables give at most limit records from NSR `from` on;
  // list tables give all records. nullopt for an unknown table. A stream set
  // with SetTableOverride is served verbatim instead.
  std::optional<std::vector<uint8_t>> BuildStream(uint16_t table, uint32_t from,
                                                  size_t limit) const;
  void SetTableOverride(uint16_t table, std::vector<uint8_t> stream);
  void ClearTableOverrides() { overrides_.clear(); }

 private:
  // The AFD table of a table number, const or not as the state is.
  template <class Self>
  static auto* FindAfd(Self& self, uint16_t table) {
    switch (table) {
      case kTablePunches:
        return &self.punches_;
      case kTableEmployeeChanges:
        return &self.employee_changes_;
      case kTableEmployerChanges:
        return &self.employer_changes_;
      case kTableClockChanges:
        return &self.clock_changes_;
      default:
        return static_cast<decltype(&self.punches_)>(nullptr);
    }
  }

  uint32_t TakeNsr();
  void RecordEmployeeChange(char operation, const StoredUser& user);

  std::map<std::string, std::string> options_;
  uint32_t user_capacity_;
  uint32_t template_capacity_;
  uint32_t punch_capacity_;
  int64_t time_offset_ = 0;  // seconds added to the host's local time
  EmployerRecord employer_{};
  uint32_t next_nsr_ = 1;
  AfdTable punches_;
  AfdTable employee_changes_;
  AfdTable employer_changes_;
  AfdTable clock_changes_;
  std::map<uint16_t, StoredUser> users_;
  std::map<std::pair<uint16_t, uint8_t>, std::vector<uint8_t>> templates_;
  std::map<uint16_t, std::vector<uint8_t>> overrides_;
};

}  // namespace vxsim
