// The collection against a surroundings that misbehaves: files that cannot
// be deleted, a second writer, garbled lines, an address that answers as
// another clock, a database that fails halfway. Real SQLite files and the
// clock simulators over loopback.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "IdClassSimulator.h"
#include "Simulator.h"
#include "SyncRig.h"
#include "sync/ClockDirectory.h"

namespace pontalis::test {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

std::uint32_t Packed(int year, int month, int day, int hour, int minute) {
  return vxsim::EncodeTime(vxsim::CivilTime{year, month, day, hour, minute, 0});
}

vxsim::Config VxSerial(const std::string& serial) {
  vxsim::Config config;
  config.serial_number = serial;
  return config;
}

// Marks a file immutable, so that not even root may delete it (ext4, xfs,
// btrfs). False when the file system does not offer it.
bool SetImmutable(const fs::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Leaves the file deletable again whatever the test did.
class ImmutableFile {
 public:
  explicit ImmutableFile(fs::path path, const std::string& content) : path_(std::move(path)) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << content;
    held_ = SetImmutable(path_, true);
  }
  ~ImmutableFile() { Release(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool held() const { return held_; }
  void Release() {
    if (held_) SetImmutable(path_, false);
    held_ = false;
  }

 private:
  fs::path path_;
  bool held_ = false;
};

class CollectionSafety : public testing::Test {
 protected:
  void SetUp() override {
    AddModels(rig);
    AddClock(rig, 1, "00071000000000001", "127.0.0.1", std::to_string(vx.Start()));
    AddClock(rig, 1, "00071000000000002", "127.0.0.1", std::to_string(other.Start()));
  }

  SyncRig rig;
  vxsim::Simulator vx{VxSerial("00071000000000001")};
  vxsim::Simulator other{VxSerial("00071000000000002")};
};

// A punch file that someone left in the work directory and that cannot be
// deleted belongs to no clock: it used to be imported as the next clock's
// punches, and its NSR 5000 became that clock's watermark.
TEST_F(CollectionSafety, UndeletableFileInTheWorkDirectoryIsNeverImported) {
  const fs::path work = rig.dm.DiretorioArquivoPonto;
  ImmutableFile leftover(work / "REG3_00071000000000001_20062024_080000.txt",
                         "000005000|3|20062024|0805|12034567899 \r\n");
  if (!leftover.held()) GTEST_SKIP() << "this file system cannot make a file undeletable";
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));
  other.AddPunch("13045678903", Packed(2024, 6, 20, 8, 6));

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001"));
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001"));
  ASSERT_EQ(outcome.clocks.size(), 2u);
  for (const ClockOutcome& clock : outcome.clocks) {
    EXPECT_TRUE(clock.collected) << clock.numero_serie;
    EXPECT_EQ(clock.imported, 1) << clock.numero_serie;
    EXPECT_EQ(clock.max_nsr, 1) << clock.numero_serie;
  }
  EXPECT_TRUE(fs::exists(work / "REG3_00071000000000001_20062024_080000.txt"));
}

// A file in a clock's own directory that cannot be deleted holds that clock
// back, with a line that names the file; the other clocks go on, and the
// clock is collected exactly once when the file is gone.
TEST_F(CollectionSafety, ClockWhoseDirectoryCannotBeEmptiedWaitsAndTheOthersGoOn) {
  const fs::path stuck =
      fs::path(rig.dm.DiretorioArquivoPonto) / "00071000000000001" / "REG3_antigo.txt";
  ImmutableFile leftover(stuck, "000005000|3|20062024|0805|12034567899 \r\n");
  if (!leftover.held()) GTEST_SKIP() << "this file system cannot make a file undeletable";
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));
  other.AddPunch("13045678903", Packed(2024, 6, 20, 8, 6));

  const CollectionOutcome first = rig.dm.SincronizarRegistroPto();

  EXPECT_THAT(rig.NsrsOf("00071000000000001"), IsEmpty());
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001"));
  ASSERT_EQ(first.clocks.size(), 2u);
  EXPECT_FALSE(first.clocks[0].collected);
  EXPECT_EQ(first.clocks[0].failure, ClockFailure::kWorkDirectory);
  const auto errors = rig.LinesStartingWith("IP:127.0.0.1 Número de Série: 00071000000000001");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Erro|", 0), 0u) << errors[0];
  EXPECT_THAT(errors[0], HasSubstr(stuck.string()));

  leftover.Release();
  const CollectionOutcome second = rig.dm.SincronizarRegistroPto();
  EXPECT_TRUE(second.clocks[0].collected);
  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001"));
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001"));
}

