// The connection string from the outside connection library, as the service
// maps it onto a database backend: parse, map, hide the password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sync/db/BackendFactory.h"
#include "sync/db/ConnectionString.h"
#include "sync/db/DatabaseError.h"

namespace {

using namespace pontalis::db;

// A value written with AdoValue or OdbcValue reads back unchanged.
void CheckQuoting(const std::string& value) {
  if (value.find('\0') != std::string::npos) return;
  const auto ado = ConnectionString::Parse("Key=" + AdoValue(value) + ";").Get("key");
  if (!ado || *ado != value) std::abort();
  // ODBC knows no quotes: a value that starts with one goes as it is.
  if (!value.empty() && (value[0] == '\'' || value[0] == '"')) return;
  const auto odbc = ConnectionString::Parse("Key=" + OdbcValue(value) + ";").Get("key");
  if (!odbc || *odbc != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const ConnectionString parsed = ConnectionString::Parse(text);
    for (const auto& [key, value] : parsed.Pairs()) {
      if (!parsed.Get(key)) std::abort();
      CheckQuoting(value);
    }
    const std::string hidden = HideSecrets(text, text);
    if (auto password = parsed.GetAny({"Password", "PWD"});
        password && password->size() > 3 && password->find('*') == std::string::npos) {
      if (hidden.find(*password) != std::string::npos) std::abort();
    }
  } catch (const DatabaseError&) {
  }
  try {
    (void)ResolveTarget(text);
  } catch (const DatabaseError&) {
  }
  return 0;
}
