// The trash of a POSIX host, as the freedesktop.org trash is kept, so that
// the user's file manager, trash-list, trash-restore and gio list and
// restore what a run moved there.
//
// A file on the file system of the home trash ($XDG_DATA_HOME/Trash, by
// default ~/.local/share/Trash) goes there; a file on another file system
// goes to the trash at the top of that file system: $topdir/.Trash/$uid
// where $topdir/.Trash is a directory with the sticky bit (and no link),
// else $topdir/.Trash-$uid, made for the user alone. A trash that exists
// but is no directory of the user's own, or is a link, is refused.
//
// Each file gets its info file first, info/NAME.trashinfo, created so that
// it replaces nothing, with its original path and the time; then the file
// is moved from the walk's directory handle into files/NAME with a rename
// that replaces nothing. NAME is the file's name, with a number added where
// the trash holds that name already. A move that fails takes the info file
// back out. A file that cannot go into a trash is left where it is: the
// delete fails.
//
// The moved file is looked at once more in the trash: where it is not the
// file whose facts passed the rules (another put in its place between the
// check and the move), it goes back to its name, and the walk skips it as
// one that is gone. A plain delete cannot take its file back; the trash can.
#include "platform/posix/trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "platform/files.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/run_folder.h"
#include "platform/run_report.h"
#include "platform/trash.h"

namespace {

// A trash that the run has moved files into.
struct TrashPlace {
  bool Home;
  HostFacts Where;  // the file system (device, mount) that it takes files of
  int Files;        // its files/ and info/ folders
  int Info;
  char Path[PATH_MAX];  // the trash's own folder
  char Top[PATH_MAX];   // the top directory of its file system; "" for the home trash
  uint32_t Moved;
};
constexpr int TrashCapacity = 16;
// Written by OpenHomeTrash and OpenTopTrash.
TrashPlace Trashes[TrashCapacity];
int TrashesInUse = 0;

// The home trash as looked at (not made): its path and, where it exists, its
// identity, so that a walk leaves it alone. Written by LookAtHomeTrash.
struct HomeTrashLook {
  bool Looked;
  bool HasPath;
  bool Exists;
  uint64_t Device;  // where it does not exist: of its nearest existing folder
  uint64_t Inode;
  char Path[PATH_MAX];
  // Where it exists: the last part of its real path (no link on the way),
  // the name it has in the folder that holds it; empty when not known.
  char OwnName[NAME_MAX + 1];
};
HomeTrashLook HomeTrash;

// Why a trash refused the file that ended the run. Written by Refuse.
char Refusal[2 * PATH_MAX + 160];

// The scratch of one move: names, paths and the info file's text.
char DirectoryPath[PATH_MAX];
char FilePath[PATH_MAX + NAME_MAX + 2];
char TrashName[NAME_MAX + 1];
char InfoName[NAME_MAX + 16];
char InfoText[3 * (PATH_MAX + NAME_MAX + 2) + 96];

constexpr char InfoSuffix[] = ".trashinfo";

void Refuse(const char* what, const char* path, const char* why) {
  std::snprintf(Refusal, sizeof Refusal, "%s %s %s", what, path, why);
}

bool JoinPath(char* out, std::size_t size, const char* a, const char* b) {
  std::size_t length = std::strlen(a);
  std::size_t more = std::strlen(b);
  bool slash = length > 0 && a[length - 1] == '/';
  if (length + (slash ? 0 : 1) + more >= size) return false;
  std::memmove(out, a, length);
  if (!slash) out[length++] = '/';
  std::memmove(out + length, b, more);
  out[length + more] = '\0';
  return true;
}

void LookAtHomeTrash() {
  if (HomeTrash.Looked) return;
  HomeTrash.Looked = true;
  HomeTrash.HasPath = false;
  HomeTrash.Exists = false;
  const char* data = std::getenv("XDG_DATA_HOME");
  bool ok;
  if (data != nullptr && data[0] == '/') {
    ok = JoinPath(HomeTrash.Path, sizeof HomeTrash.Path, data, "Trash");
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* user = ::getpwuid(::getuid());
      home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return;
    ok = JoinPath(HomeTrash.Path, sizeof HomeTrash.Path, home, ".local/share/Trash");
  }
  if (!ok) return;
  HomeTrash.HasPath = true;
  // Its file system: its own, or where it does not exist yet that of the
  // nearest folder above it, where it will be made.
  char probe[PATH_MAX];
  std::memcpy(probe, HomeTrash.Path, sizeof probe);
  struct stat facts;
  bool first = true;
  for (;;) {
    if (::stat(probe, &facts) == 0) {
      HomeTrash.Exists = first && S_ISDIR(facts.st_mode);
      HomeTrash.Device = facts.st_dev;
      HomeTrash.Inode = facts.st_ino;
      HomeTrash.OwnName[0] = '\0';
      char real[PATH_MAX];
      if (HomeTrash.Exists && ::realpath(HomeTrash.Path, real) != nullptr) {
        const char* last = std::strrchr(real, '/');
        if (last != nullptr && last[1] != '\0' && std::strlen(last + 1) < sizeof HomeTrash.OwnName)
          std::strcpy(HomeTrash.OwnName, last + 1);
      }
      return;
    }
    first = false;
    char* slash = std::strrchr(probe, '/');
    if (slash == nullptr || slash == probe) {
      HomeTrash.HasPath = false;
      return;
    }
    *slash = '\0';
  }
}

// Makes `name` in `parent` a folder for the user alone unless it is there,
// and opens it, never through a link. Returns the handle, or -1 with
// `error` set.
int OpenOwnFolder(int parent, const char* name, int& error) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    error = errno;
    return -1;
  }
  int handle = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) error = errno;
  return handle;
}

