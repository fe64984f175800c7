// The symbols of the shared library, read from its dynamic symbol table, and
// the module-definition file that names them for the Windows build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> DefinedDynamicSymbols(const std::string& library) {
  const std::string command = "nm -D --defined-only '" + library + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::vector<std::string> names;
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, kind, name;
    if (fields >> address >> kind >> name) names.push_back(name);
  }
  return names;
}

TEST(ExportSurface, OnlyTheExportsOfTheModuleDefinitionAreVisible) {
  // The module-definition file: the 36 names with ordinals 1 to 36 in
  // ascending ASCII order.
  std::ifstream def(VEXOR_DEF_FILE);
  std::string line;
  std::getline(def, line);
  EXPECT_EQ(line, "LIBRARY Vexor7100");
  std::getline(def, line);
  EXPECT_EQ(line, "EXPORTS");
  std::vector<std::string> names;
  const std::regex entry(R"(\s+(VX7100_\w+) @(\d+))");
  for (int ordinal = 1; std::getline(def, line); ++ordinal) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, entry)) << line;
    EXPECT_EQ(std::stoi(m[2]), ordinal);
    names.push_back(m[1]);
  }
  ASSERT_EQ(names.size(), 36u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 36u);

  auto exported = DefinedDynamicSymbols(VEXOR_LIBRARY_FILE);
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, names);
}

}  // namespace
