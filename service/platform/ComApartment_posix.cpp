/*
 * POSIX has no COM, so construction and destruction do nothing.
 */
#include "platform/ComApartment.h"

namespace pontalis {

ComApartment::ComApartment() = default;
ComApartment::~ComApartment() = default;

}  // namespace pontalis
