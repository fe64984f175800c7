#include "sync/LineReader.h"

#include <cstring>
#include <stdexcept>

namespace pontalis {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
// What a text editor may put before the first line of a file it saves as
// UTF-8; no line of a punch file starts with it.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkBytes = 3;

}  // namespace

LineReader::LineReader(const std::string& path, std::size_t keep)
    : in_(path, std::ios::binary), keep_(keep), buffer_(kBlockBytes) {}

bool LineReader::Fill() {
  if (!in_.is_open() || in_.eof()) return false;
  in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (in_.bad()) throw std::runtime_error("falha ao ler o arquivo");
  start_ = 0;
  end_ = static_cast<std::size_t>(in_.gcount());
  if (first_block_) {
    first_block_ = false;
    if (end_ >= kByteOrderMarkBytes &&
        std::memcmp(buffer_.data(), kByteOrderMark, kByteOrderMarkBytes) == 0) {
      start_ = kByteOrderMarkBytes;
    }
  }
  return end_ > start_;
}

bool LineReader::Next(std::string& line) {
  line.clear();
  bool any = false;
  std::size_t length = 0;  // bytes of the line, kept or not
  for (;;) {
    if (start_ == end_ && !Fill()) break;
    any = true;
    const char* begin = buffer_.data() + start_;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', end_ - start_));
    const std::size_t piece = lf != nullptr ? static_cast<std::size_t>(lf - begin) : end_ - start_;
    // One byte beyond `keep` marks the line as longer than that.
    const std::size_t room = keep_ + 1 > line.size() ? keep_ + 1 - line.size() : 0;
    line.append(begin, piece < room ? piece : room);
    length += piece;
    start_ += piece;
    if (lf != nullptr) {
      ++start_;
      break;
    }
  }
  if (!any) return false;
  if (length <= keep_ && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace pontalis
