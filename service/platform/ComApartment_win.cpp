#include <windows.h>

#include "platform/ComApartment.h"
// after windows.h, which it needs
#include <objbase.h>

namespace pontalis {

ComApartment::ComApartment() {
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE (already initialised here) is counted too and must be balanced;
  // RPC_E_CHANGED_MODE (a multithreaded apartment) is usable as it is.
  owned_ = SUCCEEDED(hr);
}

ComApartment::~ComApartment() {
  if (owned_) ::CoUninitialize();
}

}  // namespace pontalis
