/*
 * Checks the punch-line parsing: choosing a column layout from a clock's model text, cutting
 * 1-based fields out of a line with it, and validating date and time texts. It also checks
 * deciding whether a line is a type-3 punch, telling the iDClass AFD record forms apart, and
 * judging whether a cut record's content can be stored. kDeviceLine and kFixedLine below are read
 * with the layout every non-iDClass model gets, and kIdClassLine with the iDClass one.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sync/PunchLine.h"
#include "sync/TConfigCorte.h"

namespace pontalis {
namespace {

// A device-library punch line: "%09d|3|%-8s|%-4s|%-12s".
const std::string kDeviceLine = "000000042|3|03032021|0805|12345678901 ";
// A VX7100-IN driver line: 37 fixed characters.
const std::string kFixedLine = "0000000450002006202401407001234567890";
// A Portaria 1510 punch record with a 12-digit PIS.
const std::string kIdClassLine = "0000000073200620241407012345678901";

// Only spellings of IdClass that differ in letter case get the first layout; every other model
// text gets the second.
TEST(TConfigCorte, LayoutFollowsTheModelString) {
  const TConfigCorte idclass = LayoutForModel("IdClass");
  EXPECT_EQ(idclass.Modelo, "IdClass");
  // Positions are 1-based, so in kIdClassLine the NSR is characters 1 to 9, the date 11 to 18
  // ("20062024"), the time 19 to 22 ("1407") and the PIS 24 to 34.
  EXPECT_EQ((std::array{idclass.Data_Pos_Inicial, idclass.Data_Qtde, idclass.Hora_Pos_Inicial,
                        idclass.Hora_Qtde, idclass.Nsr_Pos_Inicial, idclass.Nsr_Qtde,
                        idclass.Num_Serie_PosInicial, idclass.Num_Serie_Qtde}),
            (std::array{11, 8, 19, 4, 1, 9, 24, 11}));
  // Traced on kDeviceLine: NSR 1 to 9 ("000000042"), date 13 to 20 ("03032021"), time 22 to 25
  // ("0805") and the 11-character field 27 to 37, skipping the "|3|" separators.
  const TConfigCorte other = LayoutForModel("IDCLASS671");
  EXPECT_EQ((std::array{other.Data_Pos_Inicial, other.Data_Qtde, other.Hora_Pos_Inicial,
                        other.Hora_Qtde, other.Nsr_Pos_Inicial, other.Nsr_Qtde,
                        other.Num_Serie_PosInicial, other.Num_Serie_Qtde}),
            (std::array{13, 8, 22, 4, 1, 9, 27, 11}));
  for (const char* model : {"IDCLASS", "idclass"}) {
    // Besides the eight columns, only Modelo differs between calls, and it is copied from the
    // argument as given.
    TConfigCorte expected = idclass;
    expected.Modelo = model;
    EXPECT_EQ(LayoutForModel(model), expected) << model;
  }
  // An unknown, spaced or empty model text raises no error and falls back to the second layout.
  for (const char* model : {"VX7100", "VX7100-IN", "IDCLASS 671", ""}) {
    TConfigCorte expected = other;
    expected.Modelo = model;
    EXPECT_EQ(LayoutForModel(model), expected) << model;
  }
}

// Cut takes a 1-based start and a count, clipped at the end of the text. Start 5, count 4 on six
// characters gives characters 5 and 6, "ef". A start past the end, or start 0 with count 0, gives
// an empty text.
TEST(TConfigCorte, CutStopsAtTheEndOfTheLine) {
  EXPECT_EQ(Cut("abcdef", 1, 3), "abc");
  EXPECT_EQ(Cut("abcdef", 5, 4), "ef");
  EXPECT_EQ(Cut("abcdef", 7, 2), "");
  EXPECT_EQ(Cut("abcdef", 0, 0), "");
  EXPECT_EQ(Cut("", 1, 9), "");
}

TEST(TConfigCorte, DateAndTimeTexts) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Dates must be exactly dd/mm/yyyy with the Gregorian leap rule: 1900 is no leap year, but 2000
  // is. Year 0 is refused, while year 1 and 9999 are accepted.
  for (const Case& c :
       {Case{"29/02/2024", true}, Case{"31/12/9999", true}, Case{"01/01/0001", true},
        Case{"31/02/2024", false}, Case{"29/02/2023", false}, Case{"29/02/1900", false},
        Case{"29/02/2000", true}, Case{"00/01/2024", false}, Case{"01/13/2024", false},
        Case{"01/01/0000", false}, Case{"1 /01/2024", false}, Case{"//", false},
        Case{"01/01/20241", false}}) {
    // A null output pointer is allowed when only validity is wanted.
    EXPECT_EQ(ParseDateText(c.text, nullptr), c.valid) << c.text;
  }
  // Hours run from 0 to 23 and minutes from 0 to 59. A sign, a letter or a missing field fails.
  for (const Case& c :
       {Case{"00:00", true}, Case{"23:59", true}, Case{"24:00", false}, Case{"12:60", false},
        Case{"1a:00", false}, Case{":", false}, Case{"-1:00", false}}) {
    EXPECT_EQ(ParseTimeText(c.text, nullptr), c.valid) << c.text;
  }
  CivilDate date;
  HourMinute time;
  ASSERT_TRUE(ParseDateText("03/03/2021", &date));
  ASSERT_TRUE(ParseTimeText("08:05", &time));
  // The parsed parts are plain numbers, so "03" and "08" come out as 3 and 8.
  EXPECT_EQ((std::array{date.day, date.month, date.year, time.hour, time.minute}),
            (std::array{3, 3, 2021, 8, 5}));
}

TEST(LineCheck, EachLayoutReadsItsOwnLines) {
  const TConfigCorte standard = LayoutForModel("VX7100");
  // CutWithLayout turns the ddmmyyyy field into "dd/mm/yyyy" and the hhmm field into "hh:mm".
  const PunchRecord device = CutWithLayout(kDeviceLine, standard);
  EXPECT_EQ(device.nsr, "000000042");
  EXPECT_EQ(device.date_text, "03/03/2021");
  EXPECT_EQ(device.time_text, "08:05");
  EXPECT_EQ(device.pis, "12345678901");
  EXPECT_TRUE(IsType3Line(kDeviceLine, "VX7100", standard));

  // The 37-character fixed line has no separators, yet its fields sit in the same columns as the
  // device line's. Characters 10 to 12, 21 and 26 are never read.
  const PunchRecord fixed = CutWithLayout(kFixedLine, standard);
  EXPECT_EQ(fixed.nsr, "000000045");
  EXPECT_EQ(fixed.date_text, "20/06/2024");
  EXPECT_EQ(fixed.time_text, "14:07");
  EXPECT_EQ(fixed.pis, "01234567890");
  EXPECT_TRUE(IsType3Line(kFixedLine, "VX7100-IN", standard));

  const TConfigCorte idclass = LayoutForModel("IDCLASS");
  const PunchRecord record = CutWithLayout(kIdClassLine, idclass);
  EXPECT_EQ(record.nsr, "000000007");
  EXPECT_EQ(record.date_text, "20/06/2024");
  EXPECT_EQ(record.time_text, "14:07");
  // The PIS column starts at 24, so the first digit of the 12-digit field, at 23, is dropped.
  EXPECT_EQ(record.pis, "12345678901") << "the last 11 of the 12 PIS digits";
}

TEST(LineCheck, RejectsWhatIsNoPunchOfTheLayout) {
  const TConfigCorte standard = LayoutForModel("VX7100");
  // Under VX7100 a line passes only when both its date and time fields hold valid values. A line
  // cut short, or an empty one, yields fields that cannot parse.
  for (const char* line : {"000000001|3|31022024|0805|12345678901 ",  // no such date
                           "000000001|3|01022024|2400|12345678901 ",  // 24:00
                           "000000001|3|01022024|08",                 // cut short
                           ""}) {
    EXPECT_FALSE(IsType3Line(line, "VX7100", standard)) << line;
  }
  // "IDCLASS" (exactly) only looks at the record type in position 10.
  const TConfigCorte idclass = LayoutForModel("IDCLASS");
  // This line's date 31022024 and time 2460 are both impossible, yet it passes, because it has '3'
  // at position 10.
  EXPECT_TRUE(IsType3Line("0000000093310220242460012345678901", "IDCLASS", idclass));
  EXPECT_FALSE(IsType3Line("0000000094200620241407", "IDCLASS", idclass));
  // Any other spelling takes the date-and-time test under the chosen layout.
  EXPECT_TRUE(IsType3Line(kIdClassLine, "IdClass", idclass));
  // The same impossible date fails once the model text is not exactly "IDCLASS".
  EXPECT_FALSE(IsType3Line("0000000093310220241407012345678901", "IdClass", idclass));
  // A fresh layout (all zeros) lets nothing through.
  EXPECT_FALSE(IsType3Line(kDeviceLine, "VX7100", TConfigCorte{}));
}

TEST(IdClassLines, EveryRecordOfBothFormsIsRecognised) {
  struct Case {
    const char* what;
    std::string line;
    IdClassLineForm form;
  };
  const std::string blank150(150, ' ');
  // A 671 punch is the NSR, '3', a 24-character timestamp, a 12-character CPF field and four more
  // characters. Cut right after the timestamp it is 34 characters long, the length of a 1510
  // punch, and is taken as one. The header and employer records are padded with 150 blanks.
  const Case cases[] = {
      {"header", "0000000001112345678000199000000000000" + blank150, IdClassLineForm::kOther},
      {"employer", "000000001220062024140011234567800019900000000000" + blank150,
       IdClassLineForm::kOther},
      {"1510 punch", kIdClassLine, IdClassLineForm::kPortaria1510},
      {"clock change", "0000000044200620241400200620241405", IdClassLineForm::kOther},
      {"employee change", "0000000055200620241410I012345678901FULANO", IdClassLineForm::kOther},
      {"trailer", "9999999990000000010000000030000000010000000019", IdClassLineForm::kOther},
      {"671 punch, CPF and blank",
       "0000000063"
       "2024-06-20T14:07:00-0300"
       "12345678909 "
       "1A2B",
       IdClassLineForm::kPortaria671},
      {"671 punch, 0 and CPF",
       "0000000073"
       "2024-06-20T14:08:00+0000"
       "012345678909"
       "FFFF",
       IdClassLineForm::kPortaria671},
      {"671 punch cut before the CPF",
       "0000000063"
       "2024-06-20T14:07:00-0300",
       IdClassLineForm::kPortaria1510},
      {"empty", "", IdClassLineForm::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(RecognizeIdClassLine(c.line), c.form) << c.what;
  // RecognizesLineForm is case-sensitive: "IdClass" gets the iDClass layout but not form
  // recognition.
  EXPECT_TRUE(RecognizesLineForm("IDCLASS"));
  EXPECT_TRUE(RecognizesLineForm("IDCLASS671"));
  EXPECT_FALSE(RecognizesLineForm("IdClass"));
  EXPECT_FALSE(RecognizesLineForm("VX7100"));
}

TEST(IdClassLines, Portaria671RecordKeepsLocalTimeAndTheCpf) {
  for (const std::string cpf_field : {"12345678909 ", "012345678909"}) {
    // The -0300 offset is not applied: 23:59 on 31/12/2024 stays on that day instead of moving
    // into the next year. Either spelling of the 12-character CPF field, with a trailing blank or
    // a leading zero, yields the same 11 digits.
    const PunchRecord punch = CutPortaria671(
        "0000001233"
        "2024-12-31T23:59:00-0300" +
        cpf_field + "1A2B");
    EXPECT_EQ(punch.nsr, "000000123");
    EXPECT_EQ(punch.date_text, "31/12/2024");
    EXPECT_EQ(punch.time_text, "23:59");
    EXPECT_EQ(punch.pis, "12345678909") << cpf_field;
    EXPECT_EQ(PunchContentError(punch), "");
  }
}

TEST(IdClassLines, ContentThatCannotBeStoredIsNamed) {
  struct Case {
    const char* what;
    PunchRecord punch;
    const char* error_mentions;
  };
  // The aggregates fill nsr, date_text, time_text and pis in that order. The fifth initialiser,
  // set only in the CPF case, makes the letter in the last field an error that names the CPF.
  const Case cases[] = {
      {"good", {"000000001", "20/06/2024", "14:07", "12345678901"}, ""},
      {"letters in the NSR", {"00000000A", "20/06/2024", "14:07", "x"}, "NSR"},
      {"short NSR", {"0001", "20/06/2024", "14:07", "x"}, "NSR"},
      {"no such date", {"000000001", "31/02/2024", "14:07", "x"}, "31/02/2024"},
      {"24:00", {"000000001", "20/06/2024", "24:00", "x"}, "24:00"},
      {"CPF with a letter", {"000000001", "20/06/2024", "14:07", "1234567890X", true}, "CPF"},
      // A clock whose battery failed: a legal record, stored (and flagged).
      {"year 1999", {"000000001", "31/12/1999", "23:59", "12345678901"}, ""},
      {"year 1", {"000000001", "01/01/0001", "00:00", "12345678901"}, ""},
  };
  for (const Case& c : cases) {
    const std::string error = PunchContentError(c.punch);
    // An empty error_mentions means the record must produce no error at all.
    if (*c.error_mentions == '\0') {
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_NE(error.find(c.error_mentions), std::string::npos) << c.what << ": " << error;
    }
  }
}

// Before 2000, or more than a day after the server's time: flagged.
TEST(IdClassLines, SuspectDatesAreThoseBefore2000OrMoreThanADayAhead) {
  // tm_year counts from 1900 and tm_mon from 0, so this is 20/06/2024 at 12:00.
  std::tm now{};
  now.tm_year = 2024 - 1900;
  now.tm_mon = 5;  // June
  now.tm_mday = 20;
  now.tm_hour = 12;
  const struct {
    const char* date;
    int hour, minute;
    bool suspect;
  } cases[] = {
      {"31/12/1999", 23, 59, true}, {"01/01/2000", 0, 0, false}, {"20/06/2024", 12, 0, false},
      {"21/06/2024", 12, 0, false}, {"21/06/2024", 12, 1, true}, {"01/01/2099", 8, 0, true},
      {"29/02/2024", 8, 0, false},  {"31/02/2024", 8, 0, false},  // no date at all: not stored
  };
  // "More than a day ahead" is strict: 21/06/2024 12:00 is exactly 24 hours after now and not
  // flagged, while 12:01 is. An impossible date such as 31/02/2024 returns false instead of being
  // flagged.
  for (const auto& c : cases) {
    EXPECT_EQ(IsSuspectDate(c.date, c.hour, c.minute, now), c.suspect)
        << c.date << " " << c.hour << ":" << c.minute;
  }
}

}  // namespace
}  // namespace pontalis
