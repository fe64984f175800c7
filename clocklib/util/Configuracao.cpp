/*
 * Turns one settings line into a SettingsLine by matching key prefixes and checking each value.
 */
#include "util/Configuracao.h"

#include <cstring>

#include "util/base.h"

namespace vexor {

SettingsLine ParseSettingsLine(const char* line) {
  SettingsLine result;
  if (line == nullptr) return result;
  const std::size_t length = std::strlen(line);
  if (std::strncmp(line, "DEBUG=SIM", 9) == 0) {
    result.kind = SettingsLine::Kind::kDebug;
  } else if (std::strncmp(line, "CAMINHO_LOG=", 12) == 0) {
    // More than 13 characters means at least 2 after "CAMINHO_LOG=".
    if (length > 13) {
      result.kind = SettingsLine::Kind::kLogDirectory;
      result.log_directory = line + 12;
    }
  } else if (std::strncmp(line, "TIMEOUT=", 8) == 0) {
    const char* value = line + 8;
    if (length > 8 && base::Numerico(value)) {
      // Leading zeros are allowed, so accumulate with a cap instead of trusting the length.
      int seconds = 0;
      // Stopping once the value passes 255 keeps long digit runs from overflowing; "TIMEOUT=0030"
      // gives 30, "TIMEOUT=300" is ignored.
      for (const char* p = value; *p != '\0' && seconds <= kTimeoutMaximo; ++p) {
        seconds = seconds * 10 + (*p - '0');
      }
      if (seconds <= kTimeoutMaximo) {
        result.kind = SettingsLine::Kind::kTimeout;
        result.timeout_seconds = seconds;
      }
    }
  }
  return result;
}

}  // namespace vexor
