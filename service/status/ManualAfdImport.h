#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "host/LogSink.h"
#include "sync/TdmPrincipal.h"

namespace pontalis::status {

// Imports an AFD file carried from a clock for the active clock with serial
// `serial`: each line's form decides how it is read (a device-library line,
// a Portaria 1510 or a Portaria 671 record), with the collection's checks,
// NSR rules and duplicate handling, and the header's serial checked against
// the clock. The report: {"ok", "file", "serial", "lines", "punches",
// "imported", "already_stored", "rejected", "rejections":[{"nsr","reason"}],
// "header_serial", "max_nsr"} and "error" when the file or the serial was
// refused. "ok" when every punch line was stored or already stored.
nlohmann::ordered_json ImportAfdFile(TdmPrincipal& dm, LogSink& log, const std::string& path,
                                     const std::string& serial);

}  // namespace pontalis::status
