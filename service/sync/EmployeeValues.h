#pragma once

#include <string>

namespace pontalis {

// The characters "0" to "9" of `text`, in their order; everything else is
// dropped.
std::string SomenteNumeros(const std::string& text);

// The PIS as the clocks receive it: blanks around it removed, then "0" put in
// front until it is at least 12 characters long (an empty PIS becomes twelve
// zeros; a longer one is left as it is).
std::string PadPis(const std::string& pis);

// The six digits that serve as the employee's keypad password and card
// number: the first six digits of the PIS, or of the CPF when the PIS holds
// no digit (fewer when there are fewer digits; empty when neither has any).
std::string SixDigits(const std::string& pis, const std::string& cpf);

}  // namespace pontalis
