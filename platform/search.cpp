// The directory search: find first, find next and the entry's facts.
//
// This is the walk's hot path. Each search reads its directory in large
// batches (getdents64) into a buffer of its own stream slot; the slots and
// their buffers are static, indexed by SearchRecord::Slot, so that nothing is
// allocated and nothing large lies on the caller's stack. 4096 slots cover
// the deepest tree a path can name (one search per level); each has a 32 KiB
// buffer, about a thousand short names a read. The 128 MiB of buffers are
// untouched memory until a search reads into them, and a freed slot is the
// next one taken, so a walk touches only a few pages per level.
//
// A search of the current directory of its drive reads the kept handle
// (rewound) instead of opening the directory again. An entry's size, date
// and attributes are read with one fstatat, without following a link, when
// the caller first asks for them; directories are looked at at once, to leave
// mount points out.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/host_errors.h"

namespace {

constexpr int StreamCount = 4096;
constexpr std::size_t StreamBufferSize = 32768;

// SearchRecord::Known bits.
constexpr uint8_t FactsRead = 1;
constexpr uint8_t FactsMissing = 2;
constexpr uint8_t DotEntry = 4;

struct SearchStream {
  bool InUse;
  bool OwnsHandle;  // opened for the search (or handed over by the chain)
  bool AtEnd;
  bool MatchAll;
  uint8_t DotsLeft;  // "." and ".." still to come
  uint8_t Mask;
  int Handle;
  int Drive;
  int KeptLevel;
  uint64_t RootDevice;
  std::size_t Fill;
  std::size_t Position;
  NameText Pattern;
};

SearchStream Streams[StreamCount];
alignas(8) unsigned char StreamBuffers[StreamCount][StreamBufferSize];
int FreeStreams[StreamCount];
int FreeCount = 0;
int NeverUsed = 0;

int TakeStream() {
  if (FreeCount > 0) return FreeStreams[--FreeCount];
  if (NeverUsed < StreamCount) return NeverUsed++;
  return -1;
}

void ReleaseStream(int slot) {
  SearchStream& stream = Streams[slot];
  if (!stream.InUse) return;
  // A lent handle goes back to its chain; one that the chain has dropped
  // meanwhile was handed over and is owned.
  if (stream.OwnsHandle) {
    ::close(stream.Handle);
  } else {
    ReturnKeptHandle(stream.Drive, stream.KeptLevel, slot);
  }
  stream.InUse = false;
  stream.Handle = -1;
  FreeStreams[FreeCount++] = slot;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// DOS wildcards, letters compared without case: "*" takes any run of
// characters, "?" any one; "X.*" also takes a name without an extension.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool PatternTakes(const SearchStream& stream, std::string_view name) {
  if (stream.MatchAll) return true;
  std::string_view pattern = stream.Pattern;
  if (WildcardMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

bool SystemKind(unsigned char kind) {
  return kind == DT_FIFO || kind == DT_SOCK || kind == DT_CHR || kind == DT_BLK;
}

unsigned char KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISFIFO(mode)) return DT_FIFO;
  if (S_ISSOCK(mode)) return DT_SOCK;
  if (S_ISCHR(mode)) return DT_CHR;
  if (S_ISBLK(mode)) return DT_BLK;
  return DT_UNKNOWN;
}

void StoreFacts(SearchRecord& record, const struct stat& facts) {
  bool dot = (record.Known & DotEntry) != 0;
  uint8_t attr = 0;
  if (S_ISDIR(facts.st_mode)) attr |= AttrDirectory;
  if ((facts.st_mode & S_IWUSR) == 0) attr |= AttrReadOnly;
  if (!dot && record.Name.Length > 0 && record.Name.Chars[0] == '.') attr |= AttrHidden;
  if (!S_ISREG(facts.st_mode) && !S_ISDIR(facts.st_mode) && !S_ISLNK(facts.st_mode)) attr |= AttrSystem;
  if (S_ISREG(facts.st_mode)) attr |= AttrArchive;
  record.Attr = attr;
  record.Time = PackHostTime(static_cast<int64_t>(facts.st_mtime));
  record.Size = S_ISDIR(facts.st_mode) ? 0 : static_cast<uint64_t>(facts.st_size);
  record.Device = static_cast<uint64_t>(facts.st_dev);
  record.Inode = static_cast<uint64_t>(facts.st_ino);
  record.Known |= FactsRead;
}

void FillRecord(SearchRecord& record, std::string_view name, unsigned char kind, bool dot) {
  SetText(record.Name, name);
  record.Kind = kind;
  record.Known = dot ? DotEntry : 0;
  record.DirectoryBit = kind == DT_DIR ? 1 : 0;
  record.Attr = static_cast<uint8_t>((kind == DT_DIR ? AttrDirectory : 0) |
                                     (!dot && name[0] == '.' ? AttrHidden : 0));
  record.Time = 0;
  record.Size = 0;
  record.Device = 0;
  record.Inode = 0;
}

// Reads the entry's host facts once, on the first question.
void EnsureFacts(SearchRecord& record) {
  if (record.Known & (FactsRead | FactsMissing)) return;
  if (record.Slot < 0 || record.Slot >= StreamCount || !Streams[record.Slot].InUse) {
    record.Known |= FactsMissing;
    return;
  }
  char name[NameCapacity + 1];
  std::memcpy(name, record.Name.Chars, record.Name.Length);
  name[record.Name.Length] = '\0';
  struct stat facts;
  if (::fstatat(Streams[record.Slot].Handle, name, &facts, AT_SYMLINK_NOFOLLOW) == 0) {
    StoreFacts(record, facts);
  } else {
    record.Known |= FactsMissing;
  }
}

}  // namespace

