// The faults and watches of host_faults.h on a host that cannot make them
// yet: every test that needs one skips there.
#include "support/host_faults.h"

namespace host_faults {

bool MountTmpfs(const std::string&, const std::string&) { return false; }
bool RemountReadOnly(const std::string&, const std::string&) { return false; }
bool BindMount(const std::string&, const std::string&) { return false; }
void Unmount(const std::string&) {}
void UnmountIfIdle(const std::string&) {}

int OpenDirectoryWatcher() { return -1; }
int WatchDirectory(int, const std::string&, unsigned) { return -1; }
bool WaitForChanges(int, int) { return false; }
std::vector<WatchedChange> ReadChanges(int) { return {}; }
void CloseDirectoryWatcher(int) {}

int OpenAccessGate() { return -1; }
bool HoldAccesses(int, const std::string&, HeldAccess) { return false; }
bool AnswerHeldAccesses(int, int, const std::function<void()>&) { return true; }
void CloseAccessGate(int) {}

bool ExchangeNames(const std::string&, const std::string&) { return false; }

}  // namespace host_faults
