// The process with what only Linux has: the program's own file and the
// parent's program named in /proc, and the RAM disk told by the file
// system's magic number.
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/host_calls.h"

namespace {

// A program file replaced while it runs (by a store of another run, by an
// update of a shell) is named with " (deleted)" behind it; its name is the
// file now there. Takes it off where no file has the name with it.
std::size_t WithoutDeletedMark(char* path, std::size_t length) {
  constexpr std::string_view Deleted = " (deleted)";
  std::string_view name(path, length);
  struct stat facts;
  if (name.size() > Deleted.size() && name.substr(name.size() - Deleted.size()) == Deleted &&
      ::lstat(path, &facts) != 0) {
    length -= Deleted.size();
    path[length] = '\0';
  }
  return length;
}

}  // namespace

int ReadOwnProgramPath(const char* argument0, char (&path)[PATH_MAX + 1], std::size_t& length) {
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // Without /proc, the portable way.
  if (n < 0) return ProgramPathFromArgument(argument0, path, length);
  if (static_cast<std::size_t>(n) >= sizeof path) return ENAMETOOLONG;
  path[n] = '\0';
  length = WithoutDeletedMark(path, static_cast<std::size_t>(n));
  return 0;
}

int OpenOwnProgram() { return ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC); }

bool OnRamDisk(int handle) {
  constexpr unsigned long TmpfsMagic = 0x01021994;
  constexpr unsigned long RamfsMagic = 0x858458f6;
  struct statfs facts;
  if (::fstatfs(handle, &facts) != 0) return false;
  unsigned long type = static_cast<unsigned long>(facts.f_type) & 0xFFFFFFFFul;
  return type == TmpfsMagic || type == RamfsMagic;
}

bool ReadParentProgram(char (&path)[PATH_MAX + 1]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/%ld/exe", static_cast<long>(::getppid()));
  ssize_t n = ::readlink(link, path, PATH_MAX);
  if (n <= 0) return false;
  path[n] = '\0';
  WithoutDeletedMark(path, static_cast<std::size_t>(n));
  return true;
}

uint64_t ProcessStart(long process) {
  // The 22nd field of /proc/PID/stat, the start in clock ticks since boot;
  // the fields are counted after the last ')', since the program's name in
  // front of it may hold blanks and parentheses.
  char path[64];
  if (process == 0) {
    std::snprintf(path, sizeof path, "/proc/self/stat");
  } else {
    std::snprintf(path, sizeof path, "/proc/%ld/stat", process);
  }
  int handle = ::open(path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return 0;
  char text[1024];
  ssize_t n = ::read(handle, text, sizeof text - 1);
  ::close(handle);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return 0;
  // After ')' come the state (field 3) and the fields up to 22.
  int field = 2;
  for (++at; *at != '\0'; ++at) {
    if (*at != ' ') continue;
    if (++field == 22) return std::strtoull(at + 1, nullptr, 10);
  }
  return 0;
}
