#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sync/TdmPrincipal.h"

namespace pontalis::status {

// The import of an AFD file carried from a clock (TdmPrincipal::ImportaArquivoAfd)
// as the report that the operator command and the endpoint hand back:
// {"ok", "file", "serial", "lines", "punches", "imported", "already_stored",
// "rejected", "rejections":[{"nsr","reason"}], "header_serial", "max_nsr"},
// and "error" when the file or the serial was refused. "ok" when every punch
// line was stored or already stored.
// `name` is what the report calls the file (the client's name for an
// upload); empty: the path. An empty `serial` takes the file header's.
nlohmann::ordered_json ImportAfdFile(TdmPrincipal& dm, const std::string& path,
                                     const std::string& serial, const std::string& name,
                                     bool accept_gaps);

}  // namespace pontalis::status
