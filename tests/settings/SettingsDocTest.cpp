// The configure guide's settings table against the keys the program knows:
// a setting added to the code without a row, or a row left behind by a
// setting that is gone, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/Settings.h"

namespace pontalis {
namespace {

const std::string kGuide = std::string(PONTALIS_SOURCE_DIR) + "/docs/configure.md";
const std::string kHeading = "## Settings: `Pontalis.ini`";

// One row of the settings table: the key of its first column and the text of
// its second (the default).
struct Row {
  std::string key;
  std::string default_text;
};

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
  return cells;
}

// The rows of the first table below the settings heading. A first cell that
// is not one word in backticks is kept as it is, so that it shows up as an
// extra key.
std::vector<Row> SettingsRows(std::istream& in) {
  std::vector<Row> rows;
  std::string line;
  bool under_heading = false;
  bool in_table = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!under_heading) {
      under_heading = line == kHeading;
      continue;
    }
    if (line.rfind("## ", 0) == 0) break;  // the next section: no table found
    if (line.empty() || line[0] != '|') {
      if (in_table) break;
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (!in_table) {  // the header row; the separator row follows
      in_table = true;
      std::getline(in, line);
      continue;
    }
    Row row;
    row.key = cells.empty() ? "" : cells[0];
    if (row.key.size() > 2 && row.key.front() == '`' && row.key.back() == '`') {
      row.key = row.key.substr(1, row.key.size() - 2);
    }
    row.default_text = cells.size() > 1 ? cells[1] : "";
    rows.push_back(row);
  }
  return rows;
}

std::string Joined(const std::set<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "(none)" : text;
}

// How the guide writes a default: "empty ..." for an empty text, the number
// first for a number, the text in backticks otherwise. A secret's default is
// not written out.
bool DefaultMatches(const std::string& value, const std::string& cell) {
  if (value == "********") return true;
  if (value.empty()) return cell.rfind("empty", 0) == 0;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    return cell.rfind(value, 0) == 0 && (cell.size() == value.size() || cell[value.size()] == ' ');
  }
  return cell.rfind("`" + value + "`", 0) == 0;
}

TEST(SettingsGuide, TableListsExactlyTheKnownKeysWithTheirDefaults) {
  std::ifstream in(kGuide);
  ASSERT_TRUE(in.is_open()) << "cannot read " << kGuide;
  const std::vector<Row> rows = SettingsRows(in);
  ASSERT_FALSE(rows.empty()) << "no table under \"" << kHeading << "\" in " << kGuide;

  std::map<std::string, std::string> documented;
  std::set<std::string> twice;
  for (const Row& row : rows) {
    if (!documented.emplace(row.key, row.default_text).second) twice.insert(row.key);
  }
  std::set<std::string> missing;
  std::set<std::string> wrong_default;
  std::set<std::string> known;
  for (const auto& [key, value] : SettingsDefaults()) {
    known.insert(key);
    const auto row = documented.find(key);
    if (row == documented.end()) {
      missing.insert(key);
    } else if (!DefaultMatches(value, row->second)) {
      wrong_default.insert(key + " (is \"" + value + "\", guide says \"" + row->second + "\")");
    }
  }
  std::set<std::string> extra;
  for (const auto& [key, text] : documented) {
    if (!known.count(key)) extra.insert(key);
  }

  EXPECT_TRUE(missing.empty()) << "settings without a row in " << kGuide << ": " << Joined(missing);
  EXPECT_TRUE(extra.empty()) << "rows in " << kGuide << " for no known setting: " << Joined(extra);
  EXPECT_TRUE(twice.empty()) << "settings with more than one row: " << Joined(twice);
  EXPECT_TRUE(wrong_default.empty()) << "defaults that differ: " << Joined(wrong_default);
}

}  // namespace
}  // namespace pontalis
