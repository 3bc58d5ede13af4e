// Files and directories by name, the packed date and time, and the clock.
//
// A name is always reached through the handle of the directory that holds
// it (the kept handle when that directory is the current one) and acted on
// with the *at calls without following a link, so that a directory renamed
// during a walk cannot send a delete or an attribute change elsewhere.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"

namespace {

constexpr uint32_t EarliestPacked = (0u << 25) | (1u << 21) | (1u << 16);
constexpr uint32_t LatestPacked = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

uint8_t AttributesOf(const struct stat& facts, std::string_view name) {
  uint8_t attr = 0;
  if (S_ISDIR(facts.st_mode)) attr |= AttrDirectory;
  if ((facts.st_mode & S_IWUSR) == 0) attr |= AttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= AttrHidden;
  if (!S_ISREG(facts.st_mode) && !S_ISDIR(facts.st_mode) && !S_ISLNK(facts.st_mode)) attr |= AttrSystem;
  if (S_ISREG(facts.st_mode)) attr |= AttrArchive;
  return attr;
}

// Resolves a path to the directory and final name of a file; a path that
// names a directory itself without a final name (the root, "X:\DIR\") has no
// file.
uint16_t ResolveFile(std::string_view path, ResolvedPath& resolved) {
  uint16_t status = ResolveParent(path, resolved);
  if (status != 0) return status;
  if (resolved.NameLength == 0) {
    ReleaseResolved(resolved);
    return resolved.AtRoot ? 3 : 2;
  }
  return 0;
}

}  // namespace

uint32_t PackHostTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (::localtime_r(&t, &local) == nullptr) return seconds < 0 ? EarliestPacked : LatestPacked;
  int year = local.tm_year + 1900;
  if (year < 1980) return EarliestPacked;
  if (year > 2107) return LatestPacked;
  DateTime stamp{static_cast<uint16_t>(year), static_cast<uint16_t>(local.tm_mon + 1),
                 static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_hour),
                 static_cast<uint16_t>(local.tm_min),
                 static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec)};
  return PackTime(stamp);
}

// Shifts and masks convert between a packed value and its fields with no range check either way,
// so a packed 0 unpacks to month 0, day 0 of 1980.
void UnpackTime(uint32_t packed, DateTime& dateTime) {
  dateTime.Year = static_cast<uint16_t>(1980 + (packed >> 25));
  dateTime.Month = static_cast<uint16_t>((packed >> 21) & 0x0F);
  dateTime.Day = static_cast<uint16_t>((packed >> 16) & 0x1F);
  dateTime.Hour = static_cast<uint16_t>((packed >> 11) & 0x1F);
  dateTime.Minute = static_cast<uint16_t>((packed >> 5) & 0x3F);
  dateTime.Second = static_cast<uint16_t>(2 * (packed & 0x1F));
}

// Masking wraps instead of clamping: years must lie in 1980 to 2107, since 2108 packs as 1980. Odd
// seconds round down, so 59 comes back as 58.
uint32_t PackTime(const DateTime& dateTime) {
  return (static_cast<uint32_t>((dateTime.Year - 1980) & 0x7F) << 25) |
         (static_cast<uint32_t>(dateTime.Month & 0x0F) << 21) |
         (static_cast<uint32_t>(dateTime.Day & 0x1F) << 16) |
         (static_cast<uint32_t>(dateTime.Hour & 0x1F) << 11) |
         (static_cast<uint32_t>(dateTime.Minute & 0x3F) << 5) |
         (static_cast<uint32_t>(dateTime.Second / 2) & 0x1F);
}

uint16_t GetFileAttributes(std::string_view path, uint8_t& attributes) {
  attributes = 0;
  ResolvedPath resolved;
  uint16_t status = ResolveFile(path, resolved);
  if (status != 0) return status;
  struct stat facts;
  int error = StatFinalName(resolved, facts);
  if (error == 0) attributes = AttributesOf(facts, std::string_view(resolved.Name, resolved.NameLength));
  ReleaseResolved(resolved);
  return DosErrorFor(error, HostOperation::File);
}

