#include "status/StatusFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "status/FileMoveOver.h"
#include "status/StatusJson.h"

namespace pontalis::status {

std::optional<std::string> WriteStatusFile(const std::string& path,
                                           const StatusSnapshot& snapshot) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot create " + temp;
    out << StatusToJson(snapshot).dump(2, ' ', false,
                                       nlohmann::ordered_json::error_handler_t::replace)
        << "\n";
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return "cannot write " + temp;
    }
  }
  if (auto failure = MoveFileOver(temp, path)) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return "cannot replace " + path + ": " + *failure;
  }
  return std::nullopt;
}

std::optional<StatusSnapshot> ReadStatusFile(const std::string& path, std::string* problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return StatusFromJson(nlohmann::ordered_json::parse(text.str()));
  } catch (const std::exception& e) {
    if (problem != nullptr) *problem = path + ": " + e.what();
    return std::nullopt;
  }
}

}  // namespace pontalis::status