// A tree of someone else's, with a file deep inside: what a link planted in
// the work directory may point at.
struct ForeignTree {
  explicit ForeignTree(const fs::path& root) : root(root) {
    fs::create_directories(root / "deep" / "er");
    for (const char* name :
         {"deep/er/db.bak", "notas.txt", ".oculto", "REG3_00071000000000001_20062024_080000.txt"}) {
      std::ofstream(root / name, std::ios::binary) << "alheio";
    }
  }
  std::vector<std::string> Left() const {
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      left.push_back(e.path().lexically_relative(root).string());
    }
    std::sort(left.begin(), left.end());
    return left;
  }
  fs::path root;
};

// A clock's directory replaced by a link: the link's target tree used to be
// deleted whole, silently. The link alone goes (an "Erro" line names it), a
// real directory takes its place, and the clock is still collected.
TEST_F(CollectionSafety, LinkInPlaceOfAClocksDirectoryIsRemovedNeverFollowed) {
  const ForeignTree foreign(rig.dir.path() / "alheio");
  const std::vector<std::string> before = foreign.Left();
  const fs::path work = rig.dm.DiretorioArquivoPonto;
  fs::create_directories(work);
  fs::create_symlink(foreign.root, work / "00071000000000001");
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));
  other.AddPunch("13045678903", Packed(2024, 6, 20, 8, 6));

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_EQ(foreign.Left(), before);
  EXPECT_FALSE(fs::is_symlink(work / "00071000000000001"));
  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001"));
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001"));
  ASSERT_EQ(outcome.clocks.size(), 2u);
  EXPECT_TRUE(outcome.clocks[0].collected) << outcome.clocks[0].error;
  bool named = false;
  for (const std::string& line : rig.LogLines()) {
    if (line.rfind("Erro|", 0) == 0 && line.find("link") != std::string::npos &&
        line.find((work / "00071000000000001").string()) != std::string::npos) {
      named = true;
    }
  }
  EXPECT_TRUE(named) << "no Erro line names the removed link";
}

// The work directory itself a link to another folder (an administrator may
// keep it on another disk): it is used, but of that folder's own files only
// what an export left is deleted, and no link inside it is followed.
TEST_F(CollectionSafety, WorkDirectoryBehindALinkLosesOnlyExportLeftovers) {
  const ForeignTree disk(rig.dir.path() / "outro-disco");
  const ForeignTree beyond(rig.dir.path() / "mais-alem");
  fs::create_symlink(beyond.root, disk.root / "atalho");
  fs::create_symlink(beyond.root / "notas.txt", disk.root / "atalho-arquivo");
  const std::vector<std::string> beyond_before = beyond.Left();
  rig.dm.DiretorioArquivoPonto = (rig.dir.path() / "ArquivoPontoLink").string();
  fs::create_symlink(disk.root, rig.dm.DiretorioArquivoPonto);
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));
  other.AddPunch("13045678903", Packed(2024, 6, 20, 8, 6));

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  ASSERT_EQ(outcome.clocks.size(), 2u);
  EXPECT_TRUE(outcome.clocks[0].collected) << outcome.clocks[0].error;
  EXPECT_TRUE(outcome.clocks[1].collected) << outcome.clocks[1].error;
  EXPECT_EQ(beyond.Left(), beyond_before);
  const std::vector<std::string> left = disk.Left();
  for (const char* kept : {"deep/er/db.bak", "notas.txt", ".oculto", "atalho", "atalho-arquivo"}) {
    EXPECT_THAT(left, testing::Contains(kept));
  }
  EXPECT_THAT(left, Not(testing::Contains("REG3_00071000000000001_20062024_080000.txt")));
}

