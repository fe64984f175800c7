// What the import stores of each line form, and what it refuses: bad
// fields, garbled lines, NSR jumps, rows another writer stored first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "SyncRig.h"

namespace pontalis::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// The fields of a punch line as text, so a case can put anything there.
struct Fields {
  std::string nsr = "000000001";
  std::string date = "20062024";  // DDMMYYYY
  std::string time = "0805";      // HHMM
  std::string pis = "12034567899";
  std::string tail;  // bytes after the last field
};

// One way a clock writes its punches, with the model id that reads it.
struct LineForm {
  const char* name;
  int id_modelo;
  std::function<std::string(const Fields&)> line;
};

std::string Pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

const std::vector<LineForm>& Forms() {
  static const std::vector<LineForm> forms = {
      {"device library", 1,
       [](const Fields& f) {
         return f.nsr + "|3|" + Pad(f.date, 8) + "|" + Pad(f.time, 4) + "|" + Pad(f.pis, 12);
       }},
      {"VX7100-IN driver", 2,
       [](const Fields& f) { return f.nsr + "000" + f.date + "0" + f.time + "0" + f.pis; }},
      {"Portaria 1510", 3,
       [](const Fields& f) { return f.nsr + "3" + f.date + f.time + "0" + f.pis; }},
      {"Portaria 671", 4,
       [](const Fields& f) {
         const std::string when = f.date.substr(4, 4) + "-" + f.date.substr(2, 2) + "-" +
                                  f.date.substr(0, 2) + "T" + f.time.substr(0, 2) + ":" +
                                  f.time.substr(2, 2) + ":00-0300";
         return f.nsr + "3" + when + Pad(f.pis, 12) + "1A2B";
       }},
  };
  return forms;
}

struct BadCase {
  const char* what;
  std::function<void(Fields&)> spoil;
  const char* reason;  // part of the logged reason
};

class PunchLines : public testing::Test {
 protected:
  void SetUp() override { AddModels(rig); }

  void Write(const std::vector<std::string>& lines, const std::string& name = "punches.txt") {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    for (const std::string& line : lines) out << line << "\r\n";
  }

  SyncRig rig;
  std::string dir = rig.dir.File("import");
};

TEST_F(PunchLines, BadLinesOfEveryFormAreNamedAndTheGoodOnesAroundThemStored) {
  rig.dm.Configuracao.nsr_max_jump = 1000;
  const std::vector<BadCase> cases = {
      {"NSR jump", [](Fields& f) { f.nsr = "809498624"; }, "NSR além de 1000"},
      {"NSR with a letter", [](Fields& f) { f.nsr = "00000000A"; }, "NSR inválido"},
      {"letters in the PIS", [](Fields& f) { f.pis = "ABCDEFGHIJK"; }, "inválido"},
      {"binary in the PIS", [](Fields& f) { f.pis = std::string("\x01\x80\xff", 3) + "45678901"; },
       "não imprimíveis"},
      {"10 KB line", [](Fields& f) { f.tail = std::string(10240, '7'); }, "mais de 512 bytes"},
      {"31 February", [](Fields& f) { f.date = "31022024"; }, "data inválida: '31/02/2024'"},
      {"24:00", [](Fields& f) { f.time = "2400"; }, "hora inválida: '24:00'"},
  };
  for (const LineForm& form : Forms()) {
    SCOPED_TRACE(form.name);
    const std::string serie = std::string("S-") + std::to_string(form.id_modelo);
    rig.log.lines.clear();
    std::vector<std::string> lines;
    Fields good;
    good.nsr = "000000010";
    lines.push_back(form.line(good));
    int nsr = 11;
    for (const BadCase& c : cases) {
      Fields bad;
      char text[16];
      std::snprintf(text, sizeof text, "%09d", nsr++);
      bad.nsr = text;
      c.spoil(bad);
      lines.push_back(form.line(bad) + bad.tail);
    }
    good.nsr = "000000030";
    good.time = "2359";
    lines.push_back(form.line(good));
    std::filesystem::remove_all(dir);
    Write(lines);

    EXPECT_TRUE(rig.dm.GravaRepMovimento(dir, serie, form.id_modelo));

    EXPECT_THAT(rig.NsrsOf(serie), ElementsAre("000000010", "000000030"));
    // A refused line does not stop the import: its own words, not those of
    // an import that stopped.
    EXPECT_THAT(rig.LinesStartingWith("Erro ao gravar Movimentação"), IsEmpty());
    const auto refused = rig.LinesStartingWith("Marcação recusada: ");
    ASSERT_EQ(refused.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_THAT(refused[i], HasSubstr(cases[i].reason)) << cases[i].what;
      EXPECT_THAT(refused[i], HasSubstr("série " + serie)) << cases[i].what;
      EXPECT_EQ(refused[i].rfind("Erro|", 0), 0u) << cases[i].what;
    }
    EXPECT_TRUE(rig.Logged("Info", "2 registros importados, série " + serie));
  }
}

