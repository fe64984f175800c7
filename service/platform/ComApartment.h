#pragma once

namespace pontalis {

// COM initialised on the constructing thread, as a single-threaded
// apartment, for as long as the object lives. The thread that collects the
// VX7100-IN clocks holds one, so the SDK objects it creates one after
// another all live in the same apartment. A thread already initialised
// (in either model) stays as it is and is left so at the end.
//
// Windows: CoInitializeEx / CoUninitialize. POSIX has no COM: nothing to do.
// Must be destroyed on the thread that constructed it.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool owned_ = false;  // this object must balance a successful initialisation
};

}  // namespace pontalis
