// The process with what only Linux has: the program's own file and the
// parent's program named in /proc, and the RAM disk told by the file
// system's magic number.
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
