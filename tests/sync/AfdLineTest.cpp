/*
 * Checks how ReadAfdLine sorts a line into header, punch, other or rejected under each LineForms
 * choice, and how LineReader splits a file into lines while keeping only a bounded part of an
 * overlong one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestDirs.h"
#include "sync/AfdLine.h"
#include "sync/LineReader.h"

namespace pontalis {
namespace {

// Both headers share their first 25 characters. The 1510 form then has 12 blanks and the 671 form
// 14 zeros before the 150-character name, so the 17-character serial starts at offset 187 in one
// and 189 in the other.
TEST(AfdLine, HeaderSerialStandsWhereEachFormPutsIt) {
  const std::string h1510 = std::string("000000000") + "1" + "1" + "11222333000181" +
                            std::string(12, ' ') + std::string(150, 'R') + "00014003750000001" +
                            "01062024" + "30062024" + "30062024" + "1200";
  const std::string h671 = std::string("000000000") + "1" + "1" + "11222333000181" +
                           std::string(14, '0') + std::string(150, 'R') + "00000000000000671" +
                           "2024-06-01" + "2024-06-30" + "2024-06-30T12:00:00-0300" + "003" + "1" +
                           "11222333000181" + std::string(30, 'M') + "ABCD";
  for (const LineForms forms : {LineForms::kIdClass, LineForms::kAny}) {
    const AfdLine a = ReadAfdLine(h1510, forms, {});
    EXPECT_EQ(a.kind, AfdLine::Kind::kHeader);
    EXPECT_EQ(a.header_serial, "00014003750000001");
    const AfdLine b = ReadAfdLine(h671, forms, {});
    EXPECT_EQ(b.kind, AfdLine::Kind::kHeader);
    EXPECT_EQ(b.header_serial, "00000000000000671");
  }
  // Cut short before the serial number: a header without one.
  EXPECT_EQ(ReadAfdLine(h1510.substr(0, 190), LineForms::kIdClass, {}).header_serial, "");
  // The device library's lines have no header: every line is a punch.
  EXPECT_EQ(ReadAfdLine(h1510, LineForms::kLayout, LayoutForModel("VX7100")).kind,
            AfdLine::Kind::kRejected);
}

TEST(AfdLine, AnyFormTellsTheLinesApart) {
  const TConfigCorte none;
  // A "|"-separated punch whose PIS field ends in a blank, which the expectation shows is dropped.
  EXPECT_EQ(ReadAfdLine("000000042|3|03032021|0805|12345678901 ", LineForms::kAny, none).punch.pis,
            "12345678901");
  // Fixed-width punch: NSR, type 3, ddmmyyyy date, hhmm time and a 12-digit PIS; the time comes
  // back formatted as "14:07".
  EXPECT_EQ(
      ReadAfdLine("0000000073200620241407012345678901", LineForms::kAny, none).punch.time_text,
      "14:07");
  const AfdLine r671 = ReadAfdLine(
      "0000000063"
      "2024-06-20T14:07:00-0300"
      "12345678909 "
      "1A2B",
      LineForms::kAny, none);
  EXPECT_EQ(r671.kind, AfdLine::Kind::kPunch);
  EXPECT_TRUE(r671.punch.pis_is_cpf);
  // A type 4 line, two date-time pairs, is neither header nor punch.
  EXPECT_EQ(ReadAfdLine("0000000044200620241400200620241405", LineForms::kAny, none).kind,
            AfdLine::Kind::kOther);
}

TEST(LineReader, KeepsABoundedPartOfALongLineAndReadsOn) {
  const test::TempDir dir;
  const std::string path = dir.File("long.txt");
  {
    std::ofstream out(path, std::ios::binary);
    // The 3 MiB run makes the reader skip far past its 1024-byte limit and still find the next
    // line; "\r\n" must come back as "first" with no carriage return, and the unterminated "last"
    // is still a line.
    out << "first\r\n" << std::string(3 * 1024 * 1024, 'x') << "\n\nlast";
  }
  LineReader reader(path, 1024);
  std::string line;
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line.size(), 1025u) << "longer than what is kept, and no more";
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(reader.Next(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(reader.Next(line));
}

}  // namespace
}  // namespace pontalis
