/*
 * Fills a CivilTime from the Windows local time, field by field; milliseconds and weekday are
 * dropped.
 */
#include <windows.h>

#include "LocalClock.h"

namespace vxsim {

CivilTime LocalNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  CivilTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  return t;
}

}  // namespace vxsim
