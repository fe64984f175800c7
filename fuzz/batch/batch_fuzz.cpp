// Batch transfer and record splitting: an AFD export or a list export reads a
// table from a clock whose replies are the fuzz input. The first byte picks
// the export, the second the NSR asked for; the rest is the clock's script.
#include <Vexor7100.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "ScriptedClock.h"

namespace {

std::string& Scratch() {
  static std::string dir;
  return dir;
}

int Export(unsigned selector, int nsr, const char* dir) {
  constexpr const char* kIp = "127.0.0.1";
  switch (selector % 7) {
    case 0:
      return VX7100_ExportaAFDRegistro2(kIp, "0", "0", nsr, dir);
    case 1:
      return VX7100_ExportaAFDRegistro4(kIp, "0", "0", nsr, dir);
    case 2:
      return VX7100_ExportaAFDRegistro5(kIp, "0", "0", nsr, dir);
    case 3:
      return VX7100_ListarEmpregadosCadastrados(kIp, "0", "0", dir);
    case 4:
      return VX7100_ListarTodasDigitaisCadastradas(kIp, "0", "0", dir);
    case 5:
      return VX7100_ListarDigitaisEmpregado(kIp, "0", "0", "12345678919", dir);
    default:
      return VX7100_ExportaAFDRegistro3(kIp, "0", "0", nsr, dir);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch() = fuzz::EnterScratchDirectory("batch");
  std::filesystem::create_directories(Scratch() + "/out");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::SetScript(std::span<const std::uint8_t>(data + 2, size - 2));
  const std::string out = Scratch() + "/out";
  const int result = Export(data[0], data[1], out.c_str());
  if (std::getenv("FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "result %d after %zu requests\n", result, fuzz::RequestsSeen());
  }
  // -5: the employee of a template list is unknown to the clock.
  if (result != 1 && result != -1 && result != -2 && result != -4 && result != -5 &&
      result != -6 && result != -10) {
    std::abort();
  }
  fuzz::EmptyDirectory(Scratch());
  std::filesystem::create_directories(out);
  return 0;
}
