// Byte layouts of the clock's device records and of the batch requests.
// Integers are little-endian; text fields are NUL-padded and hold at most
// their width minus one characters unless stated otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexor::records {

// Record kinds of Comunica::lerLote (its `type` argument).
enum BatchKind : int {
  kPunches = 0,          // table 53, punch records (AFD type 3)
  kUsers = 1,            // table 5, user records
  kUserExtensions = 2,   // table 31, user extension records (PIS, CPF)
  kEmployeeChanges = 4,  // table 32, employee changes (AFD type 5)
  kEmployerChanges = 5,  // table 34, employer changes (AFD type 2)
  kClockChanges = 6,     // table 35, clock changes (AFD type 4)
  kTemplates = 7,        // table 2, fingerprint templates (variable size)
};

// Punch record, table 53, 21 bytes.
namespace punch {
inline constexpr std::size_t kTime = 0;  // packed time, 4 bytes
inline constexpr std::size_t kNsr = 4;   // 4 bytes
inline constexpr std::size_t kPis = 8;   // 13 bytes
inline constexpr std::size_t kPisMax = 12;
inline constexpr std::size_t kSize = 21;
}  // namespace punch

// Employee change record, table 32, 75 bytes.
namespace employee_change {
inline constexpr std::size_t kNsr = 0;        // 4 bytes
inline constexpr std::size_t kTime = 4;       // packed time, 4 bytes
inline constexpr std::size_t kOperation = 8;  // 1 character
inline constexpr std::size_t kPis = 9;        // 13 bytes
inline constexpr std::size_t kPisMax = 12;
inline constexpr std::size_t kName = 22;  // 53 bytes
inline constexpr std::size_t kNameMax = 52;
inline constexpr std::size_t kSize = 75;
}  // namespace employee_change

// Employer change record, table 34, 289 bytes.
namespace employer_change {
inline constexpr std::size_t kNsr = 0;       // 4 bytes
inline constexpr std::size_t kTime = 4;      // packed time, 4 bytes
inline constexpr std::size_t kDocument = 8;  // 15 bytes, CNPJ or CPF digits
inline constexpr std::size_t kDocumentMax = 14;
inline constexpr std::size_t kDocumentKind = 23;  // 1 byte: 1 = CPF, any other = CNPJ
inline constexpr std::uint8_t kKindCpf = 1;
inline constexpr std::size_t kCei = 24;  // 13 bytes
inline constexpr std::size_t kCeiMax = 12;
inline constexpr std::size_t kName = 37;  // 151 bytes
inline constexpr std::size_t kNameMax = 150;
inline constexpr std::size_t kAddress = 188;  // 101 bytes
inline constexpr std::size_t kAddressMax = 100;
inline constexpr std::size_t kSize = 289;
}  // namespace employer_change

// Clock change record, table 35, 12 bytes.
namespace clock_change {
inline constexpr std::size_t kNsr = 0;         // 4 bytes
inline constexpr std::size_t kTimeBefore = 4;  // packed time, 4 bytes
inline constexpr std::size_t kTimeAfter = 8;   // packed time, 4 bytes
inline constexpr std::size_t kSize = 12;
}  // namespace clock_change

// User record, table 5, 92 bytes; also the first part of the user write payload.
namespace user {
inline constexpr std::size_t kPin = 0;        // 2 bytes, the user number
inline constexpr std::size_t kPrivilege = 2;  // 1 byte: 0 ordinary, non-zero administrator
inline constexpr std::uint8_t kPrivilegeAdmin = 4;
inline constexpr std::size_t kPassword = 3;  // 8 bytes, not terminated when 8 long
inline constexpr std::size_t kPasswordMax = 8;
inline constexpr std::size_t kName = 11;  // 53 bytes, byte 63 always 0
inline constexpr std::size_t kNameMax = 52;
inline constexpr std::size_t kCard = 64;     // 4 bytes, 0 = none
inline constexpr std::size_t kPinText = 68;  // 24 bytes, user number as decimal text
inline constexpr std::size_t kPinTextMax = 23;
inline constexpr std::size_t kSize = 92;
}  // namespace user

