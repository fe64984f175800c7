/*
 * Checks the employee value helpers. SomenteNumeros must keep only the digits, in their order. A
 * parameterized table then feeds each PIS and CPF pair through PadPis and SixDigits and compares
 * the results with the expected padded PIS and six digits.
 */
#include <gtest/gtest.h>

#include "sync/EmployeeValues.h"

namespace pontalis {
namespace {

TEST(SomenteNumeros, KeepsOnlyDigitsInOrder) {
  EXPECT_EQ(SomenteNumeros("123.456.789-09"), "12345678909");
  EXPECT_EQ(SomenteNumeros(" a1b2 c3\t"), "123");
  EXPECT_EQ(SomenteNumeros("abc"), "");
  EXPECT_EQ(SomenteNumeros(""), "");
}

struct DerivationCase {
  const char* what;
  const char* pis;  // as the queue query delivers it ("." and "-" already removed)
  const char* cpf;
  const char* padded_pis;
  const char* six_digits;
};

class DerivedValues : public testing::TestWithParam<DerivationCase> {};

TEST_P(DerivedValues, PaddedPisAndSixDigits) {
  const DerivationCase& c = GetParam();
  // Streaming c.what names the failing row, since every row of the table runs under the same test
  // name.
  EXPECT_EQ(PadPis(c.pis), c.padded_pis) << c.what;
  EXPECT_EQ(SixDigits(c.pis, c.cpf), c.six_digits) << c.what;
}

// For example, PIS "123" pads to "000000000123" but gives only "123" as its six digits, because a
// PIS with digits is never replaced by the CPF.
INSTANTIATE_TEST_SUITE_P(
    Table, DerivedValues,
    testing::Values(
        DerivationCase{"11-digit PIS", "12345678901", "98765432100", "012345678901", "123456"},
        DerivationCase{"empty PIS takes the CPF's digits", "", "987.654.321-00", "000000000000",
                       "987654"},
        DerivationCase{"neither PIS nor CPF digits", "", "", "000000000000", ""},
        DerivationCase{"short PIS gives fewer digits, not the CPF's", "123", "98765432100",
                       "000000000123", "123"},
        DerivationCase{"12 digits stay as they are", "012345678901", "", "012345678901", "012345"},
        DerivationCase{"blanks of a fixed-width column never reach a clock", "12345678901    ", "",
                       "012345678901", "123456"}));

}  // namespace
}  // namespace pontalis
