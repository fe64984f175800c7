#pragma once

// The ODBC headers need the Windows types on Windows; the API is the same on
// every platform (unixODBC elsewhere).
#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
