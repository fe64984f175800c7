/*
 * Each library call runs from its own scratch directory. The constructor reads the settings file
 * in the start directory and copies it into the scratch directory, replacing the three keys the
 * tool controls. It then makes the scratch directory the process's current directory. The
 * destructor changes back to the start directory, appends the logs to the technician's log
 * directory and deletes the scratch directory. The object must therefore outlive the library call.
 * Exchange reads the transport log while the scratch directory still exists.
 */
#include "Workspace.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

namespace vx7100tool {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSettingsFile = "Vexor7100.ini";
constexpr const char* kCommandLogStem = "LogComunica";
constexpr const char* kTransportLogStem = "VX7100_BaseCom";
constexpr int kLibraryDefaultTimeout = 10;
// A TIMEOUT= value above this is dropped, not clamped.
constexpr int kLibraryMaxTimeout = 255;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// A TIMEOUT= value as the library takes it: digits only, 0 to 255.
std::optional<int> TimeoutValue(const std::string& value) {
  if (value.empty()) return std::nullopt;
  int seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
    // The bound is checked inside the loop, so the total never grows far: "256" fails at 256,
    // while "0000255" passes as 255.
    if (seconds > kLibraryMaxTimeout) return std::nullopt;
  }
  return seconds;
}

// Tries up to 100 random names in the temp directory. create_directory returns false when the name
// already exists, so a clash just moves on to the next number.
fs::path MakeScratch() {
  std::random_device seed;
  std::mt19937_64 random(seed() ^ static_cast<unsigned long long>(
                                      std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = fs::temp_directory_path() / ("vx7100-" + std::to_string(random()));
    if (fs::create_directory(dir)) return dir;
  }
  throw fs::filesystem_error("no scratch directory", fs::temp_directory_path(),
                             std::make_error_code(std::errc::file_exists));
}

// The target is opened for appending, so this call's lines follow what the technician's log
// already holds. If either stream fails to open, nothing is copied.
void Append(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::app);
  if (in && out) out << in.rdbuf();
}

}  // namespace

Workspace::Workspace(std::optional<int> timeout_seconds)
    : start_(fs::current_path()), log_directory_(start_) {
  std::vector<std::string> kept;
  std::optional<int> own_timeout;
  std::ifstream settings(start_ / kSettingsFile, std::ios::binary);
  for (std::string line; std::getline(settings, line);) {
    line = WithoutLineEnd(line);
    if (StartsWith(line, "DEBUG=SIM")) {
      keep_transport_log_ = true;
    } else if (StartsWith(line, "CAMINHO_LOG=")) {
      // substr(12) drops the 12 characters of "CAMINHO_LOG=". A relative path resolves against the
      // start directory.
      const fs::path dir = Absolute(line.substr(12));
      std::error_code ec;
      // A path of one character or none, or a path that is not an existing directory, leaves logs
      // in the start directory.
      if (line.size() > 13 && fs::is_directory(dir, ec)) log_directory_ = dir;
    } else if (StartsWith(line, "TIMEOUT=")) {
      if (auto value = TimeoutValue(line.substr(8))) own_timeout = value;
    } else {
      kept.push_back(line);
    }
  }
  // The order is --timeout, then the technician's TIMEOUT=, then 10. For example, no option with
  // TIMEOUT=30 gives 30.
  timeout_ = timeout_seconds.value_or(own_timeout.value_or(kLibraryDefaultTimeout));

  scratch_ = MakeScratch();
  {
    // The inner block closes the file before the directory changes and before any library call
    // reads it.
    std::ofstream ini(scratch_ / kSettingsFile, std::ios::binary);
    for (const std::string& line : kept) ini << line << "\r\n";
    ini << "DEBUG=SIM\r\n"
        << "TIMEOUT=" << timeout_ << "\r\n";
  }
  // From here on, the library's relative file names resolve inside the scratch directory.
  fs::current_path(scratch_);
}

Workspace::~Workspace() {
  std::error_code ec;
  // The error is captured, not thrown, so the logs are still handed back and the scratch directory
  // still removed.
  fs::current_path(start_, ec);
  HandBackLogs();
  fs::remove_all(scratch_, ec);
}

std::string Workspace::Absolute(const std::string& path) const {
  const fs::path p(path);
  // lexically_normal folds "." and ".." without touching the disk: start /home/t with "../out"
  // gives /home/out.
  return (p.is_absolute() ? p : start_ / p).lexically_normal().string();
}

std::vector<Packet> Workspace::Exchange() const {
  std::vector<Packet> packets;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch_, ec)) {
    if (!StartsWith(entry.path().filename().string(), kTransportLogStem)) continue;
    std::ifstream log(entry.path(), std::ios::binary);
    for (std::string line; std::getline(log, line);) {
      // "Enviado: Command: %d, ..." and "Recebido: Command: %d, ..." behind the time stamp.
      for (const auto& [marker, sent] :
           {std::pair{"Enviado: Command: ", true}, std::pair{"Recebido: Command: ", false}}) {
        const std::size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        // stoi reads the digits after the marker and stops at the comma. A line with no number
        // there throws and adds no packet.
        try {
          packets.push_back(Packet{sent, std::stoi(line.substr(at + std::strlen(marker)))});
        } catch (const std::exception&) {
        }
      }
    }
  }
  return packets;
}

void Workspace::HandBackLogs() const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch_, ec)) {
    const std::string name = entry.path().filename().string();
    // Command logs are always handed back. Transport logs are handed back only if the technician's
    // settings had DEBUG=SIM, because the scratch settings switch them on in every case.
    if (StartsWith(name, kCommandLogStem) ||
        (keep_transport_log_ && StartsWith(name, kTransportLogStem))) {
      Append(entry.path(), log_directory_ / name);
    }
  }
}

}  // namespace vx7100tool
