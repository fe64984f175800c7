#pragma once

#include <string>

namespace pontalis {

// This instance's name among the instances that share a database: the
// INSTANCE_NAME setting, or the host name when it is empty ("Pontalis" when
// even that cannot be read). Control characters are dropped and the name is
// cut to 63 bytes, what PostgreSQL keeps of an application_name.
std::string InstanceName(const std::string& setting);

// The machine's host name; empty when it cannot be read.
std::string HostName();

}  // namespace pontalis
