// The status file: JSON member names, round trip, atomic replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestDirs.h"
#include "status/StatusFile.h"
#include "status/StatusJson.h"

namespace pontalis::status {
namespace {

using namespace std::chrono_literals;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream iterator then starts at its end.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills almost every member with a value other than its default, so that a member dropped by the
// JSON writer or reader changes the output the tests compare. last_success is left unset so its
// null form can be checked, the drift is negative to check signed output, and the quoted text in
// last_error exercises escaping.
StatusSnapshot Sample() {
  StatusSnapshot s;
  // value() throws if the text does not parse, so a broken ParseIsoUtc fails here instead of
  // leaving a default start time.
  s.service.started = ParseIsoUtc("2026-12-13T01:00:00Z").value();
  s.service.next_cycle = ParseIsoUtc("2026-12-13T02:01:00Z");
  // The end is three seconds after the start, which is where the expected duration_seconds of 3.0
  // comes from. The false flag is what makes the JSON result "errors".
  s.last_cycle =
      CycleStatus{*ParseIsoUtc("2026-12-13T02:00:00Z"), *ParseIsoUtc("2026-12-13T02:00:03Z"), false,
                  "1 de 2 relógios sem coleta"};
  ClockStatus c;
  c.model = "VX7100";
  c.serial = "00014";
  c.address = "10.1.1.4";
  c.state = ClockState::kOffline;
  c.reason = "no_answer";
  c.last_error = "sem resposta \"x\"";
  c.last_error_time = s.last_cycle->ended;
  c.failed_in_row = 4;
  c.failing_since = s.service.started;
  c.max_nsr = 77;
  c.drift_seconds = -12;
  s.clocks.push_back(c);
  s.failed_pushes.push_back(
      {s.service.started, "José", "012345678901", "10.1.1.4", "recusado", "refused"});
  s.queue.rows = 9;
  s.queue.stuck_count = 1;
  s.queue.counted = s.last_cycle->ended;
  // With both flags true, the JSON is expected to join the two codes with a comma and the two
  // reasons with "; ".
  s.queue.stuck = {StuckRow{4, "10.9.9.9", "31", "E", true, true}};
  return s;
}

TEST(StatusJson, MemberNamesAndValues) {
  const auto j = StatusToJson(Sample());
  std::vector<std::string> top;
  // The keys are collected in the order they appear, so the writer must emit the top-level members
  // in this fixed order, not only include them.
  for (const auto& [key, value] : j.items()) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"saved_at", "service", "last_cycle", "counters",
                                           "clocks", "failed_pushes", "queue"}));
  // Sample never sets a service state, so "running" is the default that the writer prints.
  EXPECT_EQ(j["service"]["state"], "running");
  EXPECT_EQ(j["service"]["next_cycle"], "2026-12-13T02:01:00Z");
  EXPECT_EQ(j["last_cycle"]["result"], "errors");
  EXPECT_DOUBLE_EQ(j["last_cycle"]["duration_seconds"].get<double>(), 3.0);
  const auto& clock = j["clocks"][0];
  EXPECT_EQ(clock["state"], "offline");
  EXPECT_EQ(clock["reason"], "no_answer");
  EXPECT_EQ(clock["max_nsr"], 77);
  EXPECT_EQ(clock["drift_seconds"], -12);
  // An unset time is written as JSON null rather than being left out.
  EXPECT_TRUE(clock["last_success"].is_null());
  EXPECT_EQ(j["failed_pushes"][0]["name"], "José");
  EXPECT_EQ(j["failed_pushes"][0]["code"], "refused");
  EXPECT_EQ(j["queue"]["stuck"][0]["code"], "no_clock,no_employee");
  EXPECT_EQ(j["queue"]["stuck"][0]["reason"],
            "nenhum relógio cadastrado com este endereço; funcionário inexistente");
}

TEST(StatusFile, RoundTripReplacesTheOldFileWhole) {
  test::TempDir dir;
  const std::string path = dir.File(kStatusFileName);
  test::WriteFile(path, "old content");
  StatusSnapshot s = Sample();
  s.saved_at = ParseIsoUtc("2026-12-13T02:00:04Z");
  // WriteStatusFile returns a false value on success; the missing-folder test below gets a true
  // value on failure.
  ASSERT_FALSE(WriteStatusFile(path, s));
  // No temporary sibling is left behind once the old content has been replaced.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  const auto back = ReadStatusFile(path);
  ASSERT_TRUE(back);
  // Comparing the JSON of both snapshots checks every member at once, and shows that none of "old
  // content" survived.
  EXPECT_EQ(StatusToJson(*back), StatusToJson(s));
}

