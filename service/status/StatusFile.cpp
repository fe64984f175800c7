#include "status/StatusFile.h"

#include <cstdio>

#include "platform/NoFollowFile.h"
#include "status/FileMoveOver.h"
#include "status/StatusJson.h"

namespace pontalis::status {

std::optional<std::string> WriteStatusFile(const std::string& path,
                                           const StatusSnapshot& snapshot) {
  const std::string temp = path + ".tmp";
  // A stale temporary file (or a link planted at its name) is removed as a
  // name; the new one is created exclusively, so nothing is written through
  // a link. The rename then replaces whatever has the final name, a link
  // included, without following it.
  if (!RemoveName(temp)) return "cannot remove " + temp;
  {
    FilePtr out = OpenNoFollow(temp, NoFollowMode::kCreateNew);
    if (!out) return "cannot create " + temp;
    const std::string text = StatusToJson(snapshot).dump(
                                 2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                             "\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    if (std::fclose(out.release()) != 0 || !written) {
      RemoveName(temp);
      return "cannot write " + temp;
    }
  }
  if (auto failure = MoveFileOver(temp, path)) {
    RemoveName(temp);
    return "cannot replace " + path + ": " + *failure;
  }
  return std::nullopt;
}

std::optional<StatusSnapshot> ReadStatusFile(const std::string& path, std::string* problem) {
  FilePtr in = OpenNoFollow(path, NoFollowMode::kRead);
  if (!in) return std::nullopt;
  std::string text;
  char chunk[16 * 1024];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;) {
    text.append(chunk, n);
  }
  try {
    return StatusFromJson(nlohmann::ordered_json::parse(text));
  } catch (const std::exception& e) {
    if (problem != nullptr) *problem = path + ": " + e.what();
    return std::nullopt;
  }
}

}  // namespace pontalis::status
