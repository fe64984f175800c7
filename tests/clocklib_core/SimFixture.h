#ifndef VEXOR_TESTS_SIMFIXTURE_H
#define VEXOR_TESTS_SIMFIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Simulator.h"
#include "TempDir.h"

namespace vexor::test {

// A simulated clock on 127.0.0.1 and a working directory of the test's own, where the settings
// file and the command logs land.
class SimTest : public ::testing::Test {
 protected:
  explicit SimTest(vxsim::Config config = {}) : cwd_(dir_.path()), sim_(std::move(config)) {
    port_ = sim_.Start();
    port_text_ = std::to_string(port_);
  }

  void Settings(const std::string& text) { WriteFile(dir_.path() / "Vexor7100.ini", text); }

  // The file whose name starts with `prefix` in `dir` (the working directory by default).
  std::string LogStartingWith(const std::string& prefix, const TempDir* dir = nullptr) const {
    const TempDir& d = dir != nullptr ? *dir : dir_;
    for (const auto& name : d.Files()) {
      if (name.rfind(prefix, 0) == 0) return ReadFile(d.path() / name);
    }
    return "";
  }
  std::string CommandLog() const { return LogStartingWith("LogComunica_"); }

  // Requests the clock received, oldest first.
  std::vector<vxsim::TrafficEntry> Requests() const { return sim_.Received(); }
  std::vector<std::uint16_t> RequestCodes() const {
    std::vector<std::uint16_t> codes;
    for (const auto& e : sim_.Received()) codes.push_back(e.header.command);
    return codes;
  }

  TempDir dir_;
  ScopedCwd cwd_;
  vxsim::Simulator sim_;
  std::uint16_t port_ = 0;
  std::string port_text_;
};

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace vexor::test

#endif
