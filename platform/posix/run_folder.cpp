// The run's own folder of a drive and the checked move through it (see
// run_folder.h for why).
#include "platform/posix/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/drive_table.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/trash.h"
#include "platform/run_report.h"

namespace {

// What the slot of a run's folder holds: the name that each checked move
// goes to, so that the move of the next file replaces the file checked
// before it and no unlink of its own is needed.
enum class SlotState : uint8_t {
  Empty,
  Checked,   // a file that was compared and found to be the one checked
  Stranded,  // a file that could not be put back: every move takes a name of its own
};

// The run's folder of one drive.
struct RunFolder {
  bool Open;
  SlotState Slot;
  int Handle;  // the folder itself: every move into it goes through this
  int Parent;  // the directory that holds it, to remove it by at the end
  uint64_t Device;
  uint64_t Inode;
  uint64_t Moves;      // the names given in it so far
  uint64_t SlotInode;  // the file in the slot, while it is Checked
};
// By drive (index 0 = A). Written by OpenRunFolder and RemoveRunFolders.
RunFolder Folders[DriveCount];

constexpr char FolderPrefix[] = ".sweepo-run-";
// The slot's name. The names of MoveIntoRunFolder count from 1.
constexpr char SlotName[] = "0";
// True while a folder's slot holds a checked file. Written by
// DeleteByCheckedMove and FinishCheckedMoves.
bool SlotsHeld = false;

// The name of this run's folders, made once. Written by OwnFolderName.
char OwnName[64];
// The name of the file being moved, in the run's folder. Written by
// MoveIntoRunFolder.
char Staged[24];
// A name beside the file's own. Written by PutBackFromRunFolder.
char Beside[NAME_MAX + 1];

const char* OwnFolderName() {
  if (OwnName[0] == '\0')
    std::snprintf(OwnName, sizeof OwnName, "%s%ld-%llu", FolderPrefix, static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(ProcessStart(0)));
  return OwnName;
}

// Reads the number at `at` up to `end` (or the text's end): false when it
// is empty, has another character or does not fit.
bool ReadNumber(const char*& at, char end, unsigned long long& value) {
  value = 0;
  const char* start = at;
  for (; *at != end && *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return false;
    if (value > (~0ull - 9) / 10) return false;
    value = value * 10 + static_cast<unsigned long long>(*at - '0');
  }
  return at != start && *at == end;
}

// The process id and start that a run folder's name holds.
bool ParseFolderName(const char* name, unsigned long long& process, unsigned long long& start) {
  if (std::strncmp(name, FolderPrefix, sizeof FolderPrefix - 1) != 0) return false;
  const char* at = name + sizeof FolderPrefix - 1;
  if (!ReadNumber(at, '-', process)) return false;
  ++at;
  return ReadNumber(at, '\0', start);
}

// The identity of a file, as the rules saw it and as it is now.
bool SameFile(const HostFacts& now, const HostFacts& checked) {
  return now.Device == checked.Device && now.Inode == checked.Inode && now.Mode == checked.Mode &&
         now.Size == checked.Size && now.ModifiedSeconds == checked.ModifiedSeconds &&
         now.ModifiedNanoseconds == checked.ModifiedNanoseconds && SameMount(now, checked);
}

// A failure of the folder as the delete reports it: never one that reads as
// a file that is gone, which the walk would pass over.
int AsFailure(int error) { return error == ENOENT || error == EEXIST || error == 0 ? EACCES : error; }

// Makes the run's folder in `place` and opens it: the handle, or -1 with
// `error` set.
int MakeFolderIn(int place, const HostFacts& root, int& error) {
  const char* name = OwnFolderName();
  if (::mkdirat(place, name, 0700) != 0) {
    error = AsFailure(errno);
    return -1;
  }
  int handle = ::openat(place, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) {
    error = AsFailure(errno);
    return -1;
  }
  // In a folder that others may change, another folder may stand under the
  // name by now: only one of the user's own, for the user alone, on the
  // drive's own mount is used. The mode is set again since the umask may
  // have taken more than the group's and others' bits.
  struct stat own;
  HostFacts facts;
  if (::fchmod(handle, 0700) != 0 || ::fstat(handle, &own) != 0 || !S_ISDIR(own.st_mode) ||
      own.st_uid != ::geteuid() || (own.st_mode & 07777) != 0700 || ReadHandleFacts(handle, facts) != 0 ||
      !SameMount(facts, root)) {
    ::close(handle);
    error = EACCES;
    return -1;
  }
  return handle;
}

// The run's folder of `drive`, made at the first call: at the drive's root
// where the user may write there, else in `directory`. -1 with `error` set
// when it cannot be made.
int OpenRunFolder(int drive, int directory, int& error) {
  if (drive < 1 || drive > DriveCount) {
    error = EACCES;
    return -1;
  }
  RunFolder& folder = Folders[drive - 1];
  if (folder.Open) return folder.Handle;
  const DriveRecord* record = DriveFor(drive);
  const HostFacts* root = DriveRootFacts(drive);
  if (record == nullptr || root == nullptr || !record->Opened) {
    error = EACCES;
    return -1;
  }
  int places[2] = {record->Levels[0].Handle, directory};
  for (int place : places) {
    if (place < 0) continue;
    int handle = MakeFolderIn(place, *root, error);
    if (handle < 0) continue;
    int parent = ::fcntl(place, F_DUPFD_CLOEXEC, 3);
    struct stat own;
    ::fstat(handle, &own);
    folder = RunFolder{true, SlotState::Empty, handle, parent, static_cast<uint64_t>(own.st_dev),
                       static_cast<uint64_t>(own.st_ino), 0, 0};
    return handle;
  }
  return -1;
}

// The host path of `name` in `directory` where the host tells it, else the
// name alone, on standard error.
void PutPlace(int directory, const char* name) {
  char path[PATH_MAX];
  if (HostPathOfHandle(directory, path)) {
    PutSafely(path);
    std::fputc('/', stderr);
  }
  PutSafely(name);
}

}  // namespace