// Opens files/ and info/ of the trash open as `trash` into `place`.
bool OpenTrashFolders(int trash, TrashPlace& place) {
  int error = 0;
  place.Files = OpenOwnFolder(trash, "files", error);
  if (place.Files >= 0) place.Info = OpenOwnFolder(trash, "info", error);
  if (place.Files >= 0 && place.Info >= 0) return true;
  if (place.Files >= 0) ::close(place.Files);
  place.Files = place.Info = -1;
  Refuse("the trash", place.Path, error == ELOOP || error == ENOTDIR ? "has a files or info that is no folder"
                                                                       : std::strerror(error));
  return false;
}

TrashPlace* NewTrash() {
  if (TrashesInUse >= TrashCapacity) return nullptr;
  TrashPlace& place = Trashes[TrashesInUse];
  place = TrashPlace{};
  place.Files = place.Info = -1;
  return &place;
}

// Makes the home trash where it is missing (with the folders above it),
// and opens it.
TrashPlace* OpenHomeTrash(const HostFacts& file) {
  for (int i = 0; i < TrashesInUse; ++i)
    if (Trashes[i].Home) return &Trashes[i];
  TrashPlace* place = NewTrash();
  if (place == nullptr) return nullptr;
  std::memcpy(place->Path, HomeTrash.Path, sizeof place->Path);
  place->Home = true;
  place->Where = file;
  char folder[PATH_MAX];
  std::memcpy(folder, HomeTrash.Path, sizeof folder);
  for (char* at = folder + 1; *at != '\0'; ++at) {
    if (*at != '/') continue;
    *at = '\0';
    ::mkdir(folder, 0700);
    *at = '/';
  }
  if (::mkdir(folder, 0700) != 0 && errno != EEXIST) {
    Refuse("the home trash", place->Path, std::strerror(errno));
    return nullptr;
  }
  int trash = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (trash < 0) {
    Refuse("the home trash", place->Path, errno == ENOTDIR ? "is no folder" : std::strerror(errno));
    return nullptr;
  }
  bool opened = OpenTrashFolders(trash, *place);
  ::close(trash);
  if (!opened) return nullptr;
  HomeTrash.Looked = false;  // it exists now: looked at again
  ++TrashesInUse;
  return place;
}

