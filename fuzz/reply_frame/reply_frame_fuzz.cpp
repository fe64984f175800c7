// The device library's reply reading: one exported call runs against a clock
// whose replies are the fuzz input. The first byte picks the call (and whether
// the session asks for the key); the rest is the clock's script.
#include <Vexor7100.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "ScriptedClock.h"

namespace {

// Path of the private working directory that LLVMFuzzerInitialize sets once. It is a
// function-local static, so it exists before any input runs and both Call and the clean-up after
// each input share it.
std::string& Scratch() {
  static std::string dir;
  return dir;
}

// Fixed arguments for every call, so only the selector, the key and the scripted replies vary with
// the input.
constexpr const char* kIp = "127.0.0.1";
constexpr const char* kPort = "0";
constexpr const char* kPis = "12345678919";

// Runs one call; a text output must be NUL-terminated within its buffer
// whatever the replies held, and a failed call leaves the count alone.
int Call(unsigned selector, const char* key) {
  char text[VX7100_TAMANHO_TEXTO];
  // Filled with 'x' rather than zeroes: a call that writes no terminator leaves none, and the
  // memchr check after the switch catches it.
  std::memset(text, 'x', sizeof text);
  // A sentinel that a successful count call overwrites; the check after the switch requires it
  // unchanged whenever the result is negative.
  int count = -12345;
  int result = 0;
  bool text_call = false, count_call = false;
  // Selectors 0 to 20 pick one call each and 21 falls to default; the selector is at most 127, and
  // for example 43 % 22 = 21.
  switch (selector % 22) {
    // clang-format off
    case 0: result = VX7100_RecuperarDadosEmpregador(kIp, key, kPort, text); text_call = true; break;
    case 1: result = VX7100_RecuperarModeloEquipamento(kIp, key, kPort, text); text_call = true; break;
    case 2: result = VX7100_RecuperarNumeroSerie(kIp, key, kPort, text); text_call = true; break;
    case 3: result = VX7100_RecuperarMacAddress(kIp, key, kPort, text); text_call = true; break;
    case 4: result = VX7100_RecuperarDataHoraEquipamento(kIp, key, kPort, text); text_call = true; break;
    case 5: result = VX7100_RecuperarStatusEquipamento(kIp, key, kPort, text); text_call = true; break;
    case 6: result = VX7100_RecuperarDadosFabricante(kIp, key, kPort, text); text_call = true; break;
    case 7: result = VX7100_RecuperarNumeroEmpregadosCadastrados(kIp, key, kPort, &count); count_call = true; break;
    case 8: result = VX7100_RecuperarNumeroAdministradoresCadastrados(kIp, key, kPort, &count); count_call = true; break;
    case 9: result = VX7100_RecuperarNumeroMaxRegistrosMRP(kIp, key, kPort, &count); count_call = true; break;
    case 10: result = VX7100_ConfigurarDataHoraEquipamento(kIp, key, kPort, "20260213080000"); break;
    case 11: result = VX7100_ConfigurarEnderecoIP(kIp, key, kPort, "127.0.0.2"); break;
    case 12: result = VX7100_ConfigurarComunicacaoComSenha(kIp, key, kPort, "1234"); break;
    case 13: result = VX7100_ConfigurarEmpregador(kIp, key, kPort, "EMPRESA", "0", "11222333000181", nullptr, "RUA A"); break;
    case 14: result = VX7100_RevogarPrivilegiosAdministrativos(kIp, key, kPort); break;
    case 15: result = VX7100_CadastrarEmpregado(kIp, key, kPort, "ANA", "1234", "99", kPis, nullptr, "0"); break;
    case 16: result = VX7100_AlterarDadosEmpregado(kIp, key, kPort, "ANA", nullptr, nullptr, kPis, nullptr, "1"); break;
    case 17: result = VX7100_ExcluirEmpregado(kIp, key, kPort, kPis); break;
    case 18: result = VX7100_ExcluirDigitaisEmpregado(kIp, key, kPort, kPis); break;
    case 19: result = VX7100_CadastrarDigitaisEmpregado(kIp, key, kPort, kPis, 3, "QUJDREVGR0hJSktMTU5PUA=="); break;
    // The only call given a directory, the scratch one; EmptyDirectory clears what it leaves there
    // after each input.
    case 20: result = VX7100_ListarDigitaisEmpregado(kIp, key, kPort, kPis, Scratch().c_str()); break;
    default: result = VX7100_RecuperarEnderecoIP(kIp, key, kPort, text); text_call = true; break;
      // clang-format on
  }
  // Only a successful text call, result above zero, must leave a terminator; a failed one may
  // leave the buffer all 'x'.
  if (text_call && result > 0 && std::memchr(text, '\0', sizeof text) == nullptr) std::abort();
  if (count_call && result < 0 && count != -12345) std::abort();
  return result;
}

}  // namespace

// Runs once before any input. The library then finds the Vexor7100.ini with a zero timeout in its
// current directory, so unanswered requests cost no waiting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Scratch() = fuzz::EnterScratchDirectory("reply");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The script must be in place before the call, because each sendto the library makes is answered
  // from it at once.
  fuzz::SetScript(std::span<const std::uint8_t>(data + 1, size - 1));
  // The top bit chooses the key and the low seven bits choose the call, so one byte covers both.
  const char* key = (data[0] & 0x80) != 0 ? "4321" : "0";
  const int result = Call(data[0] & 0x7F, key);
  if (std::getenv("FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "result %d after %zu requests\n", result, fuzz::RequestsSeen());
  }
  // Only these result codes are accepted; any other aborts.
  if (result != 1 && result != -1 && result != -2 && result != -4 && result != -5 && result != -6 &&
      result != -10) {
    std::abort();
  }
  // Removes what the call left, keeping Vexor7100.ini, so one input's files cannot change how the
  // next input runs.
  fuzz::EmptyDirectory(Scratch());
  return 0;
}
