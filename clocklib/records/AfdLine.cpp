/*
 * Turns one device record of an AFD kind into its pipe-separated text line by reading fields at
 * fixed offsets and appending them through a LineBuilder bounded by the caller's buffer. The kind
 * selects the type digit, the fields and their padded widths. AfdTypeText and AfdFilePattern give
 * the same digit per kind, for other output that names the type. Kinds outside the four AFD kinds
 * get -1 from the formatter and an empty text from the other two.
 */
#include "records/AfdLine.h"

#include <cstring>
#include <string_view>

#include "records/Bytes.h"
#include "records/LineBuilder.h"
#include "records/RecordLayout.h"

namespace vexor::records {
namespace {

// Stops at the field's first NUL, at `max` characters or at the record's end, whichever comes
// first.
std::string_view Text(std::span<const std::uint8_t> record, std::size_t offset, std::size_t max) {
  return FieldText(record, offset, max);
}

}  // namespace

int FormatAfdLine(int kind, std::span<const std::uint8_t> record, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return -1;
  // Written before any check, so a rejected record still leaves `out` holding an empty, terminated
  // string.
  out[0] = '\0';
  // The direct byte reads below, such as record[f::kOperation], rely on this minimum length.
  if (!IsAfdKind(kind) || record.size() < FixedRecordSize(kind)) return -1;
  LineBuilder line(out, size);
  switch (kind) {
    case kPunches:
      // "%09u|3|%-8s|%-4s|%-12s"
      line.Digits(ReadU32(record, punch::kNsr), 9);
      line.Text("|3|");
      line.DateBarTime(ReadU32(record, punch::kTime));
      line.Char('|');
      line.PaddedField(Text(record, punch::kPis, punch::kPisMax), 12);
      break;
    case kEmployeeChanges: {
      // "%09u|5|%-8s|%-4s|%c|%-12s|%-52s"
      namespace f = employee_change;
      line.Digits(ReadU32(record, f::kNsr), 9);
      line.Text("|5|");
      line.DateBarTime(ReadU32(record, f::kTime));
      line.Char('|');
      line.FieldChar(static_cast<char>(record[f::kOperation]));
      line.Char('|');
      line.PaddedField(Text(record, f::kPis, f::kPisMax), 12);
      line.Char('|');
      line.PaddedField(Text(record, f::kName, f::kNameMax), 52);
      break;
    }
    case kEmployerChanges: {
      // "%09u|2|%-8s|%-4s|%c|%-14s|%-12s|%-150s|%-100s"
      namespace f = employer_change;
      line.Digits(ReadU32(record, f::kNsr), 9);
      line.Text("|2|");
      line.DateBarTime(ReadU32(record, f::kTime));
      line.Char('|');
      // Only the CPF marker gives '2'; every other document-kind byte is written as '1'.
      line.Char(record[f::kDocumentKind] == f::kKindCpf ? '2' : '1');
      line.Char('|');
      line.PaddedField(Text(record, f::kDocument, f::kDocumentMax), 14);
      line.Char('|');
      line.PaddedField(Text(record, f::kCei, f::kCeiMax), 12);
      line.Char('|');
      line.PaddedField(Text(record, f::kName, f::kNameMax), 150);
      line.Char('|');
      line.PaddedField(Text(record, f::kAddress, f::kAddressMax), 100);
      break;
    }
    case kClockChanges: {
      // "%09u|4|%-8s|%-4s|%-8s|%-4s"
      namespace f = clock_change;
      line.Digits(ReadU32(record, f::kNsr), 9);
      line.Text("|4|");
      // Clock changes carry two timestamps, before and after, each written as date, bar and time.
      line.DateBarTime(ReadU32(record, f::kTimeBefore));
      line.Char('|');
      line.DateBarTime(ReadU32(record, f::kTimeAfter));
      break;
    }
    default:
      return -1;
  }
  return line.Finish();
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
      // An empty text for any other kind, matching FormatAfdLine's refusal.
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