bool OthersMayChangeDirectory(int handle) {
  struct stat facts;
  if (::fstat(handle, &facts) != 0) return true;
  // An access list that lets another user write shows in the group's bits
  // of the mode (they hold its mask), so the mode's write bits for the group
  // and others tell it.
  return facts.st_uid != ::geteuid() || (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

int MoveIntoRunFolder(int directory, const char* name, const HostFacts& checked, int drive, int& folder,
                      const char*& staged) {
  int error = 0;
  int handle = OpenRunFolder(drive, directory, error);
  if (handle < 0) return error;
  RunFolder& own = Folders[drive - 1];
  for (int attempt = 0;; ++attempt) {
    std::snprintf(Staged, sizeof Staged, "%llu", static_cast<unsigned long long>(++own.Moves));
    error = RenameReplacingNothing(directory, name, handle, Staged);
    // Nothing else can name an entry in the run's own folder, and its names
    // are new: a plain rename there replaces nothing either.
    if (error == ENOSYS) error = ::renameat(directory, name, handle, Staged) == 0 ? 0 : errno;
    if (error != EEXIST || attempt >= 16) break;
  }
  if (error != 0) return error;
  // In the run's folder nobody can exchange it any more: what is there now
  // is what was moved.
  HostFacts now;
  if (ReadHostFacts(handle, Staged, now) == 0 && SameFile(now, checked)) {
    folder = handle;
    staged = Staged;
    return 0;
  }
  PutBackFromRunFolder(handle, Staged, directory, name);
  return ENOENT;
}

namespace {

// The checked move with a name of its own and its unlink at once, for a
// folder whose slot is taken by a file that could not be put back.
int DeleteByMoveOfItsOwn(int directory, const char* name, const HostFacts& checked, int drive) {
  int folder = -1;
  const char* staged = nullptr;
  int error = MoveIntoRunFolder(directory, name, checked, drive, folder, staged);
  if (error != 0) return error;
  if (::unlinkat(folder, staged, 0) == 0) return 0;
  error = errno;
  PutBackFromRunFolder(folder, staged, directory, name);
  return AsFailure(error);
}

// Unlinks the checked file in the slot of `own`.
void EmptySlot(RunFolder& own) {
  if (own.Slot != SlotState::Checked) return;
  if (::unlinkat(own.Handle, SlotName, 0) == 0 || errno == ENOENT) {
    own.Slot = SlotState::Empty;
    return;
  }
  int error = errno;
  // It passed the rules and is counted as deleted, but it is still on the
  // disk: the user learns where, and the folder stays.
  own.Slot = SlotState::Stranded;
  std::fputs("sweepo: a deleted file could not be removed from the run's folder: ", stderr);
  PutPlace(own.Handle, SlotName);
  std::fprintf(stderr, " (%s)\n", std::strerror(error));
}

}  // namespace

int DeleteByCheckedMove(int directory, const char* name, const HostFacts& checked, int drive) {
  int error = 0;
  int handle = OpenRunFolder(drive, directory, error);
  if (handle < 0) return error;
  RunFolder& own = Folders[drive - 1];
  if (own.Slot == SlotState::Stranded) return DeleteByMoveOfItsOwn(directory, name, checked, drive);
  // A rename onto another name of the same file does nothing: the slot is
  // emptied first for another name of the file in it.
  if (own.Slot == SlotState::Checked && checked.Inode == own.SlotInode && checked.Device == own.Device)
    EmptySlot(own);
  bool replaces = own.Slot == SlotState::Checked;
  if (replaces) {
    // What the slot holds was checked and is counted as deleted: this move
    // is its unlink. Nothing else can name an entry in the run's folder.
    error = ::renameat(directory, name, handle, SlotName) == 0 ? 0 : errno;
  } else {
    error = RenameReplacingNothing(directory, name, handle, SlotName);
    // Nothing else can name an entry in the run's own folder, and the slot
    // is empty: a plain rename there replaces nothing either.
    if (error == ENOSYS) error = ::renameat(directory, name, handle, SlotName) == 0 ? 0 : errno;
  }
  if (error != 0) return error;
  // In the run's folder nobody can exchange it any more: what is there now
  // is what was moved.
  HostFacts now;
  int look = ReadHostFacts(handle, SlotName, now);
  if (look == 0 && replaces && now.Inode == own.SlotInode && now.Device == own.Device) {
    // Nothing was moved: the name holds another name of the file in the
    // slot, which is not the file checked (that case emptied the slot).
    return ENOENT;
  }
  if (look == 0 && SameFile(now, checked)) {
    own.Slot = SlotState::Checked;
    own.SlotInode = now.Inode;
    SlotsHeld = true;
    return 0;
  }
  // The file the slot held before, if any, is gone with the move.
  own.Slot = SlotState::Empty;
  if (!PutBackFromRunFolder(handle, SlotName, directory, name)) own.Slot = SlotState::Stranded;
  return ENOENT;
}

void FinishCheckedMoves() {
  if (!SlotsHeld) return;
  SlotsHeld = false;
  for (RunFolder& folder : Folders)
    if (folder.Open) EmptySlot(folder);
}

bool PutBackFromRunFolder(int folder, const char* staged, int directory, const char* name) {
  int error = MoveWithoutReplacing(folder, staged, directory, name);
  if (error == 0) return true;
  if (error == EEXIST) {
    // Another file has the name by now: this one goes beside it.
    std::size_t length = std::strlen(name);
    for (unsigned n = 1; n <= 100 && error == EEXIST; ++n) {
      char mark[40];
      std::snprintf(mark, sizeof mark, ".sweepo-%ld-%u", static_cast<long>(::getpid()), n);
      std::size_t room = sizeof Beside - 1 - std::strlen(mark);
      std::snprintf(Beside, sizeof Beside, "%.*s%s", static_cast<int>(length < room ? length : room), name, mark);
      error = MoveWithoutReplacing(folder, staged, directory, Beside);
    }
    if (error == 0) {
      std::fputs("sweepo: ", stderr);
      PutPlace(directory, name);
      std::fputs(" was exchanged for another file while it was deleted; that file is not deleted and is put back "
                 "beside it as ",
                 stderr);
      PutSafely(Beside);
      std::fputc('\n', stderr);
      return true;
    }
  }
  std::fputs("sweepo: ", stderr);
  PutPlace(directory, name);
  std::fputs(" was exchanged for another file while it was deleted; that file is not deleted and could not be put "
             "back: it stays as ",
             stderr);
  PutPlace(folder, staged);
  std::fputc('\n', stderr);
  return false;
}

bool IsRunFolderName(std::string_view name) {
  if (name.size() >= sizeof Beside || name.substr(0, sizeof FolderPrefix - 1) != FolderPrefix) return false;
  char text[NAME_MAX + 1];
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  unsigned long long process = 0;
  unsigned long long start = 0;
  return ParseFolderName(text, process, start);
}

void NoteRunFolder(int directory, const char* name) {
  if (std::strcmp(name, OwnFolderName()) == 0) return;
  unsigned long long process = 0;
  unsigned long long start = 0;
  if (!ParseFolderName(name, process, start)) return;
  // Another user's folder is left alone, and so is one of a run that is
  // still going (its id in use by a process that started when it did).
  int handle = ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return;
  struct stat facts;
  bool mine = ::fstat(handle, &facts) == 0 && facts.st_uid == ::geteuid();
  bool alive = false;
  if (process > 0 && process <= static_cast<unsigned long long>(INT_MAX)) {
    pid_t id = static_cast<pid_t>(process);
    if (::kill(id, 0) == 0 || errno == EPERM) {
      uint64_t now = ProcessStart(static_cast<long>(id));
      alive = now == 0 || now == start;
    }
  }
  if (!mine || alive) {
    ::close(handle);
    return;
  }
  std::fputs("sweepo: ", stderr);
  PutPlace(directory, name);
  std::fprintf(stderr, " is the folder of a run that ended during a delete (process %llu); it is left as it is, "
                       "for you to look at and remove; it holds",
               process);
  DIR* list = ::fdopendir(handle);
  unsigned count = 0;
  if (list == nullptr) {
    ::close(handle);
  } else {
    while (const dirent* entry = ::readdir(list)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      if (++count > 20) continue;
      std::fputs(count == 1 ? " " : ", ", stderr);
      PutSafely(entry->d_name);
    }
    ::closedir(list);
  }
  if (count == 0) std::fputs(" nothing", stderr);
  if (count > 20) std::fprintf(stderr, " and %u more", count - 20);
  std::fputc('\n', stderr);
}

void RemoveRunFolders() {
  FinishCheckedMoves();
  for (RunFolder& folder : Folders) {
    if (!folder.Open) continue;
    folder.Open = false;
    ::close(folder.Handle);
    if (folder.Parent < 0) continue;
    // Only the folder made: another one may have its name by now.
    HostFacts now;
    if (ReadHostFacts(folder.Parent, OwnFolderName(), now) == 0 && now.Device == folder.Device &&
        now.Inode == folder.Inode && ::unlinkat(folder.Parent, OwnFolderName(), AT_REMOVEDIR) != 0) {
      std::fputs("sweepo: the run's folder ", stderr);
      PutPlace(folder.Parent, OwnFolderName());
      std::fputs(" is not empty and stays\n", stderr);
    }
    ::close(folder.Parent);
  }
}
