#pragma once

#include <string>

namespace pontalis {

// CPF presented to the VX7100-IN clocks as the operator of every change the
// service makes, unless the setting CPF_OPERADOR (or its environment
// variable below) names another one.
inline constexpr const char* kCpfOperadorPadrao = "52998224725";
inline constexpr const char* kCpfOperadorVariavel = "PONTALIS_CPF_OPERADOR";

// True for 11 digits whose two check digits match (and not all digits equal).
bool CpfValido(const std::string& cpf);

// The operator CPF in force: `configurado` (the setting CPF_OPERADOR) when
// that is a valid CPF, otherwise kCpfOperadorPadrao.
std::string CpfOperadorConfigurado(const std::string& configurado);
// The same for the value of PONTALIS_CPF_OPERADOR alone.
std::string CpfOperadorConfigurado();

}  // namespace pontalis
