/*
 * Sets the umask so that new files lose group write access and all access for others.
 */
#include <sys/stat.h>

#include "platform/FileCreationMask.h"

namespace pontalis {

void CloseNewFilesToOtherAccounts() { ::umask(027); }

}  // namespace pontalis
