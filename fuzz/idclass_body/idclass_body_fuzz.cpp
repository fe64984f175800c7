// The iDClass registration body, built from employee fields that come from
// the database: the fuzz input is the fields, one per line (bars, code, name,
// password, PIS, CPF), and the first byte picks the Portaria 671 form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/ControlIdIdClass.h"
#include "drivers/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool portaria671 = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (fields.size() < 6) {
    const std::size_t end = text.find('\n', start);
    fields.emplace_back(
        text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  fields.resize(6);

  const std::string pis = pontalis::TControl_Id_IdClass::CortaPis(fields[4]);
  if (pis.size() > 12 && pis.size() > fields[4].size()) std::abort();

  const auto body = pontalis::TControl_Id_IdClass::CorpoCadastro(
      fields[0], fields[1], fields[2], fields[3], pis, fields[5], portaria671);
  if (!body) return 0;
  // One user object, in 7-bit text, that reads back as the same value.
  if (!body->is_object() || !(*body)["users"].is_array() || (*body)["users"].size() != 1) {
    std::abort();
  }
  const pontalis::Json& user = (*body)["users"][0];
  if (user.contains("cpf") != portaria671) std::abort();
  const std::string printed = pontalis::JsonText(*body);
  for (unsigned char c : printed) {
    if (c >= 0x80) std::abort();
  }
  if (pontalis::Json::parse(printed) != *body) std::abort();
  return 0;
}