// The top directory of the file system of `directory` (facts `own`), opened,
// and how many levels it lies above; -1 with `error` set.
int OpenTopDirectory(int directory, const HostFacts& own, int& levels, int& error) {
  levels = 0;
  int current = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) {
    error = errno;
    return -1;
  }
  HostFacts here = own;
  for (;;) {
    int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    HostFacts above;
    if (parent < 0 || ReadHandleFacts(parent, above) != 0) {
      // A parent that cannot be looked at: the top is not known.
      error = parent < 0 ? errno : EACCES;
      if (parent >= 0) ::close(parent);
      ::close(current);
      return -1;
    }
    if (!SameMount(above, own) || (above.Device == here.Device && above.Inode == here.Inode)) {
      ::close(parent);
      return current;
    }
    ::close(current);
    current = parent;
    here = above;
    ++levels;
  }
}

// The top directory's trash of the file system of `directory`, made where
// it is missing, and opened; nullptr (with the refusal noted) when it is
// refused.
TrashPlace* OpenTopTrash(int directory, const HostFacts& file) {
  for (int i = 0; i < TrashesInUse; ++i)
    if (!Trashes[i].Home && SameMount(Trashes[i].Where, file)) return &Trashes[i];
  TrashPlace* place = NewTrash();
  if (place == nullptr) {
    Refuse("the trash of", DirectoryPath, "is one trash too many for a run");
    return nullptr;
  }
  place->Where = file;
  HostFacts own;
  int levels = 0;
  int error = 0;
  int top = ReadHandleFacts(directory, own) == 0 ? OpenTopDirectory(directory, own, levels, error) : -1;
  if (top < 0) {
    Refuse("the top of the file system of", DirectoryPath, "cannot be found");
    return nullptr;
  }
  std::memcpy(place->Top, DirectoryPath, sizeof place->Top);
  for (int i = 0; i < levels; ++i) {
    char* slash = std::strrchr(place->Top, '/');
    if (slash == nullptr) break;
    *(slash == place->Top ? slash + 1 : slash) = '\0';
  }
  char uid[24];
  std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::getuid()));
  // The shared trash: $topdir/.Trash with the sticky bit, the user's folder
  // in it. One that fails a check is passed over for the user's own.
  int trash = -1;
  struct stat facts;
  if (::fstatat(top, ".Trash", &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(facts.st_mode) &&
      (facts.st_mode & S_ISVTX) != 0) {
    int shared = ::openat(top, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (shared >= 0) {
      int ignored = 0;
      trash = OpenOwnFolder(shared, uid, ignored);
      ::close(shared);
      if (trash >= 0 && (::fstat(trash, &facts) != 0 || facts.st_uid != ::getuid())) {
        ::close(trash);
        trash = -1;
      }
      if (trash >= 0) {
        JoinPath(place->Path, sizeof place->Path, place->Top, ".Trash/");
        std::strncat(place->Path, uid, sizeof place->Path - std::strlen(place->Path) - 1);
      }
    }
  }
  if (trash < 0) {
    char name[32];
    std::snprintf(name, sizeof name, ".Trash-%s", uid);
    JoinPath(place->Path, sizeof place->Path, place->Top, name);
    if (::mkdirat(top, name, 0700) != 0 && errno != EEXIST) {
      Refuse("the trash", place->Path, std::strerror(errno));
    } else if (::fstatat(top, name, &facts, AT_SYMLINK_NOFOLLOW) != 0) {
      Refuse("the trash", place->Path, std::strerror(errno));
    } else if (S_ISLNK(facts.st_mode)) {
      Refuse("the trash", place->Path, "is a symbolic link");
    } else if (!S_ISDIR(facts.st_mode)) {
      Refuse("the trash", place->Path, "is no folder");
    } else if (facts.st_uid != ::getuid()) {
      Refuse("the trash", place->Path, "belongs to another user");
    } else {
      trash = ::openat(top, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (trash < 0) Refuse("the trash", place->Path, std::strerror(errno));
    }
  }
  ::close(top);
  if (trash < 0) return nullptr;
  bool opened = OpenTrashFolders(trash, *place);
  ::close(trash);
  if (!opened) return nullptr;
  ++TrashesInUse;
  return place;
}

// `path` percent-encoded as a URI's path is, after `prefix`.
bool AppendEncoded(char* out, std::size_t size, std::size_t& length, const char* path) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (const char* c = path; *c != '\0'; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '/' ||
                 u == '-' || u == '_' || u == '.' || u == '~';
    if (length + 4 >= size) return false;
    if (plain) {
      out[length++] = static_cast<char>(u);
    } else {
      out[length++] = '%';
      out[length++] = Hex[u >> 4];
      out[length++] = Hex[u & 15];
    }
  }
  out[length] = '\0';
  return true;
}

// The info file's text for the file at FilePath in `place`.
bool MakeInfoText(const TrashPlace& place) {
  const char* path = FilePath;
  if (!place.Home) {
    std::size_t top = std::strlen(place.Top);
    path += top;
    if (*path == '/') ++path;
  }
  std::size_t length = 0;
  const char head[] = "[Trash Info]\nPath=";
  std::memcpy(InfoText, head, sizeof head);
  length = sizeof head - 1;
  if (!AppendEncoded(InfoText, sizeof InfoText, length, path)) return false;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  int n = std::snprintf(InfoText + length, sizeof InfoText - length, "\nDeletionDate=%s\n", date);
  return n > 0 && static_cast<std::size_t>(n) < sizeof InfoText - length;
}

// The name the file gets in the trash with the number `number`: its own for
// 1, else with ".2", ".3" ... added, cut where the info file's name would
// not fit.
void MakeTrashName(const char* name, uint32_t number) {
  char suffix[16] = "";
  if (number > 1) std::snprintf(suffix, sizeof suffix, ".%u", static_cast<unsigned>(number));
  std::size_t room = NAME_MAX - (sizeof InfoSuffix - 1) - std::strlen(suffix);
  std::size_t length = std::strlen(name);
  if (length > room) length = room;
  std::memcpy(TrashName, name, length);
  std::strcpy(TrashName + length, suffix);
  std::size_t total = std::strlen(TrashName);
  std::memcpy(InfoName, TrashName, total);
  std::memcpy(InfoName + total, InfoSuffix, sizeof InfoSuffix);
}

// Where the search for a free number of a name starts. Probed from ".2" on
// for each new file, a trash that holds many files of one name would cost
// more with each of them. So each name, with its trash, keeps the number
// after the last one it took, and a search that meets a taken number looks
// further in steps that double: a run that starts with no memory, or a
// trash filled meanwhile, is passed in a few tries. The table is fixed, one
// slot a hash: a name whose slot another name took starts from its own name
// again, at the cost of those few tries; a name that hashes alike with
// another starts too high. Neither gives a taken name: the info file's
// exclusive create decides, as it always did.
struct NameStart {
  uint64_t Key;   // the name's hash with its trash's; 0 for a slot not used
  uint32_t Next;  // the number to try first: 1 for the name as it is
};
constexpr std::size_t NameStartCapacity = 4096;
// The highest number a name is given; well beyond what a trash holds.
constexpr uint64_t MostTrashNumber = UINT32_MAX / 2;
// Written by MoveInto, through NameStartOf.
NameStart NameStarts[NameStartCapacity];

NameStart& NameStartOf(const TrashPlace& place, const char* name) {
  uint64_t key = 14695981039346656037ull;  // FNV-1a
  for (const char* c = name; *c != '\0'; ++c) {
    key ^= static_cast<unsigned char>(*c);
    key *= 1099511628211ull;
  }
  key ^= static_cast<uint64_t>(&place - Trashes) + 1;
  key *= 1099511628211ull;
  key |= 1;
  NameStart& slot = NameStarts[(key >> 7) % NameStartCapacity];
  if (slot.Key != key) slot = NameStart{key, 1};
  return slot;
}

bool WriteAll(int handle, const char* text, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(handle, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    text += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SameFile(const HostFacts& a, const HostFacts& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Mode == b.Mode && a.Size == b.Size &&
         a.ModifiedSeconds == b.ModifiedSeconds && a.ModifiedNanoseconds == b.ModifiedNanoseconds;
}

// A trash's failure as the delete reports it: never one that reads as a
// file that is gone (which the walk would pass over in silence).
int AsFailure(int error) {
  return error == ENOENT || error == ENOTDIR || error == EISDIR || error == ELOOP || error == 0 ? EACCES : error;
}

// Moves the file into `place`: 0, ENOENT (moved back or gone), EXDEV (not
// this trash's file system), or the failure. Where a rename that replaces
// nothing is missing, the file is first moved into the run's own folder of
// `drive` and checked there, then linked from there into the trash: a link
// from its own name and an unlink of that name would, after an exchange
// between the two, unlink a file that was never checked.
int MoveInto(TrashPlace& place, int directory, const char* name, const HostFacts& checked, int drive) {
  int from = directory;
  const char* fromName = name;
  bool staged = false;
  if (!MakeInfoText(place)) {
    Refuse("the path of", FilePath, "is too long for a trash's info file");
    return ENAMETOOLONG;
  }
  std::size_t infoLength = std::strlen(InfoText);
  NameStart& start = NameStartOf(place, name);
  uint64_t number = start.Next;
  uint64_t step = 1;
  while (number <= MostTrashNumber) {
    MakeTrashName(name, static_cast<uint32_t>(number));
    int info = ::openat(place.Info, InfoName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (info < 0 && errno == EEXIST) {
      number += step;
      step *= 2;
      continue;
    }
    if (info < 0) {
      int error = errno;
      Refuse("the info file of the trash", place.Path, std::strerror(error));
      return AsFailure(error);
    }
    start.Next = static_cast<uint32_t>(number + 1);
    bool written = WriteAll(info, InfoText, infoLength);
    int error = written ? 0 : errno;
    if (::close(info) != 0 && written) {
      written = false;
      error = errno;
    }
    if (!written) {
      ::unlinkat(place.Info, InfoName, 0);
      Refuse("the info file of the trash", place.Path, std::strerror(error));
      return AsFailure(error);
    }
    if (!staged) {
      error = RenameReplacingNothing(directory, name, place.Files, TrashName);
      if (error == ENOSYS) {
        error = MoveIntoRunFolder(directory, name, checked, drive, from, fromName);
        if (error != 0) {
          ::unlinkat(place.Info, InfoName, 0);
          if (error == ENOENT) return ENOENT;
          Refuse("the run's own folder for the move into the trash", place.Path, std::strerror(error));
          return AsFailure(error);
        }
        staged = true;
      }
    }
    // From the run's own folder, where nobody else can name the file.
    if (staged) error = MoveWithoutReplacingByLink(from, fromName, place.Files, TrashName);
    if (error == EEXIST) {
      // A file without its info file holds the name: the next one.
      ::unlinkat(place.Info, InfoName, 0);
      number += step;
      step *= 2;
      continue;
    }
    if (error != 0) {
      ::unlinkat(place.Info, InfoName, 0);
      if (staged) PutBackFromRunFolder(from, fromName, directory, name);
      if (error == ENOENT) return ENOENT;
      if (error != EXDEV) Refuse("the move into the trash", place.Path, std::strerror(error));
      return error == EXDEV ? EXDEV : AsFailure(error);
    }
    // Moved: still the file that was checked?
    HostFacts moved;
    if (ReadHostFacts(place.Files, TrashName, moved) == 0 && SameFile(moved, checked)) {
      ++place.Moved;
      return 0;
    }
    if (MoveWithoutReplacing(place.Files, TrashName, directory, name) == 0) {
      ::unlinkat(place.Info, InfoName, 0);
    } else {
      // Its name is taken again: it stays in the trash, restorable with its
      // info file, rather than replace the file now there.
      ++place.Moved;
    }
    return ENOENT;
  }
  if (staged) PutBackFromRunFolder(from, fromName, directory, name);
  Refuse("the trash", place.Path, "holds too many files of that name");
  return EEXIST;
}

// The directory's host path, into DirectoryPath.
bool FindDirectoryPath(int directory, int drive) {
  if (HostPathOfHandle(directory, DirectoryPath)) return true;
  PathText current;
  if (GetCurrentDirectory(drive, current) != 0) return false;
  char composed[PATH_MAX];
  std::string_view root = DriveRoot(drive);
  std::string_view below = current.view().substr(current.Length >= 3 ? 3 : current.Length);
  int n = std::snprintf(composed, sizeof composed, "%.*s/%.*s", static_cast<int>(root.size()), root.data(),
                        static_cast<int>(below.size()), below.data());
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof composed) return false;
  for (char* c = composed; *c != '\0'; ++c)
    if (*c == '\\') *c = '/';
  return ::realpath(composed, DirectoryPath) != nullptr;
}

bool IsUserTrashName(const char* name) {
  if (std::strcmp(name, ".Trash") == 0) return true;
  if (std::strncmp(name, ".Trash-", 7) != 0 || name[7] == '\0') return false;
  for (const char* c = name + 7; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

void PutCount(uint32_t count) {
  std::fprintf(stderr, "%u file%s", static_cast<unsigned>(count), count == 1 ? "" : "s");
}

}  // namespace

int MoveWithoutReplacingByLink(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (::linkat(fromDirectory, from, toDirectory, to, 0) == 0) {
    if (::unlinkat(fromDirectory, from, 0) == 0) return 0;
    int error = errno;
    ::unlinkat(toDirectory, to, 0);
    return error;
  }
  int error = errno;
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) return error;
  struct stat facts;
  if (::fstatat(toDirectory, to, &facts, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(fromDirectory, from, toDirectory, to) == 0 ? 0 : errno;
}

int MoveToTrash(int directory, const char* name, const HostFacts& checked, int drive) {
  Refusal[0] = '\0';
  if (!FindDirectoryPath(directory, drive) || !JoinPath(FilePath, sizeof FilePath, DirectoryPath, name)) {
    Refuse("the path of", name, "cannot be named for a trash");
    return EACCES;
  }
  LookAtHomeTrash();
  if (HomeTrash.HasPath && HomeTrash.Device == checked.Device) {
    TrashPlace* home = OpenHomeTrash(checked);
    if (home == nullptr) return EACCES;
    int error = MoveInto(*home, directory, name, checked, drive);
    // Another mount of the home trash's file system: its top's trash.
    if (error != EXDEV) return error;
  }
  TrashPlace* top = OpenTopTrash(directory, checked);
  if (top == nullptr) return EACCES;
  int error = MoveInto(*top, directory, name, checked, drive);
  if (error == EXDEV) {
    Refuse("the trash", top->Path, "lies on another mount than the file");
    return EXDEV;
  }
  return error;
}

bool IsTrashDirectory(int directory, const char* name, const HostFacts& facts) {
  LookAtHomeTrash();
  if (HomeTrash.Exists && facts.Device == HomeTrash.Device && facts.Inode == HomeTrash.Inode) return true;
  if (!IsUserTrashName(name)) return false;
  // At the top of a file system: its parent is on another mount, or is
  // itself (the root).
  HostFacts self;
  HostFacts parent;
  if (ReadHostFacts(directory, ".", self) != 0 || ReadHostFacts(directory, "..", parent) != 0) return false;
  return !SameMount(self, parent) || (self.Device == parent.Device && self.Inode == parent.Inode);
}

bool MayBeTrashDirectory(const char* name, uint64_t readInode) {
  if (IsUserTrashName(name)) return true;
  LookAtHomeTrash();
  if (!HomeTrash.Exists) return false;
  // A home trash whose own name is not known may be any directory.
  if (HomeTrash.OwnName[0] == '\0' || std::strcmp(name, HomeTrash.OwnName) == 0) return true;
  return readInode == HomeTrash.Inode;
}

void WriteTrashReport(bool preview, uint32_t wouldMove) {
  if (preview) {
    std::fputs("sweepo: preview (--trash): nothing was moved to a trash; ", stderr);
    PutCount(wouldMove);
    std::fputs(" would be\n", stderr);
    return;
  }
  if (Refusal[0] != '\0') {
    std::fputs("sweepo: --trash: ", stderr);
    PutSafely(Refusal);
    std::fputs("; the file is left where it was\n", stderr);
  }
  bool any = false;
  for (int i = 0; i < TrashesInUse; ++i) {
    if (Trashes[i].Moved == 0) continue;
    any = true;
    std::fputs("sweepo: --trash: ", stderr);
    PutCount(Trashes[i].Moved);
    std::fputs(" moved to the trash ", stderr);
    PutSafely(Trashes[i].Path);
    std::fputs("; restore with trash-restore, gio trash --restore or the file manager\n", stderr);
  }
  if (!any) std::fputs("sweepo: --trash: no file was moved to a trash\n", stderr);
}
