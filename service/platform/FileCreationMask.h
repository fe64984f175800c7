#pragma once

namespace pontalis {

// Makes every file and folder this process creates from now on closed to
// other accounts (owner: all; group: read and enter; others: nothing),
// whatever mask the process was started with. The service's files hold
// employees' data. POSIX: the process's umask becomes 027. Windows: new
// files take their folder's ACL, so nothing is changed here.
void CloseNewFilesToOtherAccounts();

}  // namespace pontalis
