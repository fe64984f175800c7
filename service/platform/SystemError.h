#pragma once

#include <string>

namespace pontalis {

// The system's text for a Windows error code (GetLastError, HRESULT), in
// UTF-8, without the trailing line break; "error <code>" when the system has
// none. `module` names a system library whose own message table holds the
// code (such as "winhttp.dll"); the system's table is searched as well.
// Windows only: used by the _win sides of the platform layers.
std::string SystemErrorText(unsigned long code, const char* module = nullptr);

}  // namespace pontalis