// A line shorter than its layout was cut off: stored, it would carry an
// empty or partial PIS and move the watermark past the whole record. It is
// refused, and the record stored whole when it comes again.
TEST_F(PunchLines, LineShorterThanItsLayoutIsRefusedAndComesBackWhole) {
  // Per form: cut right after the time, and one character short.
  const std::vector<std::vector<std::size_t>> cuts = {{25, 36}, {25, 36}, {22, 33}, {46, 49}};
  for (std::size_t f = 0; f < Forms().size(); ++f) {
    const LineForm& form = Forms()[f];
    for (const std::size_t cut : cuts[f]) {
      SCOPED_TRACE(std::string(form.name) + " cut at " + std::to_string(cut));
      const std::string serie = "CUT-" + std::to_string(form.id_modelo) + "-" + std::to_string(cut);
      Fields first;
      Fields second;
      second.nsr = "000000002";
      second.pis = "13045678903";
      rig.log.lines.clear();
      std::filesystem::remove_all(dir);
      Write({form.line(first), form.line(second).substr(0, cut)});
      ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, serie, form.id_modelo));
      EXPECT_THAT(rig.NsrsOf(serie), ElementsAre("000000001"));
      EXPECT_EQ(rig.dm.MaiorNsr(serie, form.id_modelo), 1);
      const auto refused = rig.LinesStartingWith("Marcação recusada: registro interrompido");
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_THAT(refused[0], HasSubstr("NSR 000000002"));

      std::filesystem::remove_all(dir);
      Write({form.line(second)});
      ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, serie, form.id_modelo));
      EXPECT_THAT(rig.NsrsOf(serie), ElementsAre("000000001", "000000002"));
      const auto rows = rig.Sql("SELECT PIS FROM REP_MOVIMENTACAO WHERE NUMERO_SERIE = '" + serie +
                                "' AND NSR = '000000002'");
      ASSERT_EQ(rows.rows.size(), 1u);
      EXPECT_THAT(rows.rows[0].at(0).AsString(), HasSubstr("13045678903"));
    }
  }
}

// Dates before 2000 (a clock whose battery failed) and dates far ahead are
// legal records: stored, in every form, and never refused.
TEST_F(PunchLines, OldAndFutureDatesAreStoredInEveryForm) {
  for (const LineForm& form : Forms()) {
    SCOPED_TRACE(form.name);
    const std::string serie = "OLD-" + std::to_string(form.id_modelo);
    rig.log.lines.clear();
    std::filesystem::remove_all(dir);
    Fields old_date, future;
    old_date.date = "01011999";
    future.nsr = "000000002";
    future.date = "31122099";
    Write({form.line(old_date), form.line(future)});
    ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, serie, form.id_modelo));
    EXPECT_THAT(rig.NsrsOf(serie), ElementsAre("000000001", "000000002"));
    EXPECT_THAT(rig.LinesStartingWith("Marcação recusada"), IsEmpty());
  }
}

// With nothing stored for the clock, its first punch may carry any NSR: a
// clock collected here for the first time, or after its rows were purged.
TEST_F(PunchLines, FirstPunchOfAClockWithNothingStoredSetsTheBound) {
  rig.dm.Configuracao.nsr_max_jump = 1000;
  Write({"005000000|3|20062024|0805|12034567899 ", "005000001|3|20062024|0806|12034567899 ",
         "009000000|3|20062024|0807|12034567899 "});
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "FIRST", 1));
  EXPECT_THAT(rig.NsrsOf("FIRST"), ElementsAre("005000000", "005000001"));
  EXPECT_EQ(rig.LinesStartingWith("Marcação recusada: NSR além de 1000").size(), 1u);
}

// The bound is measured against the line before: a first collection of a
// clock with many records passes in steps, a jump from the last stored NSR
// does not, and the watermark stays where the good records are.
TEST_F(PunchLines, NsrBoundFollowsTheLinesAlreadyImported) {
  rig.dm.Configuracao.nsr_max_jump = 1000;
  Write({"000000900|3|20062024|0805|12034567899 ", "000001800|3|20062024|0806|12034567899 ",
         "000002800|3|20062024|0807|12034567899 ", "000003801|3|20062024|0808|12034567899 ",
         "000003000|3|20062024|0809|12034567899 "});
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  EXPECT_THAT(rig.NsrsOf("S"), ElementsAre("000000900", "000001800", "000002800", "000003000"));
  EXPECT_EQ(rig.dm.MaiorNsr("S", 1), 3000);

  std::filesystem::remove_all(dir);
  Write({"000004001|3|20062024|0810|12034567899 ", "000004000|3|20062024|0811|12034567899 "});
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  EXPECT_THAT(rig.NsrsOf("S"),
              ElementsAre("000000900", "000001800", "000002800", "000003000", "000004000"));
}

