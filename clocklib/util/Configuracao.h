#ifndef VEXOR_UTIL_CONFIGURACAO_H
#define VEXOR_UTIL_CONFIGURACAO_H

#include <string>

namespace vexor {

// The library's optional settings file: "Vexor7100.ini" in the current working directory.
inline constexpr const char* kConfiguracaoStem = "Vexor7100";
inline constexpr const char* kConfiguracaoExtensao = "ini";
inline constexpr int kTimeoutPadrao = 10;  // seconds
inline constexpr int kTimeoutMaximo = 255;

// What one line of the settings file asks for. Keys are case-sensitive prefixes with no blanks
// around "=":
//   "DEBUG=SIM..."        debug logging on (the rest of the line is ignored)
//   "CAMINHO_LOG=<dir>"   log directory, at least 2 characters
//   "TIMEOUT=<digits>"    reply timeout in seconds, 0 to 255
// Any other line, and a key whose value breaks these rules, is ignored.
struct SettingsLine {
  enum class Kind { kIgnored, kDebug, kLogDirectory, kTimeout };
  Kind kind = Kind::kIgnored;
  std::string log_directory;
  int timeout_seconds = 0;
};

SettingsLine ParseSettingsLine(const char* line);

}  // namespace vexor

#endif
