#include "platform/FileCreationMask.h"

namespace pontalis {

// A file takes the ACL its folder passes on; the install note closes the
// program's and the data folder to other accounts.
void CloseNewFilesToOtherAccounts() {}

}  // namespace pontalis
