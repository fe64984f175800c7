/*
 * Holds everything the simulated clock stores and the rules for changing it. Options are kept as
 * text and seeded from Config. The clock time is an offset from the host's local time. Users and
 * templates live in ordered maps, and four AFD tables all draw their NSRs from one counter. The
 * wire-facing writes (WriteUser, DeleteUser, SetTime, and SetEmployer with record_change) append
 * change records, each of which takes the next NSR; AddUser seeds without any record. BuildStream
 * serves a stored override verbatim, or else builds the records and afterwards patches their count
 * into the first four bytes.
 */
#include "ClockState.h"

#include <algorithm>

#include "LocalClock.h"
#include "Protocol.h"

namespace vxsim {

namespace {

// Operation letters written into employee-change records for an inclusion, an alteration and a
// deletion.
constexpr char kOpInclusion = 'I';
constexpr char kOpAlteration = 'A';
constexpr char kOpDeletion = 'E';

// Reads the 13-character PIS field of the extension. A user without an extension gives an empty
// string, so RecordEmployeeChange then writes an empty PIS.
std::string ExtensionPis(const StoredUser& u) {
  return u.has_extension ? GetText(&u.extension[kExtPis], 13) : std::string();
}

}  // namespace

// Each AFD table gets its record size and a second value matching the offset AddAfdRecord reads
// the NSR from: kPunchNsr for punches, 0 for the three change tables.
ClockState::ClockState(const Config& config)
    : user_capacity_(config.user_capacity),
      template_capacity_(config.template_capacity),
      punch_capacity_(config.punch_capacity),
      punches_(kPunchSize, kPunchNsr),
      employee_changes_(kEmployeeChangeSize, 0),
      employer_changes_(kEmployerChangeSize, 0),
      clock_changes_(kClockChangeSize, 0) {
  // An empty ip_address reports the bind address instead, so the option is not empty after a
  // default start.
  options_["IPAddress"] = config.ip_address.empty() ? config.bind_address : config.ip_address;
  options_["GATEIPAddress"] = config.gateway;
  options_["NetMask"] = config.netmask;
  options_["MAC"] = config.mac;
  options_["~SerialNumber"] = config.serial_number;
  options_["~DeviceName"] = config.device_name;
  options_["~SerialVer"] = config.firmware_version;
  options_["STATUS"] = config.status;
  options_["FABRICANTE"] = config.manufacturer;
  // The key is kept as decimal text like the other options; CommunicationKey parses it back.
  options_["COMKey"] = std::to_string(config.communication_key);
  employer_ = MakeEmployerRecord("EMPRESA SIMULADA LTDA", false, "11222333000181", "",
                                 "RUA DAS FLORES, 100 - CENTRO");
}

std::optional<std::string> ClockState::Option(const std::string& name) const {
  const auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

// Adds an unknown name as readily as it replaces a known one; whether a client may write it is
// decided by OptionWritable, not here.
void ClockState::SetOption(const std::string& name, const std::string& value) {
  options_[name] = value;
}

bool ClockState::OptionWritable(const std::string& name) {
  return name == "IPAddress" || name == "GATEIPAddress" || name == "NetMask" || name == "COMKey";
}

// Parses the COMKey text digit by digit, e.g. "1234" gives 1234. An empty text or any non-digit
// character gives 0, the same as a missing option.
uint32_t ClockState::CommunicationKey() const {
  const auto it = options_.find("COMKey");
  if (it == options_.end()) return 0;
  uint32_t key = 0;
  for (char c : it->second) {
    if (c < '0' || c > '9') return 0;
    key = key * 10 + static_cast<uint32_t>(c - '0');
  }
  return key;
}

uint32_t ClockState::Now() const {
  return EncodeTime(SecondsToCivil(CivilToSeconds(LocalNow()) + time_offset_));
}

// Now() is read before the offset changes, so the clock-change record carries the old and the new
// time. The offset is the target minus the local time in seconds: local 10:00:00 and target
// 10:05:00 give 300, so Now runs five minutes ahead from then on.
void ClockState::SetTime(uint32_t packed) {
  const uint32_t before = Now();
  time_offset_ = CivilToSeconds(DecodeTime(packed)) - CivilToSeconds(LocalNow());
  const auto record = MakeClockChange(TakeNsr(), before, packed);
  clock_changes_.Add(record);
}

void ClockState::SetEmployer(const EmployerRecord& employer, bool record_change) {
  employer_ = employer;
  if (record_change) employer_changes_.Add(MakeEmployerChange(TakeNsr(), Now(), employer_));
}

// Returns the current value and then advances. Starting at 1 makes the first NSR 1 and LastNsr 0
// while nothing has been taken.
uint32_t ClockState::TakeNsr() { return next_nsr_++; }

uint32_t ClockState::AddPunch(uint32_t packed_time, const std::string& pis) {
  const uint32_t nsr = TakeNsr();
  punches_.Add(MakePunch(nsr, packed_time, pis));
  return nsr;
}

// The counter only moves forward. With next_nsr_ at 10, NSR 20 makes it 21, while NSR 5 leaves it
// at 10.
void ClockState::AddPunchWithNsr(uint32_t nsr, uint32_t packed_time, const std::string& pis) {
  punches_.Add(MakePunch(nsr, packed_time, pis));
  if (nsr >= next_nsr_) next_nsr_ = nsr + 1;
}

// An unknown table or a record of the wrong size returns false before anything is stored. The NSR
// is read at kPunchNsr for punches and at offset 0 for the change tables.
bool ClockState::AddAfdRecord(uint16_t table, const std::vector<uint8_t>& record) {
  AfdTable* t = FindAfd(*this, table);
  if (t == nullptr || record.size() != t->RecordSize()) return false;
  t->Add(record);
  const size_t nsr_offset = table == kTablePunches ? kPunchNsr : 0;
  const uint32_t nsr = GetU32(&record[nsr_offset]);
  if (nsr >= next_nsr_) next_nsr_ = nsr + 1;
  return true;
}

const AfdTable* ClockState::Afd(uint16_t table) const { return FindAfd(*this, table); }

// Walks the numbers in ascending order to find the lowest gap from 1. For example, users 1, 2 and
// 4 advance the candidate to 3, and then 4 stops the loop, giving 3. Returns 0 once 1 to 65535 are
// all taken.
uint16_t ClockState::NextFreeUserNumber() const {
  uint16_t candidate = 1;
  for (const auto& [number, user] : users_) {
    if (number > candidate) break;
    if (number == candidate) {
      if (candidate == 0xFFFF) return 0;
      ++candidate;
    }
  }
  return candidate;
}

// Unlike WriteUser, it does not check user_capacity_; it fails with 0 only when no number is free.
uint16_t ClockState::AddUser(const UserSpec& spec) {
  const uint16_t number = NextFreeUserNumber();
  if (number == 0) return 0;
  StoredUser u;
  u.user = MakeUserRecord(number, spec);
  u.extension = MakeUserExtension(number, spec);
  u.has_extension = true;
  users_[number] = u;
  return number;
}

void ClockState::RecordEmployeeChange(char operation, const StoredUser& user) {
  employee_changes_.Add(MakeEmployeeChange(TakeNsr(), Now(), operation, ExtensionPis(user),
                                           GetText(&user.user[kUserName], 53)));
}

// The user number comes from the record itself. Capacity blocks only a new number, so an existing
// user is replaced even at capacity. The change record is written after the store so it carries
// the new data.
ClockState::WriteResult ClockState::WriteUser(const UserRecord& user,
                                              const UserExtensionRecord& extension) {
  const uint16_t number = GetU16(&user[kUserNumber]);
  const auto it = users_.find(number);
  if (it == users_.end() && users_.size() >= user_capacity_) return WriteResult::kFull;
  StoredUser& stored = users_[number];
  stored.user = user;
  stored.extension = extension;
  stored.has_extension = true;
  const bool added = it == users_.end();
  RecordEmployeeChange(added ? kOpInclusion : kOpAlteration, stored);
  return added ? WriteResult::kAdded : WriteResult::kChanged;
}

// The change is recorded before the erase because RecordEmployeeChange reads the stored record.
// The user's templates go with it.
bool ClockState::DeleteUser(uint16_t number) {
  const auto it = users_.find(number);
  if (it == users_.end()) return false;
  RecordEmployeeChange(kOpDeletion, it->second);
  users_.erase(it);
  DeleteTemplates(number);
  return true;
}

// Linear scan in number order, so when two users share a PIS the lowest number wins.
std::optional<uint16_t> ClockState::UserByPis(const std::string& pis) const {
  for (const auto& [number, user] : users_) {
    if (user.has_extension && ExtensionPis(user) == pis) return number;
  }
  return std::nullopt;
}

void ClockState::RevokeAdministrators() {
  for (auto& [number, user] : users_) user.user[kUserPrivilege] = 0;
}

// Capacity blocks only a new (user, finger) pair; overwriting an existing one always succeeds.
bool ClockState::WriteTemplate(uint16_t user, uint8_t finger, std::vector<uint8_t> bytes) {
  const auto key = std::make_pair(user, finger);
  if (!templates_.contains(key) && templates_.size() >= template_capacity_) return false;
  templates_[key] = std::move(bytes);
  return true;
}

// Erases the range from (user, 0) up to (user + 1, 0). For user 0xFFFF, user + 1 wraps to 0, which
// would put the end before the start, so that case erases to the end of the map instead.
void ClockState::DeleteTemplates(uint16_t user) {
  const auto first = templates_.lower_bound({user, 0});
  const auto last = templates_.lower_bound({static_cast<uint16_t>(user + 1), 0});
  if (user == 0xFFFF) {
    templates_.erase(first, templates_.end());
  } else {
    templates_.erase(first, last);
  }
}

// Points into the map and stays valid until that entry is erased.
const std::vector<uint8_t>* ClockState::Template(uint16_t user, uint8_t finger) const {
  const auto it = templates_.find({user, finger});
  return it == templates_.end() ? nullptr : &it->second;
}

// Words not set here stay zero. The AFD word is the sum of all four tables. Administrators and
// passwords count users whose privilege byte, or whose byte at kUserPassword, is non-zero.
std::array<uint32_t, kCapacityWords> ClockState::Capacities() const {
  std::array<uint32_t, kCapacityWords> words{};
  uint32_t administrators = 0;
  uint32_t passwords = 0;
  for (const auto& [number, u] : users_) {
    if (u.user[kUserPrivilege] != 0) ++administrators;
    if (u.user[kUserPassword] != 0) ++passwords;
  }
  words[kWordAfdRecords] =
      static_cast<uint32_t>(punches_.Count() + employee_changes_.Count() +
                            employer_changes_.Count() + clock_changes_.Count());
  words[kWordUsers] = static_cast<uint32_t>(users_.size());
  words[kWordTemplates] = static_cast<uint32_t>(templates_.size());
  words[kWordAdministrators] = administrators;
  words[kWordPasswords] = passwords;
  words[kWordTemplateCapacity] = template_capacity_;
  words[kWordUserCapacity] = user_capacity_;
  words[kWordPunchCapacity] = punch_capacity_;
  return words;
}

// An override wins whatever from and limit are, even for a table that would otherwise give
// nullopt. Four zero bytes are reserved first; the count is written into them once the records are
// appended.
std::optional<std::vector<uint8_t>> ClockState::BuildStream(uint16_t table, uint32_t from,
                                                            size_t limit) const {
  if (const auto o = overrides_.find(table); o != overrides_.end()) return o->second;
  std::vector<uint8_t> stream(4, 0);
  uint32_t count = 0;
  if (const AfdTable* afd = Afd(table)) {
    count = static_cast<uint32_t>(afd->AppendFrom(from, limit, stream));
  } else if (table == kTableUsers) {
    for (const auto& [number, u] : users_) {
      stream.insert(stream.end(), u.user.begin(), u.user.end());
      ++count;
    }
  } else if (table == kTableUserExtensions) {
    for (const auto& [number, u] : users_) {
      if (!u.has_extension) continue;
      stream.insert(stream.end(), u.extension.begin(), u.extension.end());
      ++count;
    }
  } else if (table == kTableTemplates) {
    for (const auto& [key, bytes] : templates_) {
      const auto record = MakeTemplateRecord(key.first, key.second, bytes);
      stream.insert(stream.end(), record.begin(), record.end());
      ++count;
    }
  } else {
    return std::nullopt;
  }
  PutU32(stream.data(), count);
  return stream;
}

// Replaces any earlier override for that table.
void ClockState::SetTableOverride(uint16_t table, std::vector<uint8_t> stream) {
  overrides_[table] = std::move(stream);
}

}  // namespace vxsim
