// Runs one call of an export against a simulated clock of its own, many such
// calls at the same time: each case starts its own clock, shows it its
// content and script, calls the library once and notes the result, the time
// the call took and the files it left.
#pragma once

#include <Vexor7100.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "Simulator.h"
#include "TempDir.h"

namespace vexor::api_test {

// Reply timeout of the cases, in seconds; every call must end within 3 times it.
inline constexpr int kHostileTimeout = 1;

struct HostileCase {
  std::string name;
  vxsim::Config config;
  std::function<void(vxsim::Simulator&)> setup;
  // One call of the library against the clock's port, writing into `dir`.
  std::function<int(const char* port, const char* dir)> call;
  int expected;
  std::size_t lines = 0;  // lines of the one file a successful export leaves
};

struct HostileOutcome {
  int result = 0;
  double seconds = 0;
  std::vector<std::string> files;
  std::size_t lines = 0;  // of the first file
};

inline HostileOutcome RunHostileCase(const HostileCase& c) {
  vxsim::Simulator sim(c.config);
  const std::string port = std::to_string(sim.Start());
  if (c.setup) c.setup(sim);
  const test::TempDir out;
  const auto start = std::chrono::steady_clock::now();
  HostileOutcome o;
  o.result = c.call(port.c_str(), out.str().c_str());
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.files = out.Files();
  if (!o.files.empty()) {
    std::ifstream in(out.path() / o.files.front());
    for (std::string line; std::getline(in, line);) ++o.lines;
  }
  return o;
}

// Runs the cases `parallel` at a time and checks each: its result, its
// duration, and that only a successful call leaves a file, whole.
inline void RunHostileCases(const std::vector<HostileCase>& cases, std::size_t parallel = 16) {
  for (std::size_t first = 0; first < cases.size(); first += parallel) {
    std::vector<std::future<HostileOutcome>> running;
    const std::size_t end = std::min(cases.size(), first + parallel);
    for (std::size_t i = first; i < end; ++i) {
      running.push_back(std::async(std::launch::async, RunHostileCase, std::cref(cases[i])));
    }
    for (std::size_t i = first; i < end; ++i) {
      const HostileCase& c = cases[i];
      const HostileOutcome o = running[i - first].get();
      SCOPED_TRACE(c.name);
      EXPECT_EQ(o.result, c.expected);
      EXPECT_LT(o.seconds, 3.0 * kHostileTimeout);
      if (o.result != VX7100_OK) {
        EXPECT_TRUE(o.files.empty()) << o.files.front();
      } else if (c.lines > 0) {
        ASSERT_EQ(o.files.size(), 1u);
        EXPECT_EQ(o.lines, c.lines);
      }
    }
  }
}

inline std::function<int(const char*, const char*)> ExportPunches() {
  return [](const char* port, const char* dir) {
    return VX7100_ExportaAFDRegistro3("127.0.0.1", "0", port, 0, dir);
  };
}

}  // namespace vexor::api_test
