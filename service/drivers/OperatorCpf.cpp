/*
 * Validates CPF numbers by their two check digits and picks the operator CPF: the configured value
 * or environment variable when valid, otherwise the built-in default.
 */
#include "drivers/OperatorCpf.h"

#include <algorithm>
#include <cstdlib>

namespace pontalis {
namespace {

// Check digit over the first n digits, weights n+1 down to 2.
int CheckDigit(const std::string& cpf, int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += (cpf[i] - '0') * (n + 1 - i);
  int rest = sum % 11;
  // Example: a sum of 105 leaves 6, giving digit 5; sums leaving 0 or 1 give 0.
  return rest < 2 ? 0 : 11 - rest;
}

}  // namespace

bool CpfValido(const std::string& cpf) {
  if (cpf.size() != 11 ||
      !std::all_of(cpf.begin(), cpf.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Eleven equal digits pass both check digits, so they are refused here.
  if (std::all_of(cpf.begin(), cpf.end(), [&](char c) { return c == cpf[0]; })) return false;
  return CheckDigit(cpf, 9) == cpf[9] - '0' && CheckDigit(cpf, 10) == cpf[10] - '0';
}

std::string CpfOperadorConfigurado(const std::string& configurado) {
  return CpfValido(configurado) ? configurado : kCpfOperadorPadrao;
}

std::string CpfOperadorConfigurado() {
  const char* value = std::getenv(kCpfOperadorVariavel);
  return CpfOperadorConfigurado(value != nullptr ? value : "");
}

}  // namespace pontalis
