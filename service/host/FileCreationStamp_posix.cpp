#include "host/FileCreationStamp.h"

namespace pontalis {

void StampFileCreationTime(const std::string& /*path*/, std::time_t /*when*/) {}

}  // namespace pontalis
