/*
 * Builds the byte records of the clock's tables. Each maker starts from a zeroed array or vector,
 * writes little-endian integers with PutU16 and PutU32, and writes texts with PutText, so any byte
 * left unwritten stays zero. The employer change record is derived from an EmployerRecord: its
 * texts are read back with GetText and written into the change layout's own offsets and widths.
 */
#include "Records.h"

#include <algorithm>
#include <cstring>

#include "Protocol.h"

namespace vxsim {

void PutText(uint8_t* field, size_t width, std::string_view text) {
  // Clears the whole field first, so a short text is followed by NULs. A text of width or more
  // bytes fills the field with no terminator.
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

std::string GetText(const uint8_t* field, size_t width) {
  // Stops at the first NUL or at width bytes, whichever comes first, so a full field without a NUL
  // yields width characters.
  const auto* end = std::find(field, field + width, uint8_t{0});
  return std::string(field, end);
}

std::array<uint8_t, kPunchSize> MakePunch(uint32_t nsr, uint32_t packed_time,
                                          std::string_view pis) {
  std::array<uint8_t, kPunchSize> r{};
  PutU32(&r[kPunchTime], packed_time);
  PutU32(&r[kPunchNsr], nsr);
  // Writes at most 12 characters into the 13-byte PIS field, so its last byte stays 0.
  PutText(&r[kPunchPis], 12, pis);
  return r;
}

std::array<uint8_t, kEmployeeChangeSize> MakeEmployeeChange(uint32_t nsr, uint32_t packed_time,
                                                            char operation, std::string_view pis,
                                                            std::string_view name) {
  std::array<uint8_t, kEmployeeChangeSize> r{};
  PutU32(&r[0], nsr);
  PutU32(&r[4], packed_time);
  r[8] = static_cast<uint8_t>(operation);
  PutText(&r[9], 12, pis);
  // The name starts at 22; byte 21, the last byte of the PIS field that starts at 9, stays zero.
  PutText(&r[22], 52, name);
  return r;
}

std::array<uint8_t, kEmployerChangeSize> MakeEmployerChange(uint32_t nsr, uint32_t packed_time,
                                                            const EmployerRecord& e) {
  std::array<uint8_t, kEmployerChangeSize> r{};
  PutU32(&r[0], nsr);
  PutU32(&r[4], packed_time);
  PutText(&r[8], 14, GetText(&e[kEmployerDocument], kEmployerDocumentWidth));
  // Any kind byte other than 1 is written as 0.
  r[23] = e[kEmployerKind] == 1 ? 1 : 0;
  PutText(&r[24], 12, GetText(&e[kEmployerCei], kEmployerCeiWidth));
  // The 150-character name begins at offset 37, so byte 36 keeps the NUL after the 12-byte CEI
  // text that starts at 24.
  PutText(&r[37], 150, GetText(&e[kEmployerName], kEmployerNameWidth));
  PutText(&r[188], 100, GetText(&e[kEmployerAddress], kEmployerAddressWidth));
  return r;
}

std::array<uint8_t, kClockChangeSize> MakeClockChange(uint32_t nsr, uint32_t before,
                                                      uint32_t after) {
  std::array<uint8_t, kClockChangeSize> r{};
  PutU32(&r[0], nsr);
  PutU32(&r[4], before);
  PutU32(&r[8], after);
  return r;
}

UserRecord MakeUserRecord(uint16_t number, const UserSpec& spec) {
  UserRecord r{};
  PutU16(&r[kUserNumber], number);
  // The administrator flag becomes privilege byte 4; anyone else gets 0.
  r[kUserPrivilege] = spec.administrator ? 4 : 0;
  // The password fills its 8 bytes without a terminator when 8 long.
  std::memcpy(&r[kUserPassword], spec.password.data(),
              std::min(kUserPasswordWidth, spec.password.size()));
  PutText(&r[kUserName], 52, spec.name);
  PutU32(&r[kUserCard], spec.card);
  // The user number is also stored as decimal text: 42 becomes "42".
  PutText(&r[kUserNumberText], 23, std::to_string(number));
  return r;
}

UserExtensionRecord MakeUserExtension(uint16_t number, const UserSpec& spec) {
  UserExtensionRecord r{};
  PutU16(&r[0], number);
  PutText(&r[kExtPis], 12, spec.pis);
  PutText(&r[kExtCpf], 14, spec.cpf);
  return r;
}

EmployerRecord MakeEmployerRecord(std::string_view name, bool cpf, std::string_view document,
                                  std::string_view cei, std::string_view address) {
  EmployerRecord r{};
  // The leading 16-bit field is written as 1.
  PutU16(&r[0], 1);
  PutText(&r[kEmployerName], kEmployerNameWidth, name);
  PutText(&r[kEmployerCei], kEmployerCeiWidth, cei);
  PutText(&r[kEmployerDocument], kEmployerDocumentWidth, document);
  r[kEmployerKind] = cpf ? 1 : 0;
  PutText(&r[kEmployerAddress], kEmployerAddressWidth, address);
  return r;
}

std::vector<uint8_t> MakeTemplateRecord(uint16_t user, uint8_t finger,
                                        const std::vector<uint8_t>& bytes) {
  // Caps the template so the total fits in the 16-bit size field: 65529 bytes plus the 6-byte
  // header make 65535.
  const size_t n = std::min<size_t>(bytes.size(), 0xFFFF - kTemplateHeaderSize);
  std::vector<uint8_t> r(kTemplateHeaderSize + n);
  // The size field counts the header as well, so a 500-byte template records 506.
  PutU16(&r[0], static_cast<uint16_t>(r.size()));
  PutU16(&r[2], user);
  r[4] = finger;
  std::copy_n(bytes.begin(), n, r.begin() + kTemplateHeaderSize);
  return r;
}

}  // namespace vxsim
