// What a POSIX host tells the run report: whole paths and its reasons.
#include <stdlib.h>

#include <climits>
#include <cstring>

#include "platform/posix/host_calls.h"
#include "platform/process_host.h"

// The view need not end in a zero byte, so it is copied first; PATH_MAX bytes or more leave no
// room for one. False, too, where realpath finds nothing at the path.
bool FullHostPath(std::string_view hostPath, ReportPathText& full) {
  char named[PATH_MAX];
  char resolved[PATH_MAX];
  if (hostPath.empty() || hostPath.size() >= sizeof named) return false;
  std::memcpy(named, hostPath.data(), hostPath.size());
  named[hostPath.size()] = '\0';
  return ::realpath(named, resolved) != nullptr && SetText(full, resolved);
}

// Goes by the open handle, not by the path typed.
bool HostPathOfOpenFile(const TextFile& file, ReportPathText& path) {
  char target[PATH_MAX];
  return HostPathOfHandle(file.Handle, target) && SetText(path, target);
}

// The text may be overwritten by the next strerror call: use or copy it before then.
const char* HostReason(int hostError) { return std::strerror(hostError); }
