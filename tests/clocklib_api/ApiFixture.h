// A simulated clock on loopback and a working directory of the test's own,
// where the settings file, the logs and the exported files land.
#pragma once

#include <Vexor7100.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Simulator.h"
#include "TempDir.h"

namespace vexor::api_test {

inline constexpr const char* kIp = "127.0.0.1";
inline constexpr const char* kKey = "0";

// PIS numbers with a valid check digit.
inline constexpr const char* kPis1 = "12345678900";
inline constexpr const char* kPis2 = "11111111116";
inline constexpr const char* kPis3 = "22222222221";

class ApiTest : public ::testing::Test {
 protected:
  explicit ApiTest(vxsim::Config config = {}) : sim_(config), cwd_(dir_.path()) {
    // Silences end after one second instead of ten.
    test::WriteFile(dir_.path() / "Vexor7100.ini", "TIMEOUT=1\n");
    port_ = std::to_string(sim_.Start());
  }

  const char* port() const { return port_.c_str(); }
  std::string out_dir() const { return dir_.str(); }

  // Files in the working directory whose names start with `prefix`.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& name : dir_.Files()) {
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
  }

  std::vector<std::string> Lines(const std::string& name) const {
    std::ifstream in(dir_.path() / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The one file starting with `prefix`, as lines; fails the test otherwise.
  std::vector<std::string> OnlyFile(const std::string& prefix) const {
    const auto files = FilesStartingWith(prefix);
    EXPECT_EQ(files.size(), 1u) << prefix;
    return files.empty() ? std::vector<std::string>{} : Lines(files.front());
  }

  std::string CommandLog() const {
    const auto logs = FilesStartingWith("LogComunica_");
    return logs.empty() ? std::string() : test::ReadFile(dir_.path() / logs.front());
  }

  // Requests of one code the clock received, oldest first.
  std::vector<vxsim::TrafficEntry> Requests(std::uint16_t code) const {
    std::vector<vxsim::TrafficEntry> found;
    for (const auto& e : sim_.Received()) {
      if (e.header.command == code) found.push_back(e);
    }
    return found;
  }

  vxsim::Simulator sim_;
  test::TempDir dir_;
  test::ScopedCwd cwd_;
  std::string port_;
};

}  // namespace vexor::api_test
