// The device library's settings file: the fuzz input is "Vexor7100.ini",
// read line by line through the library's text file and settings-line reader
// the way the command processor reads it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "util/CArquivo.h"
#include "util/Configuracao.h"

namespace {

std::string& Scratch() {
  static std::string dir;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("pontalis-fuzz-settings-" + std::to_string(static_cast<long>(::getpid())));
  fs::create_directories(dir);
  Scratch() = dir.string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(Scratch() + "/Vexor7100.ini", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vexor::CArquivo file(vexor::kConfiguracaoStem, Scratch().c_str(), vexor::kConfiguracaoExtensao,
                       false, 0);
  if (!file.ArquivoOK()) std::abort();
  file.PosicionaInicio();
  char line[vexor::kTamanhoLinha];
  std::size_t lines = 0;
  while (file.Ler_linha(line)) {
    if (std::memchr(line, '\0', sizeof line) == nullptr) std::abort();
    const vexor::SettingsLine s = vexor::ParseSettingsLine(line);
    if (s.kind == vexor::SettingsLine::Kind::kTimeout &&
        (s.timeout_seconds < 0 || s.timeout_seconds > vexor::kTimeoutMaximo)) {
      std::abort();
    }
    if (s.kind == vexor::SettingsLine::Kind::kLogDirectory && s.log_directory.size() < 2) {
      std::abort();
    }
    if (++lines > size + 1) std::abort();  // every line consumes at least one byte
  }
  return 0;
}