// One transaction per clock: a database failure halfway through one clock's
// import leaves nothing of that clock's punches and does not touch the
// other clock's; the next cycle stores the first clock's punches once.
TEST_F(CollectionSafety, DatabaseFailureInOneClocksImportRollsBackThatClockOnly) {
  for (int minute = 1; minute <= 3; ++minute) {
    vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, minute));
    other.AddPunch("13045678903", Packed(2024, 6, 20, 9, minute));
  }
  rig.Sql(
      "CREATE TRIGGER refuse BEFORE INSERT ON REP_MOVIMENTACAO "
      "WHEN NEW.NUMERO_SERIE = '00071000000000001' AND NEW.NSR = '000000002' "
      "BEGIN SELECT RAISE(ABORT, 'recusado'); END");

  const CollectionOutcome first = rig.dm.SincronizarRegistroPto();

  EXPECT_THAT(rig.NsrsOf("00071000000000001"), IsEmpty());
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001", "000000002", "000000003"));
  ASSERT_EQ(first.clocks.size(), 2u);
  EXPECT_FALSE(first.clocks[0].collected);
  EXPECT_EQ(first.clocks[0].failure, ClockFailure::kDatabase);
  EXPECT_THAT(first.clocks[0].error, HasSubstr("recusado"));
  EXPECT_EQ(first.clocks[0].max_nsr, 0) << "the watermark has not moved";
  EXPECT_TRUE(first.clocks[1].collected);
  EXPECT_EQ(first.clocks[1].imported, 3);
  EXPECT_EQ(first.clocks[1].max_nsr, 3);
  const auto errors = rig.LinesStartingWith("Erro ao gravar Movimentação  ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("recusado"));

  rig.Sql("DROP TRIGGER refuse");
  const CollectionOutcome second = rig.dm.SincronizarRegistroPto();
  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001", "000000002", "000000003"));
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001", "000000002", "000000003"));
  EXPECT_EQ(second.clocks[0].imported, 3);
  EXPECT_EQ(second.clocks[1].imported, 0);
}

// What lies in a clock's directory after its export cannot be listed, or a
// file there cannot be read: that clock alone fails, with a reason that
// names its directory, and the clocks behind it are still collected. A
// listing failure used to end the whole step, with the clock's failure left
// at "none". Each entry is put there while the export runs, after the
// directory was emptied for it.
TEST_F(CollectionSafety, DirectoryThatCannotBeListedOrReadFailsItsClockOnly) {
  struct Case {
    const char* what;
    const char* entry;
    const char* target;
  };
  const Case cases[] = {
      {"an entry whose type cannot be read", "laco", "laco"},
      {"a file that cannot be read", "REG3_ilegivel.txt", "/proc/self/mem"},
  };
  const fs::path directory = fs::path(rig.dm.DiretorioArquivoPonto) / "00071000000000001";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.Sql("DELETE FROM REP_MOVIMENTACAO");
    rig.log.lines.clear();
    vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));
    other.AddPunch("13045678903", Packed(2024, 6, 20, 8, 6));
    std::once_flag once;
    vx.SetEventSink([&](const std::string&) {
      std::call_once(once, [&] {
        std::error_code ignored;
        fs::create_symlink(c.target, directory / c.entry, ignored);
      });
    });

    const CollectionOutcome first = rig.dm.SincronizarRegistroPto();
    vx.SetEventSink({});

    EXPECT_TRUE(first.ok) << first.error;
    ASSERT_EQ(first.clocks.size(), 2u);
    EXPECT_FALSE(first.clocks[0].collected);
    EXPECT_EQ(first.clocks[0].failure, ClockFailure::kWorkDirectory);
    EXPECT_THAT(first.clocks[0].error, HasSubstr(directory.string()));
    EXPECT_TRUE(first.clocks[1].collected) << first.clocks[1].error;
    EXPECT_EQ(first.FailedClocks(), 1);
    EXPECT_THAT(rig.NsrsOf("00071000000000001"), IsEmpty());
    EXPECT_THAT(rig.NsrsOf("00071000000000002"), Not(IsEmpty()));
    bool named = false;
    for (const std::string& line : rig.LogLines()) {
      if (line.rfind("Erro|", 0) == 0 && line.find(directory.string()) != std::string::npos) {
        named = true;
      }
    }
    EXPECT_TRUE(named) << "no Erro line names " << directory;

    // With the entry gone the clock's punches come in, once.
    const CollectionOutcome second = rig.dm.SincronizarRegistroPto();
    ASSERT_EQ(second.clocks.size(), 2u);
    EXPECT_TRUE(second.clocks[0].collected) << second.clocks[0].error;
    EXPECT_EQ(rig.NsrsOf("00071000000000001").size(), rig.NsrsOf("00071000000000002").size());
  }
}