void TakeOverSearchHandle(int slot) {
  if (slot >= 0 && slot < StreamCount && Streams[slot].InUse) Streams[slot].OwnsHandle = true;
}

uint16_t FindFirst(std::string_view pattern, uint8_t mask, SearchRecord& record) {
  // A search that the record still held is abandoned by a new one.
  FindClose(record);
  ResolvedPath resolved;
  uint16_t status = ResolveParent(pattern, resolved);
  if (status != 0) return status;
  if (resolved.NameLength == 0) {
    ReleaseResolved(resolved);
    return DosNoMoreFiles;
  }
  int slot = TakeStream();
  if (slot < 0) {
    ReleaseResolved(resolved);
    return 4;
  }
  SearchStream& stream = Streams[slot];
  std::string_view name(resolved.Name, resolved.NameLength);
  stream.MatchAll = name == "*.*" || name == "*";
  SetText(stream.Pattern, name);
  stream.Drive = resolved.Drive;
  stream.KeptLevel = -1;
  if (resolved.KeptLevel >= 0 && LendKeptHandle(resolved.Drive, resolved.KeptLevel, slot)) {
    stream.Handle = resolved.DirectoryHandle;
    stream.OwnsHandle = false;
    stream.KeptLevel = resolved.KeptLevel;
  } else {
    if (resolved.KeptLevel >= 0) ReturnKeptHandle(resolved.Drive, resolved.KeptLevel, slot);
    int handle = ::openat(resolved.DirectoryHandle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = errno;
    ReleaseResolved(resolved);
    if (handle < 0) {
      FreeStreams[FreeCount++] = slot;
      return DosErrorFor(error, HostOperation::Path);
    }
    stream.Handle = handle;
    stream.OwnsHandle = true;
  }
  stream.InUse = true;
  stream.AtEnd = false;
  stream.DotsLeft = resolved.AtRoot ? 0 : 2;
  stream.Mask = mask;
  stream.RootDevice = DriveRootDevice(resolved.Drive);
  stream.Fill = 0;
  stream.Position = 0;
  record.Slot = slot;
  return FindNext(record);
}

uint16_t FindNext(SearchRecord& record) {
  if (record.Slot < 0 || record.Slot >= StreamCount || !Streams[record.Slot].InUse) {
    record.Slot = -1;
    return DosNoMoreFiles;
  }
  SearchStream& stream = Streams[record.Slot];
  unsigned char* buffer = StreamBuffers[record.Slot];
  for (;;) {
    if (stream.DotsLeft > 0) {
      std::string_view dot = stream.DotsLeft == 2 ? "." : "..";
      --stream.DotsLeft;
      if ((stream.Mask & AttrDirectory) && PatternTakes(stream, dot)) {
        FillRecord(record, dot, DT_DIR, true);
        return 0;
      }
      continue;
    }
    if (stream.Position >= stream.Fill) {
      long got = stream.AtEnd ? 0 : ReadDirectoryBatch(stream.Handle, buffer, StreamBufferSize);
      if (got <= 0) {
        int error = errno;
        ReleaseStream(record.Slot);
        record.Slot = -1;
        return got == 0 ? DosNoMoreFiles : DosErrorFor(error, HostOperation::Path);
      }
      stream.Fill = static_cast<std::size_t>(got);
      stream.Position = 0;
    }
    BatchEntry entry = EntryAt(buffer, stream.Position);
    stream.Position = entry.Next;
    std::string_view name(entry.Name);
    if (name == "." || name == ".." || name.size() > NameCapacity) continue;
    bool nameable = true;
    for (char c : name)
      if (UnnameableByte(static_cast<unsigned char>(c))) {
        nameable = false;
        break;
      }
    if (!nameable) continue;
    if (name[0] == '.' && !(stream.Mask & AttrHidden)) continue;
    if (!stream.MatchAll && !PatternTakes(stream, name)) continue;

    unsigned char kind = entry.Type;
    struct stat facts;
    bool haveFacts = false;
    if (kind == DT_UNKNOWN || kind == DT_DIR) {
      // The type is needed, or the device: a directory on another file
      // system (a mount point) is not part of this drive.
      if (::fstatat(stream.Handle, entry.Name, &facts, AT_SYMLINK_NOFOLLOW) != 0) continue;
      haveFacts = true;
      kind = KindOf(facts.st_mode);
      if (kind == DT_DIR && static_cast<uint64_t>(facts.st_dev) != stream.RootDevice) continue;
    }
    if (kind == DT_DIR && !(stream.Mask & AttrDirectory)) continue;
    if (SystemKind(kind) && !(stream.Mask & AttrSystem)) continue;
    FillRecord(record, name, kind, false);
    if (haveFacts) StoreFacts(record, facts);
    return 0;
  }
}

void FindClose(SearchRecord& record) {
  if (record.Slot >= 0 && record.Slot < StreamCount) ReleaseStream(record.Slot);
  record.Slot = -1;
}

bool EntryIsDirectory(const SearchRecord& record) { return record.DirectoryBit != 0; }

uint8_t EntryAttributes(SearchRecord& record) {
  EnsureFacts(record);
  return record.Attr;
}

uint64_t EntrySize(SearchRecord& record) {
  EnsureFacts(record);
  return record.Size;
}

uint32_t EntryTime(SearchRecord& record) {
  EnsureFacts(record);
  if (record.Known & FactsMissing) return PackHostTime(0);
  return record.Time;
}

FileIdentity EntryIdentity(SearchRecord& record) {
  EnsureFacts(record);
  if (!(record.Known & FactsRead)) return FileIdentity{};
  return FileIdentity{record.Device, record.Inode, true};
}