uint16_t SetFileAttributes(std::string_view path, uint8_t attributes) {
  ResolvedPath resolved;
  uint16_t status = ResolveFile(path, resolved);
  if (status != 0) return status;
  struct stat facts;
  int error = StatFinalName(resolved, facts);
  // A link's own permission bits mean nothing on this host, and changing
  // them would change its target: a link keeps its attributes.
  if (error == 0 && !S_ISLNK(facts.st_mode)) {
    mode_t mode = facts.st_mode & 07777;
    mode_t wanted = (attributes & AttrReadOnly) ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
    // Never through a link: where the host cannot change a mode without
    // following one (it refuses with "not supported"), the change is refused
    // too, since the name may have become a link since it was looked at.
    if (wanted != mode &&
        ::fchmodat(resolved.DirectoryHandle, resolved.Name, wanted, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
      if (error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS) {
        struct stat now;
        bool nowLink = ::fstatat(resolved.DirectoryHandle, resolved.Name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(now.st_mode);
        // A link keeps its attributes; anything else is refused.
        error = nowLink ? 0 : EACCES;
      }
    }
  }
  ReleaseResolved(resolved);
  return DosErrorFor(error, HostOperation::File);
}

uint16_t DeleteFile(std::string_view path) {
  ResolvedPath resolved;
  uint16_t status = ResolveFile(path, resolved);
  if (status != 0) return status;
  // Exactly the name given: another spelling is another file on this host.
  // An open text file and the program's own file are never deleted.
  struct stat facts;
  int error = StatFinalName(resolved, facts);
  if (error == 0 && (IsOpenTextFile(static_cast<uint64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)) ||
                     IsProgramFile(static_cast<uint64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino))))
    error = EACCES;
  if (error == 0 && ::unlinkat(resolved.DirectoryHandle, resolved.Name, 0) != 0) error = errno;
  ReleaseResolved(resolved);
  // Removing a directory is not a delete of a file (Linux says EISDIR, other
  // hosts EPERM; both are access denied).
  return DosErrorFor(error, HostOperation::File);
}

uint16_t RenameFile(std::string_view oldPath, std::string_view newPath) {
  ResolvedPath from;
  uint16_t status = ResolveFile(oldPath, from);
  if (status != 0) return status;
  ResolvedPath to;
  status = ResolveFile(newPath, to);
  if (status != 0) {
    ReleaseResolved(from);
    return status;
  }
  int error = 0;
  struct stat facts;
  if (from.Drive != to.Drive) {
    error = EXDEV;
  } else if ((error = StatFinalName(from, facts)) == 0) {
    // DOS refuses to rename onto a name that exists; the host would replace
    // that file silently.
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(from.DirectoryHandle, from.Name, to.DirectoryHandle, to.Name, RENAME_NOREPLACE) != 0)
      error = errno;
#else
    if (::fstatat(to.DirectoryHandle, to.Name, &facts, AT_SYMLINK_NOFOLLOW) == 0) {
      error = EEXIST;
    } else if (::renameat(from.DirectoryHandle, from.Name, to.DirectoryHandle, to.Name) != 0) {
      error = errno;
    }
#endif
  }
  ReleaseResolved(from);
  ReleaseResolved(to);
  return DosErrorFor(error, HostOperation::File);
}

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  year = static_cast<uint16_t>(local.tm_year + 1900);
  month = static_cast<uint16_t>(local.tm_mon + 1);
  day = static_cast<uint16_t>(local.tm_mday);
  dayOfWeek = static_cast<uint16_t>(local.tm_wday);  // 0 = Sunday, as DOS counts
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  hour = static_cast<uint16_t>(local.tm_hour);
  minute = static_cast<uint16_t>(local.tm_min);
  second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  hundredths = static_cast<uint16_t>(now.tv_nsec / 10000000);
}