// The clock's model string is gone by the time its export ends: its lines
// are not read with a layout chosen for no model of its own (in a fresh
// process, none at all), and the outcome says the clock was not collected
// rather than "collected, 0 imported". Once the model is back the punches go
// in.
TEST_F(CollectionSafety, ModelThatCannotBeReadAtImportTimeIsNoCollection) {
  vx.AddPunch("12034567899", Packed(2024, 6, 20, 8, 5));
  other.AddPunch("13045678903", Packed(2024, 6, 20, 8, 6));
  db::Connection editor;
  editor.SetConnectionString(rig.dm.Conexao.ConnectionString());
  std::once_flag once;
  vx.SetEventSink([&](const std::string&) {
    std::call_once(
        once, [&] { editor.Execute("UPDATE REP_MODELO SET DESCRICAO=NULL WHERE ID_MODELO=1"); });
  });

  const CollectionOutcome first = rig.dm.SincronizarRegistroPto();

  EXPECT_EQ(rig.Count("REP_MOVIMENTACAO"), 0);
  ASSERT_EQ(first.clocks.size(), 2u);
  for (const ClockOutcome& clock : first.clocks) {
    EXPECT_FALSE(clock.collected) << clock.numero_serie;
    EXPECT_EQ(clock.failure, ClockFailure::kUnknownModel) << clock.numero_serie;
  }
  EXPECT_EQ(first.FailedClocks(), 2);

  vx.SetEventSink({});
  editor.Execute("UPDATE REP_MODELO SET DESCRICAO='VX7100' WHERE ID_MODELO=1");
  const CollectionOutcome second = rig.dm.SincronizarRegistroPto();
  EXPECT_THAT(rig.NsrsOf("00071000000000001"), ElementsAre("000000001"));
  EXPECT_THAT(rig.NsrsOf("00071000000000002"), ElementsAre("000000001"));
  EXPECT_TRUE(second.clocks[0].collected);
  EXPECT_TRUE(second.clocks[1].collected);
}

// Two serial numbers that differ only in characters the directory name
// replaces: exported at the same time (the quick clock ends while the slow
// one is still writing its file), each clock reads only what its own export
// wrote. In one shared directory the quick clock stored half of the slow
// clock's records under its own serial number.
TEST(ClockDirectories, SerialsWithTheSameDirectoryNameKeepTheirPunchesApart) {
  SyncRig rig;
  AddModels(rig);
  rig.dm.Configuracao.collect_workers = 2;
  vxsim::Simulator slow{VxSerial("VX.0001")};
  vxsim::Simulator quick{VxSerial("VX_0001")};
  slow.GenerateUsers(5);
  slow.GeneratePunches(30000);
  slow.SetReplyDelay(std::chrono::milliseconds(40));
  quick.SetReplyDelay(std::chrono::milliseconds(100));
  quick.AddPunch("13045678903", Packed(2024, 6, 20, 9, 1));
  quick.AddPunch("13045678903", Packed(2024, 6, 20, 9, 2));
  AddClock(rig, 1, "VX.0001", "127.0.0.1", std::to_string(slow.Start()));
  AddClock(rig, 1, "VX_0001", "127.0.0.1", std::to_string(quick.Start()));

  const CollectionOutcome outcome = rig.dm.SincronizarRegistroPto();

  EXPECT_EQ(rig.NsrsOf("VX.0001").size(), 30000u);
  EXPECT_THAT(rig.NsrsOf("VX_0001"), ElementsAre("000000001", "000000002"));
  ASSERT_EQ(outcome.clocks.size(), 2u);
  for (const ClockOutcome& clock : outcome.clocks) {
    EXPECT_TRUE(clock.collected) << clock.numero_serie << ": " << clock.error;
  }
}

TEST(ClockDirectoryName, KeepsLettersDigitsDashAndUnderscore) {
  EXPECT_EQ(ClockDirectoryName("00071000000000001"), "00071000000000001");
  EXPECT_EQ(ClockDirectoryName("REP-01_a"), "REP-01_a");
  EXPECT_EQ(ClockDirectoryName("../x y\\z:é"), "___x_y_z___");
  EXPECT_EQ(ClockDirectoryName(""), "_");
  // Names of one step never meet, not even where only case tells them apart
  // or where a suffix would give another clock's own name.
  EXPECT_THAT(ClockDirectoryNames({"A.1", "A_1", "A_1-2", "a_1", "B"}),
              ElementsAre("A_1", "A_1-3", "A_1-2", "a_1-4", "B"));
}

}  // namespace
}  // namespace pontalis::test