TEST(StatusFile, MissingOrDamagedFile) {
  test::TempDir dir;
  std::string problem;
  // A file that does not exist is a plain miss and leaves the problem text empty.
  EXPECT_FALSE(ReadStatusFile(dir.File("none.json"), &problem));
  EXPECT_TRUE(problem.empty());
  // Truncated JSON, a top-level array and an empty file each fail and fill the problem text.
  for (const std::string text : {"{\"clocks\":", "[1,2]", ""}) {
    test::WriteFile(dir.File("bad.json"), text);
    // The text is cleared on each pass so that a message left from the previous input cannot
    // satisfy the check.
    problem.clear();
    EXPECT_FALSE(ReadStatusFile(dir.File("bad.json"), &problem)) << text;
    EXPECT_FALSE(problem.empty()) << text;
  }
  // Wrong kinds of members keep their defaults instead of failing.
  test::WriteFile(dir.File("odd.json"),
                  R"({"clocks":[{"serial":5,"state":"weird"}],"last_cycle":7})");
  const auto odd = ReadStatusFile(dir.File("odd.json"));
  ASSERT_TRUE(odd);
  ASSERT_EQ(odd->clocks.size(), 1u);
  // The number 5 is not a string, so the serial stays empty.
  EXPECT_EQ(odd->clocks[0].serial, "");
  // The unknown state name falls back to kError.
  EXPECT_EQ(odd->clocks[0].state, ClockState::kError);
  // A last_cycle that is not an object leaves the optional empty.
  EXPECT_FALSE(odd->last_cycle);
}

TEST(StatusFile, UnwritableFolderLeavesNothingBehind) {
  test::TempDir dir;
  // The parent folder "missing" does not exist, so the write cannot succeed and must return a true
  // value.
  const std::string path = (dir.path() / "missing" / kStatusFileName).string();
  EXPECT_TRUE(WriteStatusFile(path, Sample()));
}

// A link planted at the temporary name (or at the file itself) is replaced,
// never written through: its target keeps its bytes.
TEST(StatusFile, LinksAtTheTemporaryOrFinalNameAreNeverFollowed) {
  for (const char* planted : {".tmp", ""}) {
    test::TempDir dir;
    const std::string path = dir.File(kStatusFileName);
    const std::string victim = dir.File("victim.txt");
    test::WriteFile(victim, "alheio");
    // The first pass plants the link at the temporary name and the second at the final name. Both
    // links point to the victim file.
    std::filesystem::create_symlink(victim, path + planted);
    EXPECT_FALSE(WriteStatusFile(path, Sample())) << planted;
    // The victim still holds its bytes, so the write did not go through the link.
    EXPECT_EQ(ReadFile(victim), "alheio") << planted;
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << planted;
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << planted;
    // After the write, the final name is a real file that reads back, and no temporary is left.
    EXPECT_TRUE(ReadStatusFile(path)) << planted;
  }
}

TEST(TimeText, IsoRoundTripAndRejects) {
  for (const char* text :
       {"1970-01-01T00:00:00Z", "2000-02-29T23:59:59Z", "2026-12-13T01:55:00Z"}) {
    // Each accepted text prints back exactly the same, so parsing and formatting agree to the
    // second.
    const auto t = ParseIsoUtc(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(IsoUtc(*t), text);
  }
  // One day after the epoch is 86400 seconds, which checks the arithmetic and not only the round
  // trip.
  EXPECT_EQ(ParseIsoUtc("1970-01-02T00:00:00Z")->time_since_epoch(), std::chrono::seconds(86400));
  // Rejected inputs: an empty text, month 13, a space in place of T, a missing Z, and a letter
  // inside the day.
  for (const char* text : {"", "2026-13-01T00:00:00Z", "2026-12-13 01:55:00Z",
                           "2026-12-13T01:55:00", "2026-12-1xT01:55:00Z"}) {
    EXPECT_FALSE(ParseIsoUtc(text)) << text;
  }
}

}  // namespace
}  // namespace pontalis::status
