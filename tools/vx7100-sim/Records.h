// Byte layouts of the records a VX7100 clock keeps in its tables and serves
// in batches. Integers are little-endian, texts NUL-padded in their field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vxsim {

// Table numbers of the batch transfer.
inline constexpr uint16_t kTableTemplates = 2;
inline constexpr uint16_t kTableUsers = 5;
inline constexpr uint16_t kTableUserExtensions = 31;
inline constexpr uint16_t kTableEmployeeChanges = 32;
inline constexpr uint16_t kTableEmployerChanges = 34;
inline constexpr uint16_t kTableClockChanges = 35;
inline constexpr uint16_t kTablePunches = 53;

// Punch (table 53): packed time (4), NSR (4), PIS (13).
inline constexpr size_t kPunchSize = 21;
inline constexpr size_t kPunchTime = 0;
inline constexpr size_t kPunchNsr = 4;
inline constexpr size_t kPunchPis = 8;

// Employee change (table 32): NSR (4), packed time (4), operation (1),
// PIS (13), name (53).
inline constexpr size_t kEmployeeChangeSize = 75;

// Employer change (table 34): NSR (4), packed time (4), CNPJ/CPF (15),
// kind (1, 1 = CPF), CEI (13), name (151), address (101).
inline constexpr size_t kEmployerChangeSize = 289;

// Clock change (table 35): NSR (4), time before (4), time after (4).
inline constexpr size_t kClockChangeSize = 12;

// User (table 5): number (2), privilege (1), password (8), name (53),
// card (4), number as decimal text (24).
inline constexpr size_t kUserSize = 92;
inline constexpr size_t kUserNumber = 0;
inline constexpr size_t kUserPrivilege = 2;
inline constexpr size_t kUserPassword = 3;
inline constexpr size_t kUserPasswordWidth = 8;
inline constexpr size_t kUserName = 11;
inline constexpr size_t kUserCard = 64;
inline constexpr size_t kUserNumberText = 68;

// User extension (table 31): number (2), PIS (13), CPF (15), zero (2).
inline constexpr size_t kUserExtensionSize = 32;
inline constexpr size_t kExtPis = 2;
inline constexpr size_t kExtCpf = 15;

// Template (table 2): whole record size (2), user (2), finger (1), unused
// (1), template bytes.
inline constexpr size_t kTemplateHeaderSize = 6;

// Employer record of the employer commands (283 bytes): 16-bit 1, name
// (2, 150), CEI (153, 12), CNPJ/CPF (166, 14), kind (181, 0 = CNPJ,
// 1 = CPF), address (182, 100); each text keeps a NUL after its field.
inline constexpr size_t kEmployerSize = 283;
inline constexpr size_t kEmployerName = 2;
inline constexpr size_t kEmployerNameWidth = 150;
inline constexpr size_t kEmployerCei = 153;
inline constexpr size_t kEmployerCeiWidth = 12;
inline constexpr size_t kEmployerDocument = 166;
inline constexpr size_t kEmployerDocumentWidth = 14;
inline constexpr size_t kEmployerKind = 181;
inline constexpr size_t kEmployerAddress = 182;
inline constexpr size_t kEmployerAddressWidth = 100;

using UserRecord = std::array<uint8_t, kUserSize>;
using UserExtensionRecord = std::array<uint8_t, kUserExtensionSize>;
using EmployerRecord = std::array<uint8_t, kEmployerSize>;

// Copies at most width characters of text into a field and zero-fills the
// rest of it.
void PutText(uint8_t* field, size_t width, std::string_view text);

// Reads a NUL-padded text of at most width bytes.
std::string GetText(const uint8_t* field, size_t width);

std::array<uint8_t, kPunchSize> MakePunch(uint32_t nsr, uint32_t packed_time, std::string_view pis);
std::array<uint8_t, kEmployeeChangeSize> MakeEmployeeChange(uint32_t nsr, uint32_t packed_time,
                                                            char operation, std::string_view pis,
                                                            std::string_view name);
std::array<uint8_t, kEmployerChangeSize> MakeEmployerChange(uint32_t nsr, uint32_t packed_time,
                                                            const EmployerRecord& employer);
std::array<uint8_t, kClockChangeSize> MakeClockChange(uint32_t nsr, uint32_t before,
                                                      uint32_t after);

// Employee data as tools and tests describe it.
struct UserSpec {
  std::string pis;
  std::string name;
  std::string cpf;
  std::string password;
  uint32_t card = 0;
  bool administrator = false;
};

UserRecord MakeUserRecord(uint16_t number, const UserSpec& spec);
UserExtensionRecord MakeUserExtension(uint16_t number, const UserSpec& spec);

EmployerRecord MakeEmployerRecord(std::string_view name, bool cpf, std::string_view document,
                                  std::string_view cei, std::string_view address);

// One template record of table 2 (size field included); the size field is
// 16 bits, so template bytes beyond 65535 - 6 are cut.
std::vector<uint8_t> MakeTemplateRecord(uint16_t user, uint8_t finger,
                                        const std::vector<uint8_t>& bytes);

}  // namespace vxsim
