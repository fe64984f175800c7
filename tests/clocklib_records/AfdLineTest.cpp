#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/AfdLine.h"
#include "records/Bytes.h"
#include "records/RecordLayout.h"
#include "util/base.h"

namespace vexor::records {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Cast to 32 bits so the value can go through WriteU32. The lines show date and hhmm only, so the
// seconds given here never appear in the text.
std::uint32_t Packed(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<std::uint32_t>(base::EncodeTime(y, mo, d, h, mi, s));
}

// Fields not written stay zero. The PIS is written with a width of 13, one more than the 12
// characters its column holds.
Bytes Punch(std::uint32_t nsr, std::uint32_t time, const std::string& pis) {
  Bytes r(punch::kSize);
  WriteU32(r, punch::kTime, time);
  WriteU32(r, punch::kNsr, nsr);
  PutFieldText(r, punch::kPis, 13, pis);
  return r;
}

// n, not strlen, sets the length, so a byte of 0 inside the line would still be compared.
std::string Line(int kind, const Bytes& record) {
  char out[2000];
  const int n = FormatAfdLine(kind, record, out, sizeof out);
  return n < 0 ? "<none>" : std::string(out, static_cast<std::size_t>(n));
}

// The column checks below stand on their own, apart from the whole-line match: the punch line is
// always 38 characters. A 12-digit PIS fills its column, an 11-digit one gets one trailing space,
// and an empty one gives 12 spaces.
TEST(AfdLine, PunchLineHasTheColumnsTheImportCuts) {
  struct Case {
    std::string pis;
    std::string expected;
  } cases[] = {
      {"123456789012", "000000042|3|03032021|0805|123456789012"},
      {"12345678901", "000000042|3|03032021|0805|12345678901 "},
      {"", "000000042|3|03032021|0805|            "},
  };
  for (const Case& c : cases) {
    // 08:05:59 prints as 0805: the seconds are dropped, not rounded up to 0806.
    const std::string line = Line(kPunches, Punch(42, Packed(2021, 3, 3, 8, 5, 59), c.pis));
    EXPECT_EQ(line, c.expected);
    ASSERT_EQ(line.size(), 38u);
    EXPECT_EQ(line.substr(0, 9), "000000042");  // columns 1-9
    EXPECT_EQ(line.substr(12, 8), "03032021");  // columns 13-20
    EXPECT_EQ(line.substr(21, 4), "0805");      // columns 22-25
    EXPECT_EQ(line.substr(26, 11),
              c.pis.substr(0, std::min<std::size_t>(11, c.pis.size())) +
                  std::string(11 - std::min<std::size_t>(11, c.pis.size()), ' '));
  }
}

// Each kind writes its own code in the second column: 5 employee, 4 clock, 2 employer. Text fields
// are padded with spaces to fixed widths, for example "JOSE DA SILVA" (13) plus 39 spaces fills
// the 52-wide name.
TEST(AfdLine, ChangeRecordsFollowTheirFormats) {
  const std::uint32_t t1 = Packed(2010, 12, 31, 23, 59, 1);
  const std::uint32_t t2 = Packed(2011, 1, 2, 3, 4, 5);

  Bytes employee(employee_change::kSize);
  WriteU32(employee, employee_change::kNsr, 7);
  WriteU32(employee, employee_change::kTime, t1);
  employee[employee_change::kOperation] = 'I';
  PutFieldText(employee, employee_change::kPis, 12, "12345678901");
  PutFieldText(employee, employee_change::kName, 52, "JOSE DA SILVA");
  EXPECT_EQ(Line(kEmployeeChanges, employee),
            "000000007|5|31122010|2359|I|12345678901 |JOSE DA SILVA" + std::string(39, ' '));

  Bytes clock(clock_change::kSize);
  WriteU32(clock, clock_change::kNsr, 123456789);
  WriteU32(clock, clock_change::kTimeBefore, t1);
  WriteU32(clock, clock_change::kTimeAfter, t2);
  // A clock change shows two date/time pairs, the time before and then the time after.
  EXPECT_EQ(Line(kClockChanges, clock), "123456789|4|31122010|2359|02012011|0304");

  Bytes employer(employer_change::kSize);
  WriteU32(employer, employer_change::kNsr, 1);
  WriteU32(employer, employer_change::kTime, t2);
  PutFieldText(employer, employer_change::kDocument, 14, "11222333000181");
  employer[employer_change::kDocumentKind] = 0;
  PutFieldText(employer, employer_change::kCei, 12, "123");
  PutFieldText(employer, employer_change::kName, 150, "EMPRESA");
  PutFieldText(employer, employer_change::kAddress, 100, "RUA A");
  const std::string line = Line(kEmployerChanges, employer);
  EXPECT_EQ(line, "000000001|2|02012011|0304|1|11222333000181|123         |EMPRESA" +
                      std::string(143, ' ') + "|RUA A" + std::string(95, ' '));
  employer[employer_change::kDocumentKind] = employer_change::kKindCpf;
  // Index 26 is the first character after "NSR|2|ddmmyyyy|hhmm|". A document kind of 0 prints '1',
  // and kKindCpf prints '2'.
  EXPECT_EQ(Line(kEmployerChanges, employer)[26], '2');
}

TEST(AfdLine, UnterminatedTextFieldsStopAtTheirWidth) {
  Bytes r = Punch(1, Packed(2020, 1, 1, 0, 0, 0), "");
  // With no terminator, the PIS stops at its 12 characters and does not run on through the rest of
  // the record.
  for (std::size_t i = punch::kPis; i < punch::kSize; ++i) r[i] = '9';  // no NUL at all
  EXPECT_EQ(Line(kPunches, r), "000000001|3|01012020|0000|999999999999");
}

TEST(AfdLine, RejectsShortRecordsAndListKinds) {
  // One byte short of punch::kSize gives no line, and so does the user list kind even at full
  // size.
  const Bytes shorter(punch::kSize - 1, 1);
  EXPECT_EQ(Line(kPunches, shorter), "<none>");
  EXPECT_EQ(Line(kUsers, Bytes(user::kSize, 1)), "<none>");
  char small[10];
  // A 10-byte buffer takes 9 characters and the terminator, and the return value counts the 9
  // written.
  EXPECT_EQ(FormatAfdLine(kPunches, Punch(1, 0, "1"), small, sizeof small), 9);  // cut, not overrun
}

// What reached the file from a printf-formatted line: its control characters as blanks.
std::string Blanked(const char* line, int n) {
  std::string out(line, static_cast<std::size_t>(n));
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // Only bytes below 0x20 and DEL become spaces. Bytes above 0x7F are kept as they are.
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}

// The formatter writes the bytes the printf formats of the AFD layouts gave the files, for every
// kind and for the edge values of each field: NSR 0, 9 and 10 digits, the first and the last
// packed time, empty, full-width and control-character texts, an operation byte of 0.
TEST(AfdLine, SameBytesAsThePrintfFormatsOfEachLayout) {
  // 0xFFFFFFFF has ten digits. %09u pads to nine but never truncates, so it prints in full.
  const std::uint32_t nsrs[] = {0, 1, 42, 999999999, 1000000000, 0xFFFFFFFFu};
  // Values from 0x80000000 up become negative once cast to int32 for DecodeTime, so both signs are
  // covered.
  const std::uint32_t times[] = {0,
                                 59,
                                 60,
                                 Packed(2021, 3, 3, 8, 5, 30),
                                 Packed(2099, 12, 31, 23, 59, 59),
                                 0x7FFFFFFFu,
                                 0x80000000u,
                                 0xFFFFFFFFu};
  // These cover tab and DEL, 11 and 12 digits, and each field's full width: 14 document, 52 name,
  // 150 employer name, 100 address.
  const std::string texts[] = {"",
                               "1",
                               "12\t45\x7f",
                               "12345678901",
                               "123456789012",
                               std::string(14, '9'),
                               std::string(52, 'N'),
                               std::string(150, 'E'),
                               std::string(100, 'R')};
  // "%-Ns" of the text that the record's field holds (at most `max` characters).
  auto field = [](const Bytes& r, std::size_t offset, std::size_t max) {
    return std::string(FieldText(r, offset, max));
  };
  auto date_time = [](std::uint32_t packed) {
    char text[40];
    // The date is the first 8 characters of the decoded text and hhmm its last 4, whatever lies
    // between.
    const int n = base::DecodeTime(static_cast<std::int32_t>(packed), text, sizeof text, true);
    return std::pair<std::string, std::string>(std::string(text, 8), std::string(text + n - 4, 4));
  };
  std::size_t compared = 0;
  for (std::uint32_t nsr : nsrs) {
    for (std::uint32_t t : times) {
      for (const auto& text : texts) {
        char expected[2000];
        int n = 0;
        {
          Bytes r = Punch(nsr, t, text);
          const auto [d, h] = date_time(t);
          n = std::snprintf(expected, sizeof expected, "%09u|3|%-8s|%-4s|%-12s", nsr, d.c_str(),
                            h.c_str(), field(r, punch::kPis, punch::kPisMax).c_str());
          EXPECT_EQ(Line(kPunches, r), Blanked(expected, n));
        }
        {
          namespace f = employee_change;
          Bytes r(f::kSize);
          WriteU32(r, f::kNsr, nsr);
          WriteU32(r, f::kTime, t);
          // An empty text gives an operation byte of 0. %c then writes a NUL, which Blanked turns
          // into a space.
          r[f::kOperation] = text.empty() ? 0 : 'A';
          PutFieldText(r, f::kPis, f::kPisMax, text);
          PutFieldText(r, f::kName, f::kNameMax, text);
          const auto [d, h] = date_time(t);
          n = std::snprintf(expected, sizeof expected, "%09u|5|%-8s|%-4s|%c|%-12s|%-52s", nsr,
                            d.c_str(), h.c_str(), static_cast<char>(r[f::kOperation]),
                            field(r, f::kPis, f::kPisMax).c_str(),
                            field(r, f::kName, f::kNameMax).c_str());
          EXPECT_EQ(Line(kEmployeeChanges, r), Blanked(expected, n));
        }
        {
          namespace f = employer_change;
          Bytes r(f::kSize);
          WriteU32(r, f::kNsr, nsr);
          WriteU32(r, f::kTime, t);
          // Even-length texts take the CPF kind, '2', and odd ones 0, '1', so both appear across
          // the texts.
          r[f::kDocumentKind] = text.size() % 2 == 0 ? f::kKindCpf : 0;
          for (std::size_t at : {f::kDocument, f::kCei, f::kName, f::kAddress}) {
            const std::size_t max = at == f::kDocument ? f::kDocumentMax
                                    : at == f::kCei    ? f::kCeiMax
                                    : at == f::kName   ? f::kNameMax
                                                       : f::kAddressMax;
            PutFieldText(r, at, max, text);
          }
          const auto [d, h] = date_time(t);
          n = std::snprintf(
              expected, sizeof expected, "%09u|2|%-8s|%-4s|%c|%-14s|%-12s|%-150s|%-100s", nsr,
              d.c_str(), h.c_str(), r[f::kDocumentKind] == f::kKindCpf ? '2' : '1',
              field(r, f::kDocument, f::kDocumentMax).c_str(),
              field(r, f::kCei, f::kCeiMax).c_str(), field(r, f::kName, f::kNameMax).c_str(),
              field(r, f::kAddress, f::kAddressMax).c_str());
          EXPECT_EQ(Line(kEmployerChanges, r), Blanked(expected, n));
        }
        {
          namespace f = clock_change;
          Bytes r(f::kSize);
          WriteU32(r, f::kNsr, nsr);
          WriteU32(r, f::kTimeBefore, t);
          // The after time is the complement of the before time, so 0 pairs with 0xFFFFFFFF and 59
          // with 0xFFFFFFC4.
          WriteU32(r, f::kTimeAfter, ~t);
          const auto [d1, h1] = date_time(t);
          const auto [d2, h2] = date_time(~t);
          n = std::snprintf(expected, sizeof expected, "%09u|4|%-8s|%-4s|%-8s|%-4s", nsr,
                            d1.c_str(), h1.c_str(), d2.c_str(), h2.c_str());
          EXPECT_EQ(Line(kClockChanges, r), Blanked(expected, n));
        }
        compared += 4;
      }
    }
  }
  // 6 NSRs × 8 times × 9 texts × 4 kinds = 1728, which proves that no loop was skipped.
  EXPECT_EQ(compared, 6u * 8u * 9u * 4u);
}

// A buffer too small for the line gets its first size - 1 bytes, as snprintf would write.
TEST(AfdLine, ShortBufferGetsTheLineCut) {
  const Bytes r = Punch(42, Packed(2021, 3, 3, 8, 5, 30), "123456789012");
  // Size 1 leaves only the terminator, so the line is empty. The whole line is 38 characters, so
  // sizes 39 and 40 return all of it, with n = 38.
  for (std::size_t size = 1; size <= 40; ++size) {
    std::vector<char> out(size);
    const int n = FormatAfdLine(kPunches, r, out.data(), size);
    const std::string whole = "000000042|3|03032021|0805|123456789012";
    ASSERT_EQ(static_cast<std::size_t>(n), std::min(whole.size(), size - 1)) << size;
    EXPECT_EQ(std::string(out.data()), whole.substr(0, size - 1)) << size;
  }
}

}  // namespace
}  // namespace vexor::records
