// Stand-in for the outside connection library: answers the database
// connection string through the same export and call contract.
//   1. the environment variable VARZO_CONEXAO, when set and not empty;
//   2. else the first line of "Varzo_Con.ini" beside this library;
//   3. else the SQLite database "Pontalis.db" beside the executable.
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/ExecutablePath.h"
#include "platform/ConnectionLibrary.h"
#include "platform/DynamicLibrary.h"
#include "sync/db/ConnectionString.h"

namespace {

std::string Trim(std::string text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || !std::getline(file, line)) return {};
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 byte order mark
  return Trim(line);
}

std::string ConnectionStringToAnswer() {
  if (const char* env = std::getenv("VARZO_CONEXAO"); env != nullptr && *env != '\0') return env;
  const std::string here = pontalis::ModuleDirectoryOf(reinterpret_cast<const void*>(&FirstLineOf));
  std::string from_file = FirstLineOf(here + "Varzo_Con.ini");
  if (!from_file.empty()) return from_file;
  return "Provider=SQLite;Data Source=" +
         pontalis::db::AdoValue(pontalis::ExecutableDirectory() + "Pontalis.db");
}

}  // namespace

extern "C" PONTALIS_EXPORT void PONTALIS_STDCALL ConexaoVarzo(pontalis::OleStr* connection_string,
                                                              std::int32_t /*reserved*/) {
  if (connection_string == nullptr) return;
  try {
    *connection_string = pontalis::OleStringFromUtf8(ConnectionStringToAnswer());
  } catch (...) {
    // Nothing may cross the C boundary; the caller sees an empty string.
    *connection_string = nullptr;
  }
}
