#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace pontalis {

// Reads a text file line by line, a line ending at LF (a CR before it is
// dropped); a UTF-8 byte-order mark before the first line is passed over.
// Whatever a line holds, at most `keep` of its bytes are kept: a file
// without line ends cannot make a line take all memory. A line cut that way
// is still longer than `keep` bytes when returned, so a check of its length
// still sees it too long.
class LineReader {
 public:
  explicit LineReader(const std::string& path, std::size_t keep = 1024);

  bool IsOpen() const { return in_.is_open(); }
  // The next line; false at the end of the file. Throws std::runtime_error
  // when the file cannot be read.
  bool Next(std::string& line);

 private:
  bool Fill();

  std::ifstream in_;
  std::size_t keep_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool first_block_ = true;
};

}  // namespace pontalis