TEST_F(PunchLines, IdClassLinesOtherThanPunchesAreSkippedSilentlyEvenWhenGarbled) {
  Write({"0000000012" + std::string(3000, 'x'),  // a long type-2 record
         std::string("000000002") + "5\x01\x02", "9999999990000000010000000040000000010000000019",
         "0000000033200620240801012034567899"});
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 3));
  EXPECT_THAT(rig.NsrsOf("S"), ElementsAre("000000003"));
  EXPECT_THAT(rig.LinesStartingWith("Erro"), IsEmpty());
}

// Another writer stores a row between the existence query and the insert:
// the unique key refuses the insert, and that counts as stored.
TEST_F(PunchLines, RowRefusedByTheUniqueKeyCountsAsStored) {
  rig.Sql(
      "CREATE TRIGGER other_writer BEFORE INSERT ON REP_MOVIMENTACAO "
      "WHEN NEW.NSR = '000000002' BEGIN "
      "INSERT INTO REP_MOVIMENTACAO (NSR, NUMERO_SERIE, ID_MODELO) "
      "VALUES ('000000003', NEW.NUMERO_SERIE, 1); END");
  Write({"000000001|3|20062024|0805|12034567899 ", "000000002|3|20062024|0806|12034567899 ",
         "000000003|3|20062024|0807|12034567899 ", "000000004|3|20062024|0808|12034567899 "});
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  EXPECT_THAT(rig.NsrsOf("S"), ElementsAre("000000001", "000000002", "000000003", "000000004"));
  EXPECT_THAT(rig.LinesStartingWith("Erro"), IsEmpty());
  EXPECT_TRUE(rig.Logged("Info", "3 registros importados, série S"));
}

// A database without the unique key still gets each record once.
TEST_F(PunchLines, ExistenceCheckKeepsDuplicatesOutWithoutTheKey) {
  rig.Sql("DROP INDEX UX_REP_MOVIMENTACAO_SERIE_NSR");
  Write({"000000001|3|20062024|0805|12034567899 ", "000000002|3|20062024|0806|12034567899 ",
         "000000001|3|20062024|0805|12034567899 "});
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  EXPECT_THAT(rig.NsrsOf("S"), ElementsAre("000000001", "000000002"));
}

// A table whose owner declared NSR a number (and no unique key): the stored
// NSRs come back as numbers and are still known as stored.
TEST_F(PunchLines, ExistenceCheckKnowsNsrsStoredAsNumbers) {
  rig.Sql("DROP TABLE REP_MOVIMENTACAO");
  rig.Sql(
      "CREATE TABLE REP_MOVIMENTACAO (NSR INTEGER NOT NULL, DATA_MARCACAO TEXT, "
      "HORA_GRAVACAO TEXT, PIS TEXT, NUMERO_SERIE TEXT NOT NULL, ID_MODELO INTEGER NOT NULL, "
      "MOVIMENTO TEXT)");
  Write({"000000001|3|20062024|0805|12034567899 ", "000000002|3|20062024|0806|12034567899 "});
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 2);
  EXPECT_TRUE(rig.Logged("Info", "0 registros importados, série S"));
}

// A long import says how far it got; the blocks of one file find each
// other's rows.
TEST_F(PunchLines, LongImportReportsProgressAndStoresEveryRecordOnce) {
  std::vector<std::string> lines;
  char line[64];
  for (int nsr = 1; nsr <= 120000; ++nsr) {
    std::snprintf(line, sizeof line, "%09d|3|20062024|0805|12034567899 ", nsr);
    lines.emplace_back(line);
  }
  lines.emplace_back("000000007|3|20062024|0805|12034567899 ");  // again, later in the file
  Write(lines);
  ASSERT_TRUE(rig.dm.GravaRepMovimento(dir, "S", 1));
  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 120000);
  EXPECT_THAT(rig.LogLines(), ElementsAre("Info|Importando: 50000 registros lidos, série S",
                                          "Info|Importando: 100000 registros lidos, série S",
                                          "Info|120000 registros importados, série S"));
}

}  // namespace
}  // namespace pontalis::test
