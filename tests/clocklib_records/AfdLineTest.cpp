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

std::uint32_t Packed(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<std::uint32_t>(base::EncodeTime(y, mo, d, h, mi, s));
}

Bytes Punch(std::uint32_t nsr, std::uint32_t time, const std::string& pis) {
  Bytes r(punch::kSize);
  WriteU32(r, punch::kTime, time);
  WriteU32(r, punch::kNsr, nsr);
  PutFieldText(r, punch::kPis, 13, pis);
  return r;
}

std::string Line(int kind, const Bytes& record) {
  char out[2000];
  const int n = FormatAfdLine(kind, record, out, sizeof out);
  return n < 0 ? "<none>" : std::string(out, static_cast<std::size_t>(n));
}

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
  EXPECT_EQ(Line(kEmployerChanges, employer)[26], '2');
}

TEST(AfdLine, UnterminatedTextFieldsStopAtTheirWidth) {
  Bytes r = Punch(1, Packed(2020, 1, 1, 0, 0, 0), "");
  for (std::size_t i = punch::kPis; i < punch::kSize; ++i) r[i] = '9';  // no NUL at all
  EXPECT_EQ(Line(kPunches, r), "000000001|3|01012020|0000|999999999999");
}

TEST(AfdLine, RejectsShortRecordsAndListKinds) {
  const Bytes shorter(punch::kSize - 1, 1);
  EXPECT_EQ(Line(kPunches, shorter), "<none>");
  EXPECT_EQ(Line(kUsers, Bytes(user::kSize, 1)), "<none>");
  char small[10];
  EXPECT_EQ(FormatAfdLine(kPunches, Punch(1, 0, "1"), small, sizeof small), 9);  // cut, not overrun
}

}  // namespace
}  // namespace vexor::records