// User extension record, table 31, 32 bytes; the second part of the user write payload.
namespace user_ext {
inline constexpr std::size_t kPin = 0;  // 2 bytes
inline constexpr std::size_t kPis = 2;  // 13 bytes
inline constexpr std::size_t kPisMax = 12;
inline constexpr std::size_t kCpf = 15;  // 15 bytes
inline constexpr std::size_t kCpfMax = 14;
inline constexpr std::size_t kSize = 32;  // bytes 30 and 31 are zero
}  // namespace user_ext

// Fingerprint template record, table 2, variable size.
namespace template_rec {
inline constexpr std::size_t kRecordSize = 0;  // 2 bytes: the whole record, this field included
inline constexpr std::size_t kPin = 2;         // 2 bytes
inline constexpr std::size_t kFinger = 4;      // 1 byte, finger index 0 to 9
inline constexpr std::size_t kData = 6;        // template bytes, record size - 6
inline constexpr std::size_t kHeader = 6;
}  // namespace template_rec

// CMD_PREPARAR_LOTE request, 15 bytes.
namespace batch_request {
inline constexpr std::size_t kMark = 0;     // 1 byte, 0
inline constexpr std::size_t kVersion = 1;  // 2 bytes, 7
inline constexpr std::uint16_t kVersionValue = 7;
inline constexpr std::size_t kTable = 3;  // 2 bytes; bytes 5 to 10 stay zero
inline constexpr std::size_t kNsr = 11;   // 4 bytes, AFD kinds only
inline constexpr std::size_t kSize = 15;
}  // namespace batch_request

// CMD_LER_LOTE request, 8 bytes.
namespace batch_read {
inline constexpr std::size_t kStart = 0;  // 4 bytes, always 0
inline constexpr std::size_t kTotal = 4;  // 4 bytes, the total size of the stream
inline constexpr std::size_t kSize = 8;
}  // namespace batch_read

// Offset of the total size in the RESP_OK reply to CMD_PREPARAR_LOTE.
inline constexpr std::size_t kPrepareReplyTotal = 1;

// The stream opens with 4 bytes the library does not interpret. It arrives in
// data buffers of which at most the first 1024 bytes count.
inline constexpr std::size_t kStreamPrefix = 4;
inline constexpr std::size_t kDataBufferSize = 1024;
// One record is copied out of the stream into a zero-filled buffer of this
// size before it is handed on; a larger template cannot be handed on.
inline constexpr std::size_t kRecordBufferSize = 610;
// A record split between two buffers waits here for its rest.
inline constexpr std::size_t kCarryBufferSize = 1500;

// Fixed record size of a kind; 0 for templates and unknown kinds.
constexpr std::size_t FixedRecordSize(int kind) {
  switch (kind) {
    case kPunches:
      return punch::kSize;
    case kUsers:
      return user::kSize;
    case kUserExtensions:
      return user_ext::kSize;
    case kEmployeeChanges:
      return employee_change::kSize;
    case kEmployerChanges:
      return employer_change::kSize;
    case kClockChanges:
      return clock_change::kSize;
    default:
      return 0;
  }
}

// Clock table number of a kind; -1 for an unknown kind.
constexpr int TableOfKind(int kind) {
  switch (kind) {
    case kPunches:
      return 53;
    case kUsers:
      return 5;
    case kUserExtensions:
      return 31;
    case kEmployeeChanges:
      return 32;
    case kEmployerChanges:
      return 34;
    case kClockChanges:
      return 35;
    case kTemplates:
      return 2;
    default:
      return -1;
  }
}

constexpr bool IsAfdKind(int kind) {
  return kind == kPunches || kind == kEmployeeChanges || kind == kEmployerChanges ||
         kind == kClockChanges;
}

// Offset of the NSR within a record of an AFD kind.
constexpr std::size_t NsrOffset(int kind) { return kind == kPunches ? punch::kNsr : 0; }

}  // namespace vexor::records
