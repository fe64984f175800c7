#pragma once

#include <cstdint>

#include "platform/OleString.h"

// The call contract of the outside connection library that supplies the
// database connection string. Shared by the service, which loads the library
// in every cycle, and by the stand-in library of this repository.
#if defined(_WIN32)
#define PONTALIS_STDCALL __stdcall
#define PONTALIS_EXPORT __declspec(dllexport)
#else
#define PONTALIS_STDCALL
#define PONTALIS_EXPORT __attribute__((visibility("default")))
#endif

namespace pontalis {

#if defined(_WIN32)
inline constexpr const char* kConnectionLibraryFile = "Varzo_Con.dll";
#else
inline constexpr const char* kConnectionLibraryFile = "Varzo_Con.so";
#endif
inline constexpr const char* kConnectionExport = "ConexaoVarzo";

// Argument 1: address of a caller-owned OLE string variable, null on entry;
// the callee stores a newly allocated string with the complete connection
// string there, which the caller frees. Argument 2: always 0. The callee
// removes its arguments (stdcall).
using ConexaoVarzoFn = void(PONTALIS_STDCALL*)(OleStr* connection_string, std::int32_t reserved);

}  // namespace pontalis
