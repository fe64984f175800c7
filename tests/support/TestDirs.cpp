/*
 * Helpers shared by the tests. A temporary directory creates itself with mkdtemp and deletes its
 * whole tree when destroyed. Other helpers give the source and binary folders, cut a script file
 * into statements, and write a file, throwing when the write fails.
 */
#include "TestDirs.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/ExecutablePath.h"

namespace pontalis::test {

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp replaces the six trailing X characters in place, so the string's own buffer is passed.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing; a tree that cannot be removed
  // stays.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path SourceDir() { return PONTALIS_SOURCE_DIR; }

std::filesystem::path BinaryDir() { return ExecutableDirectory(); }

std::vector<std::string> ScriptStatements(const std::filesystem::path& script) {
  std::ifstream file(script);
  if (!file) throw std::runtime_error("cannot read " + script.string());
  std::vector<std::string> statements;
  std::string current;
  std::string line;
  while (std::getline(file, line)) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line.compare(first, 2, "--") == 0) continue;
    current += line + "\n";
    const auto last = line.find_last_not_of(" \t\r");
    // last is valid because the line was just shown to have a non-blank character; a ';' inside a
    // line never ends a statement.
    if (line[last] == ';') {
      // Cuts from the final ';' onward, so "INSERT ...;  \n" becomes "INSERT ..." without
      // semicolon or line end.
      current.erase(current.find_last_of(';'));
      statements.push_back(current);
      current.clear();
    }
  }
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) statements.push_back(current);
  return statements;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace pontalis::test
