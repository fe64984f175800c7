#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/LogSink.h"

namespace pontalis::test {

// A fresh directory under the system temp folder, removed with everything in
// it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "pontalis");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Keeps every log line for the test to inspect.
class RecordingLog : public LogSink {
 public:
  struct Line {
    std::string tipo;
    std::string msg;
  };
  void GeraLog(const std::string& tipo, const std::string& msg) override {
    lines.push_back({tipo, msg});
  }
  std::vector<Line> lines;
};

// The source tree, for schema scripts and fixtures.
std::filesystem::path SourceDir();
// The folder of the running test program, where the build puts every binary.
std::filesystem::path BinaryDir();

// Statements of a script file, split at ";" that ends a line; "--" comment
// lines dropped.
std::vector<std::string> ScriptStatements(const std::filesystem::path& script);

void WriteFile(const std::filesystem::path& path, const std::string& text);

}  // namespace pontalis::test
