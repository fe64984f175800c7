#include "records/AfdLine.h"

#include <cstdio>
#include <cstring>

#include "records/Bytes.h"
#include "records/RecordLayout.h"
#include "util/base.h"

namespace vexor::records {
namespace {

// Date DDMMYYYY and time hhmm of a packed clock time: the first 8 and the
// last 4 characters of its compact text.
struct DateAndTime {
  char date[16] = {};
  char time[8] = {};
};

DateAndTime Split(std::uint32_t packed) {
  char text[40];
  const int n = base::DecodeTime(static_cast<std::int32_t>(packed), text, sizeof text, true);
  const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
  DateAndTime out;
  std::memcpy(out.date, text, len < 8 ? len : 8);
  const std::size_t time_len = len < 4 ? len : 4;
  std::memcpy(out.time, text + len - time_len, time_len);
  return out;
}

unsigned Nsr(std::span<const std::uint8_t> record, std::size_t offset) {
  return ReadU32(record, offset);
}

// A text field as the length and pointer pair of a "%.*s" conversion.
struct Field {
  int len;
  const char* data;
};

Field Text(std::span<const std::uint8_t> record, std::size_t offset, std::size_t max) {
  const std::string_view v = FieldText(record, offset, max);
  return {static_cast<int>(v.size()), v.data()};
}

int Finish(int written, std::size_t size) {
  if (written < 0) return -1;
  return static_cast<std::size_t>(written) < size ? written : static_cast<int>(size - 1);
}

}  // namespace

int FormatAfdLine(int kind, std::span<const std::uint8_t> record, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return -1;
  out[0] = '\0';
  if (!IsAfdKind(kind) || record.size() < FixedRecordSize(kind)) return -1;
  switch (kind) {
    case kPunches: {
      const DateAndTime t = Split(ReadU32(record, punch::kTime));
      const Field pis = Text(record, punch::kPis, punch::kPisMax);
      return Finish(std::snprintf(out, size, "%09u|3|%-8s|%-4s|%-12.*s", Nsr(record, punch::kNsr),
                                  t.date, t.time, pis.len, pis.data),
                    size);
    }
    case kEmployeeChanges: {
      namespace f = employee_change;
      const DateAndTime t = Split(ReadU32(record, f::kTime));
      const Field pis = Text(record, f::kPis, f::kPisMax);
      const Field name = Text(record, f::kName, f::kNameMax);
      return Finish(
          std::snprintf(out, size, "%09u|5|%-8s|%-4s|%c|%-12.*s|%-52.*s", Nsr(record, f::kNsr),
                        t.date, t.time, static_cast<char>(record[f::kOperation]), pis.len, pis.data,
                        name.len, name.data),
          size);
    }
    case kEmployerChanges: {
      namespace f = employer_change;
      const DateAndTime t = Split(ReadU32(record, f::kTime));
      const Field document = Text(record, f::kDocument, f::kDocumentMax);
      const Field cei = Text(record, f::kCei, f::kCeiMax);
      const Field name = Text(record, f::kName, f::kNameMax);
      const Field address = Text(record, f::kAddress, f::kAddressMax);
      return Finish(
          std::snprintf(out, size, "%09u|2|%-8s|%-4s|%c|%-14.*s|%-12.*s|%-150.*s|%-100.*s",
                        Nsr(record, f::kNsr), t.date, t.time,
                        record[f::kDocumentKind] == f::kKindCpf ? '2' : '1', document.len,
                        document.data, cei.len, cei.data, name.len, name.data, address.len,
                        address.data),
          size);
    }
    case kClockChanges: {
      namespace f = clock_change;
      const DateAndTime before = Split(ReadU32(record, f::kTimeBefore));
      const DateAndTime after = Split(ReadU32(record, f::kTimeAfter));
      return Finish(std::snprintf(out, size, "%09u|4|%-8s|%-4s|%-8s|%-4s", Nsr(record, f::kNsr),
                                  before.date, before.time, after.date, after.time),
                    size);
    }
    default:
      return -1;
  }
}

const char* AfdTypeText(int kind) {
  switch (kind) {
    case kPunches:
      return "3";
    case kEmployeeChanges:
      return "5";
    case kEmployerChanges:
      return "2";
    case kClockChanges:
      return "4";
    default:
      return "";
  }
}

const char* AfdFilePattern(int kind) {
  switch (kind) {
    case kPunches:
      return "REG3_%s";
    case kEmployeeChanges:
      return "REG5_%s";
    case kEmployerChanges:
      return "REG2_%s";
    case kClockChanges:
      return "REG4_%s";
    default:
      return "";
  }
}

}  // namespace vexor::records
